// `edi NAME[,LINE]` edits a file (a procedure when the name has no extension
// and a procedure of that name exists); `ediwin(TOP,LEFT,BOTTOM,RIGHT)` sets
// the cells the following `edi` edits in (`ediwin()` the whole screen);
// `.noedi` lets `edi` only show files, `.edi` lets it change them again.
// Ending with "proveď" (`AAP`, `AAZ`, `CCZ`) saves a changed procedure and runs it.
#include "tools/editor/install.h"

#include <sys/stat.h>

#include "host/input/mru_lists.h"
#include "host/messages/messages.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "host/runtime/text_edit_request.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/registry.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/codepages/code_page.h"
#include "platform/files/path_mapper.h"
#include "tools/editor/editor_keys.h"
#include "tools/editor/editor_state.h"
#include "tools/editor/text_editor.h"
#include "tools/editor/text_file.h"

namespace tarvo::editor {

namespace {

using interp::Interpreter;
using interp::Statement;

// Error number for every argument failure here: a text where a number is needed, `edi` with no
// name at all, and an `ediwin(` with the wrong part count or too small a window.
constexpr int kErrArguments = 16;
// System variables filled through the request's callbacks: `report_position` sets both the cursor
// offset and the length, while `report_length` sets only the length.
constexpr const char* kPositionVariable = "$edipos";
constexpr const char* kLengthVariable = "$edilen";

// Strips blanks and tabs from both ends, and semicolons from the end only, so " a, 3;" becomes "a,
// 3".
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == ';')) s.remove_suffix(1);
    return s;
}

// Splits at every comma and trims each part. A blank text gives no parts, and "a,,b" gives three
// parts with an empty middle one.
std::vector<std::string> comma_parts(std::string_view text) {
    std::vector<std::string> out;
    text = trimmed(text);
    if (text.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        // When no comma is left, npos is passed as the count, so the part runs to the end of the
        // text.
        out.emplace_back(trimmed(text.substr(start, comma == std::string_view::npos ? comma : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// Evaluates the text as an expression. A text result raises the argument error carrying the
// original text, and a number is cut to its integer part.
long number_of(Interpreter& in, std::string_view text) {
    Value v = in.evaluate(trimmed(text));
    if (v.is_text()) throw TarvoError(kErrArguments, std::string(text));
    return long(v.number.integer_part());
}

// Tests the mapped Linux path, or the name itself when mapping gives nothing. Any existing entry
// counts, a directory included.
bool exists(const std::string& dos) {
    std::string path = files::path_mapper().to_linux(dos);
    struct stat st;
    return ::stat((path.empty() ? dos : path).c_str(), &st) == 0;
}

// The file `edi` means: the name as given, else a procedure of that name.
std::string file_to_edit(Interpreter& in, const std::string& name) {
    if (exists(name)) return name;
    std::size_t slash = name.find_last_of("\\/:");
    std::size_t dot = name.rfind('.');
    // A dot counts only after the last separator, so "d.x\name" has no extension.
    bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!has_extension) {
        // A found procedure is used only when it ends in ".cmd" or ".prg", all lower or all upper
        // case. Otherwise, and when none is found, NAME.cmd is edited, possibly as a new file.
        if (auto found = in.find_procedure(name, false)) {
            // A source next to it is edited, never the compiled file.
            std::string p = *found;
            std::size_t pdot = p.rfind('.');
            std::string ext = pdot == std::string::npos ? "" : p.substr(pdot);
            if (ext == ".cmd" || ext == ".prg" || ext == ".CMD" || ext == ".PRG") return p;
        }
        return name + ".cmd";
    }
    return name;
}

// Keeps what follows the last slash or backslash and drops the last extension, so "C:\p\run.cmd"
// gives "run".
std::string procedure_of(const std::string& file) {
    std::string name = file;
    std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name = name.substr(0, dot);
    return name;
}

void edi(Interpreter& in, const Statement& st) {
    Session& session = in.session();
    auto parts = comma_parts(st.args);
    std::string name = parts.empty() ? std::string() : parts[0];
    // A quoted first part is evaluated, so the name may hold commas or blanks inside the quotes.
    if (!name.empty() && name.front() == '"') name = in.evaluate(name).text;
    // With no name, the newest entry of the recent-files list is taken, but only when a working
    // directory is set.
    if (name.empty()) {
        auto& messages = session.part<MessageSettings>();
        if (!messages.working_directory.empty()) {
            auto recent = mru_read(working_file(messages, kMruFileName), kMruFiles);
            if (!recent.empty()) name = recent.front().text;
        }
    }
    if (name.empty()) throw TarvoError(kErrArguments, "edi");
    auto& settings = session.part<EditorSettings>();
    EditRequest request;
    request.file = file_to_edit(in, name);
    // A second part is the start line, counted from 1; any further parts are ignored.
    if (parts.size() > 1) request.start_line = int(number_of(in, parts[1]));
    request.mode = settings.editing_allowed ? EditMode::edit : EditMode::view;
    request.window = settings.window;
    // The callbacks capture the interpreter by reference and write the system variables while the
    // editor runs.
    request.report_position = [&in](long cursor, long length) {
        in.variables().set_system_number(kPositionVariable, cursor);
        in.variables().set_system_number(kLengthVariable, length);
    };
    request.report_length = [&in](long length) { in.variables().set_system_number(kLengthVariable, length); };
    EditEnd end;
    int rc = edit_file(session, request, &end);
    // `$exstat` is -1 when the editor could not start. Otherwise it is the end result: -1 for Esc,
    // -3 for AAE, the cursor offset after AAP.
    in.variables().set_system_number("$exstat", rc < 0 ? -1 : end.result);
    if (rc < 0) return;
    // `end.file` is the last file edited, which may differ from the requested one after a save
    // under a new name. Its base name is the procedure started.
    if (end.command == kRun || end.command == kRunAll || end.command == kSaveRun)
        in.start_procedure(procedure_of(end.file.empty() ? request.file : end.file));
}

}  // namespace

void install() {
    using vocabulary::kCommands;
    using vocabulary::kSettings;
    // The numbers are the statements' slots in the command and settings vocabularies.
    interp::register_executor(kCommands, 11, edi);
    interp::register_executor(kCommands, 60, [](Interpreter& in, const Statement& st) {  // ediwin(
        // Only the text before the last ')' is split. Without a ')' the whole text is used.
        auto parts = comma_parts(std::string_view(st.args).substr(0, std::string_view(st.args).rfind(')')));
        auto& settings = in.session().part<EditorSettings>();
        // "ediwin()" and "ediwin(0)" reset the window to its defaults, so `edi` uses the whole
        // screen again.
        if (parts.empty() || (parts.size() == 1 && number_of(in, parts[0]) == 0)) {
            settings.window = {};
            return;
        }
        if (parts.size() != 4) throw TarvoError(kErrArguments, std::string(st.args));
        EditWindow w;
        w.top = int(number_of(in, parts[0]));
        w.left = int(number_of(in, parts[1]));
        w.bottom = int(number_of(in, parts[2]));
        w.right = int(number_of(in, parts[3]));
        // The window needs at least three rows and ten columns. For example, top 5 and left 10
        // need bottom ≥ 7 and right ≥ 19.
        if (w.top < 0 || w.left < 0 || w.bottom < w.top + 2 || w.right < w.left + 9)
            throw TarvoError(kErrArguments, std::string(st.args));
        settings.window = w;
    });
    interp::register_executor(kSettings, 6, [](Interpreter& in, const Statement&) {  // .edi
        in.session().part<EditorSettings>().editing_allowed = true;
    });
    interp::register_executor(kSettings, 7, [](Interpreter& in, const Statement&) {  // .noedi
        in.session().part<EditorSettings>().editing_allowed = false;
    });
}

void install_on(Session& session) {
    // The editor works on a copy. The caller's text is replaced only when it was saved, not
    // cancelled, and differs from the original.
    session.part<TextEditRequests>().edit = [](Session& s, std::string& text, const TextEditOptions& options) {
        EditRequest request;
        std::string edited = text;
        request.text = &edited;
        request.mode = options.read_only ? EditMode::view : EditMode::memo;
        // The default title is converted from UTF-8. A given title is converted only when it looks
        // like UTF-8.
        if (options.title.empty()) request.title = from_utf8(options.read_only ? " Prohlížení memo " : " Editace memo ");
        else request.title = looks_like_utf8(options.title) ? from_utf8(options.title) : options.title;
        request.window = {options.top, options.left, options.bottom, options.right};
        EditEnd end;
        TextEditResult result;
        // An editor that cannot start counts as cancelled with nothing changed.
        if (edit_file(s, request, &end) < 0) {
            result.cancelled = true;
            return result;
        }
        // A result of -1 is Esc or AAX.
        result.cancelled = end.result == -1;
        result.changed = end.saved && !result.cancelled && edited != text;
        if (result.changed) text = edited;
        return result;
    };
}

}  // namespace tarvo::editor
