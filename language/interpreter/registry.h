#pragma once
// Dispatch of statements by group and code. Executors register here (process-
// wide: the registry holds code, not state); a statement whose executor is
// missing is reported as error 68 naming the statement, never skipped.
#include <functional>
#include <string_view>

namespace tarvo::interp {

class Interpreter;

// One statement as the dispatcher hands it over.
struct Statement {
    int group = 0;
    int code = 0;
    std::string_view keyword;  // the keyword as written (text) or its primary spelling (compiled)
    std::string_view args;     // the argument text, leading blanks removed
};

using Executor = std::function<void(Interpreter&, const Statement&)>;

// Executor of one statement code; replaces an earlier one.
void register_executor(int group, int code, Executor executor);
// Executor for every code of a group that has none of its own.
void register_group(int group, Executor executor);
// The executor for a statement, or nullptr.
const Executor* find_executor(int group, int code);

// Modules that keep per-session state in the interpreter (system variables)
// register here what a worker's fresh interpreter needs before its first
// statement; the workers module cannot link them directly.
using WorkerStart = std::function<void(Interpreter&)>;
void register_worker_start(WorkerStart hook);
// Runs every registered hook on a worker's interpreter.
void prepare_worker(Interpreter& worker);

// What a worker takes over from the session that starts it (its relation
// settings), run on the starting thread before the worker's first statement.
using WorkerInherit = std::function<void(Interpreter& starter, Interpreter& worker)>;
void register_worker_inherit(WorkerInherit hook);
void inherit_worker(Interpreter& starter, Interpreter& worker);

// What an option word of `.enable` / `.disable` does in the subsystem that
// owns its facility (the pointer, the toolbar, the palette, ...); the
// interpreter remembers every word and calls the owner's handler after it.
using OptionHandler = std::function<void(Interpreter&, bool on)>;
void register_option_word(std::string_view word, OptionHandler handler);
const OptionHandler* find_option_word(std::string_view word);

// Error of a statement whose executor is not there yet.
inline constexpr int kErrorNotAvailable = 68;

}  // namespace tarvo::interp
