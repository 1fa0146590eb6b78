#pragma once
// What the RuntimeThread and the interpreter share about the run: the
// argument vector, the command buffer, whether "TI:" is the command source.
// A Session part: session.part<RuntimeState>().
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// Entry modes of run_statements.
enum EntryMode : int {
    kEntryFresh = 0,          // fresh start at the command line
    kEntryAfterStart = 1,     // continue after a procedure was started for the interpreter
    kEntryReadPending = 2,    // read the pending command line again
    kEntryStartCommand = 3,   // start the procedure whose command line is in the command buffer
    kEntryAfterError = 4,     // continue after an error recovery
};

// Completion codes of run_statements. Any code not listed means the
// procedure run has ended.
enum Completion : int {
    kCompletionProcedureEnded = 0,
    kCompletionCommandDone = 1,   // the command ended: clean up, back to the command line
    kCompletionCommandFailed = 2, // the command stopped on an error: clean up likewise
    kCompletionStartProcedure = 3,
    kCompletionEndProgram = 4,
    kCompletionWorkersTurn = 5,
};

// Byte that frames the procedure name in a start command line.
inline constexpr char kStartMark = static_cast<char>(0xAC);

struct RuntimeState {
    // Argument vector after start-up; [0] is the program.
    std::vector<std::string> arguments;
    // The command line the interpreter starts next (internal code page).
    std::string command_buffer;
    // "TI:" is the command source: no start procedure was found.
    bool interactive = false;
    // A typed command line waits to be read again (entry mode 2 / 4).
    bool line_pending = false;
    // The `rm` option: after a command, run the procedure "RM" if it exists.
    bool recovery_procedure = false;
    // Finds a procedure by name on the procedure search path (filled at set-up).
    std::function<bool(std::string_view name)> procedure_exists;
    // Number of the last error reported at the recovery point, 0 when none.
    int last_error = 0;
};

// The start command line for procedure `name` with its parameters: 0xAC,
// the name, 0xAC, the parameters; a trailing backslash is doubled.
std::string start_command_line(std::string_view name, std::string_view parameters);

// The procedure name and parameters of a start command line; false when
// `line` is not one.
bool split_start_command_line(std::string_view line, std::string& name, std::string& parameters);

}  // namespace tarvo
