#pragma once
// The RuntimeThread: a std::thread that runs the runtime for one Session:
// its set-up (title, first procedure, function keys), the top-level loop that
// calls run_statements with an entry mode and acts on the completion code,
// the recovery point, and the end of the run. It is stopped by a flag and
// joined, never killed.
#include "host/messages/tarvo_error.h"
#include "host/runtime/statement_runner.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarvo {

class Session;

struct RuntimeSetup {
    // Argument vector after start-up ([0] the program, [1] the first
    // procedure, the rest its parameters).
    std::vector<std::string> arguments;
    // Shows the start-up logo when there is one (paint, wait for a key, drain
    // the keys); runs first on the RuntimeThread. Empty: no logo.
    std::function<void(Session&)> show_logo;
    // Modules that hang hooks on the session's parts before anything runs
    // (in the order added), on the RuntimeThread.
    std::vector<std::function<void(Session&)>> at_start;
    // Window title, UTF-8.
    std::string title;
    // Finds a procedure on the procedure search path. Empty: none is found.
    std::function<bool(std::string_view name)> procedure_exists;
    // Loads the function-key file; may throw TarvoError (reported, the run goes on).
    std::function<void(Session&)> load_function_keys;
    // Shows a runtime error caught at the recovery point. Empty: the built-in
    // report on the screen ("Chyba číslo NNN").
    std::function<void(Session&, const TarvoError&)> report_error;
    // The end of the run (close output, the shutdown routine's file part).
    // Runs once, on the RuntimeThread, also when the run ends abnormally.
    std::function<void(Session&)> at_end;
    // Empty: the registered runner, else the built-in "TI:" prompt.
    StatementRunner runner;
};

class RuntimeThread {
public:
    RuntimeThread(Session& session, RuntimeSetup setup);
    ~RuntimeThread();  // asks to stop and joins
    RuntimeThread(const RuntimeThread&) = delete;
    RuntimeThread& operator=(const RuntimeThread&) = delete;

    void start();
    // Any thread: end the run at the next chance (between commands, or in a
    // key wait through HostPort::interrupt).
    void request_stop();
    // Waits for the thread to end; returns the exit code.
    int join();

    // Runs set-up, loop and end on the calling thread; returns the exit code.
    int run();

    int exit_code() const { return exit_code_; }
    // Why the run ended abnormally (one line), empty after a normal end.
    const std::string& end_reason() const { return end_reason_; }

private:
    void set_up();
    void loop();
    int next_after_procedure_end();
    int recover(const TarvoError& error);
    // Runs the command's clean-up and reports what it could not complete
    // (only logged when the command failed: its own error stays shown).
    int clean_up(bool after_error);
    void report(const TarvoError& error);

    Session& session_;
    RuntimeSetup setup_;
    StatementRunner runner_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int exit_code_ = 0;
    std::string end_reason_;
};

}  // namespace tarvo
