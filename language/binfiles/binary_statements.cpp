// Binary-file statements of procedures: .bopenr/.bopenw/.bopenrw, .bclose,
// .bread/.babsrd, .bwrite, .bset, .bmove/.babsmv, the shows (.bshow text,
// .bshowh hex, .bshowd decimal, .bshowl a little-endian number, .bshows a
// zero-ended string), .bsize, .bfind and .bcomp. Count-block words met
// outside a count block are error 75.
#include "language/binfiles/binfiles.h"

#include <cstdio>

#include "host/runtime/command_cleanup.h"
#include "host/runtime/session.h"
#include "language/binfiles/binary_file.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/files/path_mapper.h"

namespace tarvo::binfiles {
namespace {

using interp::Interpreter;
using interp::Statement;
using statements::comma_arguments;
using statements::integer_argument;
using statements::text_argument;
using statements::variable_argument;

constexpr int kErrArguments = 16, kErrNotOpen = 21, kErrFile = 111, kErrOpen = 364, kErrOutsideCount = 75;
constexpr std::int64_t kMaxOffset = (std::int64_t{1} << 62);

struct SessionBinaryFile {
    BinaryFile file;
    bool cleanup_registered = false;
};

BinaryFile& open_file(Interpreter& in) {
    BinaryFile& f = in.session().part<SessionBinaryFile>().file;
    if (!f.is_open()) throw TarvoError(kErrNotOpen, "binary file");
    return f;
}

BinaryFile& writable_file(Interpreter& in) {
    BinaryFile& f = open_file(in);
    if (!f.writable()) throw TarvoError(kErrNotOpen, f.path());
    return f;
}

std::vector<std::string> arguments(const Statement& st, std::size_t least, std::size_t most) {
    auto args = comma_arguments(st.args);
    if (args.size() < least || args.size() > most) throw TarvoError(kErrArguments, std::string(st.args));
    return args;
}

std::size_t length_argument(Interpreter& in, std::string_view text, std::int64_t low = 1) {
    return static_cast<std::size_t>(integer_argument(in, text, low, kMaxLength));
}

void open_statement(Interpreter& in, const Statement& st, OpenMode mode) {
    auto& state = in.session().part<SessionBinaryFile>();
    if (state.file.is_open()) throw TarvoError(kErrOpen, state.file.path());
    if (!state.cleanup_registered) {
        // What a command left open is closed when it ends (a new file takes its name then).
        in.session().part<CommandCleanup>().add("binary file", [](Session& session) {
            std::string error;
            if (!session.part<SessionBinaryFile>().file.close(&error)) throw TarvoError(kErrFile, error);
            return static_cast<int>(CommandCleanup::kContinue);
        });
        state.cleanup_registered = true;
    }
    std::string name(statements::trimmed(st.args));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    if (name.empty()) throw TarvoError(kErrArguments, "missing file name");
    std::string path = files::path_mapper().to_linux(name);
    if (path.empty()) path = name;
    std::string error;
    if (!state.file.open(path, mode, error)) throw TarvoError(kErrFile, name);
}

void read_into(Interpreter& in, BinaryFile& f, const std::string& var, std::uint64_t at, std::size_t length) {
    std::string bytes = f.read_at(at, length);
    f.position = at + bytes.size();
    in.variables().set_text(var, bytes);
    in.variables().set_system_number("$strlen", static_cast<std::int64_t>(bytes.size()));
    in.variables().set_system_flag("$eof", bytes.size() < length);
}

// A show's text goes to the variable named second, else to a new screen line.
void show(Interpreter& in, const std::vector<std::string>& args, const std::string& text) {
    if (args.size() > 1)
        in.variables().set_text(variable_argument(args[1]), text);
    else
        in.write_line(text);
}

std::string shown_bytes(Interpreter& in, const Statement& st, std::vector<std::string>& args) {
    args = arguments(st, 1, 2);
    BinaryFile& f = open_file(in);
    std::string bytes = f.read_at(f.position, length_argument(in, args[0]));
    in.variables().set_system_number("$strlen", static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

void register_binary_files() {
    using vocabulary::kBinaryFiles;
    interp::register_executor(kBinaryFiles, 1, [](Interpreter& in, const Statement& st) { open_statement(in, st, OpenMode::read); });
    interp::register_executor(kBinaryFiles, 2, [](Interpreter& in, const Statement& st) { open_statement(in, st, OpenMode::write); });
    interp::register_executor(kBinaryFiles, 3, [](Interpreter& in, const Statement& st) { open_statement(in, st, OpenMode::read_write); });
    interp::register_executor(kBinaryFiles, 11, [](Interpreter& in, const Statement&) {  // .bclose
        std::string error;
        if (!in.session().part<SessionBinaryFile>().file.close(&error)) throw TarvoError(kErrFile, error);
    });
    // .bread VAR,N: N bytes from the position; the position moves past them.
    interp::register_executor(kBinaryFiles, 4, [](Interpreter& in, const Statement& st) {
        auto args = arguments(st, 2, 2);
        BinaryFile& f = open_file(in);
        read_into(in, f, variable_argument(args[0]), f.position, length_argument(in, args[1]));
    });
    // .babsrd VAR,OFFSET,N: N bytes from OFFSET; the position moves past them.
    interp::register_executor(kBinaryFiles, 24, [](Interpreter& in, const Statement& st) {
        auto args = arguments(st, 3, 3);
        BinaryFile& f = open_file(in);
        auto at = static_cast<std::uint64_t>(integer_argument(in, args[1], 0, kMaxOffset));
        read_into(in, f, variable_argument(args[0]), at, length_argument(in, args[2]));
    });
    // .bwrite TEXT: the text's bytes at the position, which moves past them.
    interp::register_executor(kBinaryFiles, 5, [](Interpreter& in, const Statement& st) {
        BinaryFile& f = writable_file(in);
        std::string bytes = text_argument(in, st.args);
        if (static_cast<std::int64_t>(bytes.size()) > kMaxLength) throw TarvoError(kErrArguments, "text too long");
        if (!f.write_at(f.position, bytes)) throw TarvoError(kErrFile, f.path());
        f.position += bytes.size();
    });
    // .bset N,BYTE: N bytes of the value BYTE (0-255) at the position.
    interp::register_executor(kBinaryFiles, 21, [](Interpreter& in, const Statement& st) {
        auto args = arguments(st, 2, 2);
        BinaryFile& f = writable_file(in);
        std::size_t n = length_argument(in, args[0]);
        auto byte = static_cast<char>(integer_argument(in, args[1], 0, 255));
        if (!f.write_at(f.position, std::string(n, byte))) throw TarvoError(kErrFile, f.path());
        f.position += n;
    });
    // .bmove N: the position moves by N (back when negative), never before the start.
    interp::register_executor(kBinaryFiles, 6, [](Interpreter& in, const Statement& st) {
        BinaryFile& f = open_file(in);
        std::int64_t by = integer_argument(in, st.args, -kMaxOffset, kMaxOffset);
        std::int64_t to = static_cast<std::int64_t>(f.position) + by;
        if (to < 0 || to > kMaxOffset) throw TarvoError(kErrArguments, std::string(st.args));
        f.position = static_cast<std::uint64_t>(to);
    });
    // .babsmv N: the position becomes N.
    interp::register_executor(kBinaryFiles, 25, [](Interpreter& in, const Statement& st) {
        BinaryFile& f = open_file(in);
        f.position = static_cast<std::uint64_t>(integer_argument(in, st.args, 0, kMaxOffset));
    });
    // .bshow N[,VAR]: the bytes as text, control bytes as '.'.
    interp::register_executor(kBinaryFiles, 7, [](Interpreter& in, const Statement& st) {
        std::vector<std::string> args;
        std::string bytes = shown_bytes(in, st, args);
        for (char& c : bytes)
            if (static_cast<unsigned char>(c) < 32) c = '.';
        show(in, args, bytes);
    });
    // .bshowh N[,VAR]: two hex digits a byte, separated by blanks.
    interp::register_executor(kBinaryFiles, 8, [](Interpreter& in, const Statement& st) {
        std::vector<std::string> args;
        std::string text;
        for (char c : shown_bytes(in, st, args)) {
            char part[4];
            std::snprintf(part, sizeof part, "%02X", static_cast<unsigned char>(c));
            if (!text.empty()) text += ' ';
            text += part;
        }
        show(in, args, text);
    });
    // .bshowd N[,VAR]: the bytes' values in decimal, separated by blanks.
    interp::register_executor(kBinaryFiles, 9, [](Interpreter& in, const Statement& st) {
        std::vector<std::string> args;
        std::string text;
        for (char c : shown_bytes(in, st, args)) {
            if (!text.empty()) text += ' ';
            text += std::to_string(static_cast<unsigned char>(c));
        }
        show(in, args, text);
    });
    // .bshowl N[,VAR]: N bytes (1-8) as an unsigned little-endian number; a
    // variable gets it as a number.
    interp::register_executor(kBinaryFiles, 10, [](Interpreter& in, const Statement& st) {
        auto args = arguments(st, 1, 2);
        BinaryFile& f = open_file(in);
        auto n = static_cast<std::size_t>(integer_argument(in, args[0], 1, 8));
        std::string bytes = f.read_at(f.position, n);
        std::uint64_t value = 0;
        for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
        in.variables().set_system_number("$strlen", static_cast<std::int64_t>(bytes.size()));
        auto number = static_cast<std::int64_t>(value);
        if (args.size() > 1)
            in.variables().set_number(variable_argument(args[1]), Number::integer(number));
        else
            in.write_line(std::to_string(value));
    });
    // .bshows N[,VAR]: the zero-ended string at the position (at most N bytes).
    interp::register_executor(kBinaryFiles, 15, [](Interpreter& in, const Statement& st) {
        std::vector<std::string> args;
        std::string bytes = shown_bytes(in, st, args);
        if (auto end = bytes.find('\0'); end != std::string::npos) bytes.resize(end);
        show(in, args, bytes);
    });
    // .bsize [VAR]: the file's size in $strlen (and VAR).
    interp::register_executor(kBinaryFiles, 18, [](Interpreter& in, const Statement& st) {
        auto args = arguments(st, 0, 1);
        auto size = static_cast<std::int64_t>(open_file(in).size());
        in.variables().set_system_number("$strlen", size);
        if (!args.empty()) in.variables().set_number(variable_argument(args[0]), Number::integer(size));
    });
    // .bfind TEXT: from the position; found: the position at it, its offset in
    // $strlen, $exstat 0; else $strlen -1, $exstat 1 and the position stays.
    interp::register_executor(kBinaryFiles, 19, [](Interpreter& in, const Statement& st) {
        BinaryFile& f = open_file(in);
        std::string needle = text_argument(in, st.args);
        if (needle.empty() || static_cast<std::int64_t>(needle.size()) > kMaxLength)
            throw TarvoError(kErrArguments, std::string(st.args));
        std::int64_t at = f.find(f.position, needle);
        if (at >= 0) f.position = static_cast<std::uint64_t>(at);
        in.variables().set_system_number("$strlen", at);
        in.variables().set_system_number("$exstat", at >= 0 ? 0 : 1);
    });
    // .bcomp TEXT: $exstat 0 when the bytes at the position are the text, else 1.
    interp::register_executor(kBinaryFiles, 20, [](Interpreter& in, const Statement& st) {
        BinaryFile& f = open_file(in);
        std::string text = text_argument(in, st.args);
        if (static_cast<std::int64_t>(text.size()) > kMaxLength) throw TarvoError(kErrArguments, "text too long");
        in.variables().set_system_number("$exstat", f.read_at(f.position, text.size()) == text ? 0 : 1);
    });
    // The count-block words of a printing count block, outside one.
    for (int code : {26, 27, 28})
        interp::register_executor(kBinaryFiles, code, [](Interpreter&, const Statement&) {
            throw TarvoError(kErrOutsideCount);
        });
}

}  // namespace

void register_binary_file_statements() { register_binary_files(); }

BinaryFile* session_binary_file(Session& session) {
    auto& f = session.part<SessionBinaryFile>().file;
    return f.is_open() ? &f : nullptr;
}

}  // namespace tarvo::binfiles
