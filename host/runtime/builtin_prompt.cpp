/*
 * Runs the "TI:" prompt as a statement runner: each call shows the prompt, reads one line through
 * the field editor and history, and turns it into a completion code or an unknown-command error.
 * read_next_command puts the hint on the message line and restores the earlier text on every exit.
 * Errors are reported as a console line with a beep.
 */
#include "host/runtime/builtin_prompt.h"

#include "platform/codepages/code_page.h"
#include "host/input/command_line.h"
#include "host/messages/error_report.h"
#include "host/messages/messages.h"
#include "host/messages/message_line.h"
#include "host/port/end_of_run.h"
#include "host/port/host_port.h"
#include "host/runtime/runtime_state.h"
#include "host/runtime/session.h"
#include "host/startup/function_keys.h"

#include <algorithm>
#include <cstdlib>

namespace tarvo {
namespace {

constexpr const char* kPrompt = "TI:";

std::string lower_trimmed(std::string_view text) {
    // Only spaces are trimmed and only ASCII capitals lowered, so other code-page bytes pass
    // unchanged; an all-space text gives empty.
    auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(' ');
    std::string out(text.substr(first, last - first + 1));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

int run_prompt(Session& session, int entry_mode) {
    auto& state = session.part<RuntimeState>();
    auto& lines = session.part<BuiltinConsole>().lines;
    if (entry_mode == kEntryStartCommand && !state.command_buffer.empty()) {
        // Nothing can run a procedure yet: say so and fall back to the prompt.
        std::string name, parameters;
        // The error detail is the procedure name, or the whole buffer when it is no start command
        // line.
        if (!split_start_command_line(state.command_buffer, name, parameters)) name = state.command_buffer;
        state.command_buffer.clear();
        state.interactive = true;
        throw TarvoError(kErrorUnknownCommand, name);
    }
    // With line_pending cleared, recovery picks the next mode from the command buffer instead of
    // rereading a line.
    state.line_pending = false;
    if (auto& before = session.part<BuiltinConsole>().before_prompt) before();
    lines.new_line(kPrompt);
    std::string line = read_next_command(session);
    session.part<ErrorContext>().command = line;
    std::string command = lower_trimmed(line);
    // A blank line completes the command without error; the loop cleans up and prompts again.
    if (command.empty()) return kCompletionCommandDone;
    // Matching uses the lowered, trimmed text, so "  BYE " also ends the program.
    if (command == "bye" || command == "exit") return kCompletionEndProgram;
    throw TarvoError(kErrorUnknownCommand, line);
}

}  // namespace

StatementRunner builtin_prompt_runner() { return run_prompt; }

std::string read_command_line(Session& session, std::string_view what) {
    // Without a host there is no keyboard: the run ends as when a key script runs out here.
    if (!session.host) throw EndOfRun(kExitNormal);
    auto& lines = session.part<BuiltinConsole>().lines;
    // The input line: the field editor with the `erad` table and the command-line history.
    if (auto* tables = session.find_part<FunctionKeyTables>(); tables && !tables->line_editor.empty())
        session.part<CommandLineInput>().keys = tables->line_editor;
    // The field fills the row after the prompt less one cell, at least one: 80 columns with start
    // 3 give width 76.
    const int start = lines.cursor_column();
    std::size_t shown = 0;
    CommandLineField field;
    field.what = std::string(what);
    field.width = std::max(lines.columns() - start - 1, 1);
    // Each redraw erases the previously shown text before appending the new, so shown must track
    // what follows the prompt.
    field.draw = [&](std::string_view text, int cursor) {
        lines.erase_back(shown);
        lines.append(text);
        shown = text.size();
        auto& console = session.part<BuiltinConsole>();
        if (console.place_caret) console.place_caret(lines.cursor_row(), start + cursor);
        else session.host->set_caret(lines.cursor_row(), start + cursor);
    };
    return read_input_line(session, field);
}

std::string read_next_command(Session& session) {
    auto& message = session.part<MessageLine>();
    const std::string before = message.text;
    const bool history = !session.part<CommandLineInput>().history.text().empty();
    show_message(session, history ? kCommandHistoryHint : kCommandHint);
    std::string line;
    try {
        line = read_command_line(session);
    } catch (...) {
        // the run ends here: the command line no longer waits
        show_message(session, before);
        throw;
    }
    show_message(session, before);
    return line;
}

void builtin_report_error(Session& session, const TarvoError& error) {
    // The message is looked up by the error number without its sign.
    std::string text = message_text(session, std::abs(error.number()));
    if (!error.detail().empty()) text += ": " + error.detail();
    session.part<BuiltinConsole>().lines.new_line(text);
    if (session.host) session.host->beep();
}

}  // namespace tarvo
