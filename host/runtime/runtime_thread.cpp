#include "host/runtime/runtime_thread.h"

#include "host/messages/error_report.h"
#include "platform/codepages/code_page.h"
#include "host/port/end_of_run.h"
#include "host/port/host_port.h"
#include "host/runtime/builtin_prompt.h"
#include "host/runtime/command_cleanup.h"
#include "host/runtime/worker_turn.h"
#include "host/runtime/runtime_state.h"
#include "host/runtime/session.h"

#include <cstdlib>
#include <new>

namespace tarvo {

namespace {
constexpr int kErrorNoMemory = 32;

// One line for standard error: the error's text as the screen shows it, in UTF-8.
std::string error_line(Session& session, const TarvoError& error) {
    try {
        return to_utf8(error_report_text(session, error));
    } catch (const std::exception&) {
        return error.what();
    }
}
}

RuntimeThread::RuntimeThread(Session& session, RuntimeSetup setup) : session_(session), setup_(std::move(setup)) {
    runner_ = setup_.runner ? setup_.runner : registered_statement_runner();
    if (!runner_) runner_ = builtin_prompt_runner();
}

RuntimeThread::~RuntimeThread() {
    request_stop();
    join();
}

void RuntimeThread::start() {
    thread_ = std::thread([this] { run(); });
}

void RuntimeThread::request_stop() {
    stop_ = true;
    if (session_.host) session_.host->interrupt();
}

int RuntimeThread::join() {
    if (thread_.joinable()) thread_.join();
    return exit_code_;
}

int RuntimeThread::run() {
    try {
        set_up();
        loop();
        exit_code_ = kExitNormal;
    } catch (const EndOfRun& end) {
        exit_code_ = end.exit_code();
        end_reason_ = end.reason();
    } catch (const std::exception& e) {
        // A failed set-up, or a fault that is no runtime error: the run cannot go on.
        exit_code_ = kExitStartFailed;
        end_reason_ = e.what();
    }
    try {
        if (setup_.at_end) setup_.at_end(session_);
    } catch (const TarvoError& e) {
        // Output the run could not complete: on the screen, in the error log,
        // on standard error and in the exit code.
        try {
            report(e);
        } catch (const EndOfRun&) {
        }
        if (end_reason_.empty()) end_reason_ = error_line(session_, e);
        if (exit_code_ == kExitNormal) exit_code_ = kExitOutputLost;
    } catch (const std::exception& e) {
        if (end_reason_.empty()) end_reason_ = std::string("end of run failed: ") + e.what();
        if (exit_code_ == kExitNormal) exit_code_ = kExitStartFailed;
    }
    if (session_.host) session_.host->run_ended(exit_code_);
    return exit_code_;
}

void RuntimeThread::set_up() {
    auto& state = session_.part<RuntimeState>();
    state.arguments = setup_.arguments;
    state.procedure_exists = setup_.procedure_exists;
    for (auto& prepare : setup_.at_start) prepare(session_);
    if (setup_.show_logo) setup_.show_logo(session_);
    if (session_.host) session_.host->set_title(setup_.title);

    // The first procedure: argument 1, else "login"; the other arguments are its parameters.
    std::string name = state.arguments.size() > 1 ? state.arguments[1] : "login";
    std::string parameters;
    for (std::size_t i = 2; i < state.arguments.size(); ++i) {
        if (i > 2) parameters += ' ';
        parameters += state.arguments[i];
    }
    bool found = state.procedure_exists && state.procedure_exists(name);
    state.interactive = !found;
    state.command_buffer = found ? start_command_line(name, parameters) : std::string();

    if (setup_.load_function_keys) {
        try {
            setup_.load_function_keys(session_);
        } catch (const TarvoError& e) {
            report(e);
        }
    }
    state.line_pending = false;
    state.last_error = 0;
}

int RuntimeThread::next_after_procedure_end() {
    auto& state = session_.part<RuntimeState>();
    if (state.line_pending) return kEntryReadPending;
    return state.command_buffer.empty() ? kEntryFresh : kEntryStartCommand;
}

void RuntimeThread::report(const TarvoError& error) {
    session_.part<RuntimeState>().last_error = error.number();
    try {
        if (setup_.report_error) {
            setup_.report_error(session_, error);
        } else {
            // The built-in prompt: the error log entry, then the report on the console.
            log_error(session_, std::abs(error.number()), error.detail());
            session_.part<ErrorContext>().reported = false;
            builtin_report_error(session_, error);
        }
    } catch (const EndOfRun&) {
        throw;
    } catch (const std::exception&) {
        // A report that cannot be shown must not take the loop down.
    }
}

int RuntimeThread::clean_up(bool after_error) {
    auto& cleanup = session_.part<CommandCleanup>();
    int answer = cleanup.run(session_);
    // What the command could not complete (a print job, a file) is reported
    // like an error of the command itself; after the command's own error,
    // which stays on the screen (the first error wins), it is only logged.
    for (const TarvoError& e : std::vector<TarvoError>(cleanup.errors())) {
        if (!after_error) {
            report(e);
            continue;
        }
        try {
            log_error(session_, std::abs(e.number()), e.detail());
        } catch (const std::exception&) {
        }
    }
    return answer;
}

int RuntimeThread::recover(const TarvoError& error) {
    report(error);
    // Whatever the failed command left open is closed, as after any command.
    clean_up(true);
    auto& state = session_.part<RuntimeState>();
    return state.line_pending ? kEntryAfterError : next_after_procedure_end();
}

void RuntimeThread::loop() {
    auto& state = session_.part<RuntimeState>();
    int mode = state.interactive ? kEntryFresh : kEntryStartCommand;
    while (!stop_) {
        int completion;
        // The recovery point: a runtime error anywhere below ends the command, not the run.
        try {
            completion = runner_(session_, mode);
        } catch (const TarvoError& e) {
            mode = recover(e);
            continue;
        } catch (const std::bad_alloc&) {
            mode = recover(TarvoError(kErrorNoMemory));
            continue;
        } catch (const EndOfRun&) {
            throw;
        } catch (const std::exception& e) {
            // A failure that is no runtime error still ends only the command.
            mode = recover(unexpected_failure(e));
            continue;
        }
        switch (completion) {
        case kCompletionWorkersTurn:
            session_.part<WorkerTurn>().run(session_);
            [[fallthrough]];
        case kCompletionCommandDone:
        case kCompletionCommandFailed: {
            int answer = clean_up(completion == kCompletionCommandFailed);
            if (answer == CommandCleanup::kEndProgram) return;
            if (answer == CommandCleanup::kEndOfRun) {
                mode = next_after_procedure_end();
                break;
            }
            state.line_pending = false;
            if (state.recovery_procedure && state.procedure_exists && state.procedure_exists("RM")) {
                state.command_buffer = "@rm";
                mode = kEntryStartCommand;
            } else {
                mode = kEntryFresh;
            }
            break;
        }
        case kCompletionStartProcedure: mode = kEntryStartCommand; break;
        case kCompletionEndProgram: return;
        default: mode = next_after_procedure_end(); break;
        }
    }
}

}  // namespace tarvo
