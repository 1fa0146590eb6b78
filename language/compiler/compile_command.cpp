/*
 * Implements the ktcmp command. The argument text is split into words, /sr or /rt picks plain or
 * scrambled output, and each named or wildcard-matched source goes through compile_file.
 * compile_file reads the procedure with a reader state and environment taken from the context or
 * created locally, then compiles it. It writes the target only when compilation succeeded, and
 * reports progress through the context's optional message sink.
 */
#include "language/compiler/compile_command.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "language/compiler/compiler_errors.h"
#include "language/compiler/crt_scramble.h"
#include "language/compiler/dos_names.h"
#include "language/compiler/internal_text.h"
#include "language/compiler/line_source.h"
#include "language/reader/reader_environment.h"
#include "language/reader/reader_state.h"

namespace tarvo::compiled {
namespace {

void show(const CompileContext& context, std::string_view internal) {
    if (context.show) context.show(internal);
}

// Splits on runs of spaces and tabs only. Empty or blank input gives no words.
std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        if (j > i) out.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

}  // namespace

bool compile_file(std::string_view source, std::string_view target, bool scrambled, const CompileContext& context) {
    show(context, "Kompiluji " + std::string(source));
    ReaderState own_state;
    ReaderEnvironment own_env;
    ReaderState& state = context.reader ? *context.reader : own_state;
    ReaderEnvironment& env = context.env ? *context.env : own_env;
    auto lines = procedure_source(host_path(source), state, env);
    if (!lines) throw TarvoError(kCannotOpenFile, std::string(source));

    CompileResult result = compile_procedure(*lines, context.show);
    lines.reset();  // settings of the reader restored
    // On failure nothing is written, so an existing target keeps its old contents.
    if (!result.ok()) {
        show(context, std::string(source) + internal_text(" nepřeložen!"));
        return false;
    }
    std::string bytes = scrambled ? scramble(result.bytes) : std::move(result.bytes);
    write_output(source, target, bytes);
    show(context, "Velikost " + std::string(target) + " " + std::to_string(bytes.size()) + " bajtu");
    return true;
}

KtcmpResult ktcmp(std::string_view arguments, const CompileContext& context) {
    KtcmpResult r;
    bool plain = false, scrambled = false;
    std::vector<std::string> names;
    for (std::string& w : words(arguments)) {
        // Options are compared with same_letters, so /RT counts as /rt. Every other word is a
        // name, and only the first two names are used.
        if (same_letters(w, "/sr")) plain = true;
        else if (same_letters(w, "/rt")) scrambled = true;
        else names.push_back(std::move(w));
    }
    // Without an option or a source name, the call reports an error state and touches no file.
    if ((!plain && !scrambled) || names.empty()) {
        r.error_state = true;
        return r;
    }
    const std::string_view target_ext = scrambled ? ".crt" : ".cmp";

    std::string source = names[0];
    std::string_view ext = extension(source);
    // Any extension other than .cmd or .prg is replaced with .cmd, so q.xyz is read as q.cmd and a
    // bare p becomes p.cmd.
    if (!same_letters(ext, ".cmd") && !same_letters(ext, ".prg")) source = with_extension(source, ".cmd");
    std::string target_arg = names.size() > 1 ? names[1] : std::string();

    std::vector<std::string> sources;
    if (has_wildcards(source)) {
        sources = matching_files(source);
    } else {
        sources.push_back(source);
    }
    std::error_code ec;
    // An existing directory as target receives one output per source, named after the source's
    // file name. An error from the check counts as not a directory.
    bool target_is_dir = !target_arg.empty() && std::filesystem::is_directory(host_path(target_arg), ec);
    for (const std::string& s : sources) {
        std::string target;
        if (target_is_dir) {
            target = target_arg;
            if (target.back() != '\\' && target.back() != '/') target += '\\';
            target += with_extension(std::string_view(s).substr(name_start(s)), target_ext);
        } else if (!target_arg.empty() && !has_wildcards(source)) {
            target = extension(target_arg).empty() ? with_extension(target_arg, target_ext) : target_arg;
        } else {
            target = with_extension(s, target_ext);
        }
        if (compile_file(s, target, scrambled, context)) ++r.compiled;
        else ++r.failed;
    }
    // Exit status 1 requires at least one source and no failures, so a wildcard matching nothing
    // gives 4.
    r.exstat = r.failed == 0 && !sources.empty() ? 1 : 4;
    return r;
}

}  // namespace tarvo::compiled
