#pragma once
// The built-in "TI:" prompt that the RuntimeThread runs while no interpreter
// is registered: it shows "TI:", reads a line through the input line (the
// field editor with the command-line history), ends the run on `bye` or
// `exit`, and reports any other line as an unknown command, then prompts
// again. It also shows runtime errors when nobody else does.
#include "host/messages/tarvo_error.h"
#include "host/runtime/console_lines.h"
#include "host/runtime/statement_runner.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

class Session;

// The error number of a command line the runtime cannot run.
inline constexpr int kErrorUnknownCommand = 68;

// The prompt's text rows: a Session part; the program entry gives it a
// drawer onto the TextScreen.
struct BuiltinConsole {
    ConsoleLines lines;
    // Shows the caret at a cell; empty: through the session's host.
    std::function<void(int row, int column)> place_caret;
    // While a procedure's screen window is open the lines a procedure writes
    // go there: returns false when no window takes them.
    std::function<bool(std::string_view text)> window_line;
    // ... and the questions of procedures are asked there: nullopt when no
    // window takes them.
    std::function<std::optional<std::string>(std::string_view prompt)> window_question;
    // Runs before "TI:" asks for the next command (the procedures' screen
    // windows close there, so that the command rows are whole again).
    std::function<void()> before_prompt;
};

StatementRunner builtin_prompt_runner();

// The hint line the message line shows while "TI:" waits for a command: the
// longer one once the history holds lines to recall.
inline constexpr const char* kCommandHint = " ^C konec ";
inline constexpr const char* kCommandHistoryHint = " ^C konec * ^E editor * Shift^ historie";

// Reads the next command at "TI:" (the prompt text is already shown) with the
// hint on the message line; afterwards (also when the run ends there) the
// message line shows what it showed before.
std::string read_next_command(Session& session);

// Reads one command line at the "TI:" prompt (internal code page) with the
// field editor and the session's command-line history (host/input). The
// prompt text is already shown. `what` names a procedure's prompt read on
// the same line (empty: the command line itself).
std::string read_command_line(Session& session, std::string_view what = {});

// The message text of the error (from the message file, else "Chyba číslo
// NNN") and the detail, on a line of its own.
void builtin_report_error(Session& session, const TarvoError& error);

}  // namespace tarvo
