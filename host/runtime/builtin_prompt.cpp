#include "host/runtime/builtin_prompt.h"

#include "host/codepages/code_page.h"
#include "host/port/end_of_run.h"
#include "host/port/host_port.h"
#include "host/runtime/runtime_state.h"
#include "host/runtime/session.h"

#include <cstdio>

namespace tarvo {
namespace {

constexpr KeyCode kBackspace = 8, kEnter = 13, kEscape = 27;
constexpr const char* kPrompt = "TI:";

void place_caret(Session& session, const ConsoleLines& lines) {
    auto& console = session.part<BuiltinConsole>();
    if (console.place_caret) console.place_caret(lines.cursor_row(), lines.cursor_column());
    else if (session.host) session.host->set_caret(lines.cursor_row(), lines.cursor_column());
}

std::string lower_trimmed(std::string_view text) {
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
        if (!split_start_command_line(state.command_buffer, name, parameters)) name = state.command_buffer;
        state.command_buffer.clear();
        state.interactive = true;
        throw TarvoError(kErrorUnknownCommand, name);
    }
    state.line_pending = false;
    lines.new_line(kPrompt);
    std::string line = read_command_line(session);
    std::string command = lower_trimmed(line);
    if (command.empty()) return kCompletionCommandDone;
    if (command == "bye" || command == "exit") return kCompletionEndProgram;
    throw TarvoError(kErrorUnknownCommand, line);
}

}  // namespace

StatementRunner builtin_prompt_runner() { return run_prompt; }

std::string read_command_line(Session& session) {
    auto& lines = session.part<BuiltinConsole>().lines;
    std::string line;
    const std::size_t room = static_cast<std::size_t>(lines.columns() - lines.cursor_column() - 1);
    for (;;) {
        place_caret(session, lines);
        // Without a host there is no keyboard: the run ends as when a key script runs out here.
        if (!session.host) throw EndOfRun(kExitNormal);
        KeyCode key = session.host->wait_key("the command line \"TI:\"", true);
        if (key == kEnter) return line;
        if (key == kBackspace) {
            if (!line.empty()) {
                line.pop_back();
                lines.erase_back(1);
            }
        } else if (key == kEscape) {
            lines.erase_back(line.size());
            line.clear();
        } else if (key >= 32 && key <= 255 && key != 127) {
            if (line.size() < room) {
                line += static_cast<char>(key);
                lines.append(std::string_view(&line.back(), 1));
            } else if (session.host) {
                session.host->beep();
            }
        }
        // Any other key means nothing at the command line.
    }
}

void builtin_report_error(Session& session, const TarvoError& error) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", error.number());
    std::string text = from_utf8("Chyba číslo ") + number;
    if (!error.detail().empty()) text += ": " + error.detail();
    session.part<BuiltinConsole>().lines.new_line(text);
    if (session.host) session.host->beep();
}

}  // namespace tarvo
