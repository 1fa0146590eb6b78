/*
 * Exercises the runtime thread's main loop through a Harness whose runner plays scripted Steps.
 * Each completion code, exception and clean-up answer is checked by the entry modes, command
 * buffers, reported error numbers and end calls it produces. Every Harness runs a RuntimeThread on
 * its own Session with start() then join(), and registers one counting clean-up hook. Other tests
 * drive the built-in prompt through a HeadlessHost fed by a key script, stop a thread blocked in a
 * key wait, and check the start-command line format and the scrolling of ConsoleLines.
 */
#include "host/runtime/runtime_thread.h"

#include "platform/codepages/code_page.h"
#include "host/headless/headless_host.h"
#include "host/port/end_of_run.h"
#include "host/port/key_queue.h"
#include "host/runtime/builtin_prompt.h"
#include "host/runtime/command_cleanup.h"
#include "host/runtime/runtime_state.h"
#include "host/runtime/session.h"
#include "host/runtime/worker_turn.h"

#include <gtest/gtest.h>

#include <deque>
#include <new>
#include <stdexcept>

namespace tarvo {
namespace {

using namespace std::chrono_literals;

TEST(StartCommandLine, FramesTheNameAndDoublesATrailingBackslash) {
    struct Case { const char* name; const char* parameters; std::string line; };
    const std::string m(1, kStartMark);
    const Case cases[] = {
        {"login", "", m + "login" + m},
        {"faktury", "2024 a", m + "faktury" + m + "2024 a"},
        {"kopie", "c:\\data\\", m + "kopie" + m + "c:\\data\\\\"},
        {"\\\\server\\proc", "", m + "\\\\server\\proc" + m},
    };
    for (const auto& c : cases) {
        std::string line = start_command_line(c.name, c.parameters);
        EXPECT_EQ(line, c.line) << c.name;
        std::string name, parameters;
        ASSERT_TRUE(split_start_command_line(line, name, parameters));
        EXPECT_EQ(name, c.name);
    }
    std::string name, parameters;
    // A line without the start marks is not a start command, so the split reports false.
    EXPECT_FALSE(split_start_command_line("dir", name, parameters));
}

// A runner that plays a list of steps and records the entry modes it was called with.
struct Step {
    // Tests write Steps positionally in this field order: {completion, error, no_memory, end_run,
    // pending, library}. For example {0, 44, false, false, true} raises error 44 with a line left
    // pending.
    int completion = kCompletionCommandDone;
    int error = 0;          // throw TarvoError(error) instead of returning
    bool no_memory = false; // throw std::bad_alloc
    bool end_run = false;   // throw EndOfRun(3)
    bool pending = false;   // leave a command line pending
    bool library = false;   // throw std::out_of_range, as a library's conversion does
};

struct Harness {
    Session session;
    std::deque<Step> steps;
    std::vector<int> modes;
    std::vector<int> reported;
    int cleanups = 0, ends = 0;
    std::vector<std::string> buffers;
    RuntimeSetup setup;

    // With the default arguments and no procedure found, the loop goes interactive. Passing
    // procedures_exist=true makes every name look existing, which is how the login and batch start
    // procedures get chosen.
    explicit Harness(std::vector<std::string> arguments = {"wintarvo"}, bool procedures_exist = false) {
        setup.arguments = std::move(arguments);
        setup.procedure_exists = [procedures_exist](std::string_view) { return procedures_exist; };
        setup.report_error = [this](Session&, const TarvoError& e) { reported.push_back(e.number()); };
        setup.at_end = [this](Session&) { ++ends; };
        // The mode and the command buffer are recorded before a step is taken, so each run records
        // one more call than it has steps: the call that finds the list empty answers end program.
        setup.runner = [this](Session& s, int mode) {
            modes.push_back(mode);
            auto& state = s.part<RuntimeState>();
            buffers.push_back(state.command_buffer);
            if (steps.empty()) return static_cast<int>(kCompletionEndProgram);
            Step step = steps.front();
            steps.pop_front();
            // Set before any throw, so a failing step can still leave a line pending and steer the
            // next entry mode.
            state.line_pending = step.pending;
            if (step.error) throw TarvoError(step.error);
            if (step.no_memory) throw std::bad_alloc();
            if (step.end_run) throw EndOfRun(kExitKeysExhausted, "asked for a key");
            if (step.library) throw std::out_of_range("stoi");
            return step.completion;
        };
        // Every Harness counts command clean-ups through this hook; it returns 0, which lets the
        // loop carry on.
        session.part<CommandCleanup>().add("count", [this](Session&) { ++cleanups; return 0; });
    }
    // start() then join() runs the loop on its own thread and yields its exit code.
    int run() {
        RuntimeThread thread(session, setup);
        thread.start();
        return thread.join();
    }
};

// With no procedure, the only call is a fresh entry and the session is marked interactive. With
// procedures present, the arguments after the first one become the start procedure, with the rest
// joined by spaces ("2024 12"); with no such arguments "login" is started instead.
TEST(RuntimeLoop, FirstProcedureOrInteractive) {
    Harness interactive;
    EXPECT_EQ(interactive.run(), kExitNormal);
    EXPECT_EQ(interactive.modes, std::vector<int>{kEntryFresh});
    EXPECT_TRUE(interactive.session.part<RuntimeState>().interactive);

    Harness batch({"wintarvo", "uzaverka", "2024", "12"}, true);
    EXPECT_EQ(batch.run(), kExitNormal);
    EXPECT_EQ(batch.modes, std::vector<int>{kEntryStartCommand});
    EXPECT_EQ(batch.buffers[0], start_command_line("uzaverka", "2024 12"));

    Harness login({"wintarvo"}, true);
    login.run();
    EXPECT_EQ(login.buffers[0], start_command_line("login", ""));
    EXPECT_EQ(login.ends, 1);
}

// modes lists the entry mode of every runner call, ending with the call that finds no more steps.
// A plain command outcome or an error is followed by a clean-up and a fresh entry (0). Starting or
// ending a procedure runs no clean-up, and starting one makes the next call mode 3. A pending line
// makes the next mode 2 after a procedure end and 4 after an error. std::bad_alloc is reported as
// 32 and a library's std::out_of_range as 57.
TEST(RuntimeLoop, CompletionCodesChooseTheNextEntryMode) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<int> modes;  // every call, the last one answered "end program"
        int cleanups;
        std::vector<int> reported;
    };
    const Case cases[] = {
        {"command done", {{kCompletionCommandDone}}, {0, 0}, 1, {}},
        {"command failed", {{kCompletionCommandFailed}}, {0, 0}, 1, {}},
        {"workers' turn", {{kCompletionWorkersTurn}}, {0, 0}, 1, {}},
        {"start procedure", {{kCompletionStartProcedure}}, {0, 3}, 0, {}},
        {"procedure ended", {{kCompletionProcedureEnded}}, {0, 0}, 0, {}},
        {"procedure ended, line pending", {{kCompletionProcedureEnded, 0, false, false, true}}, {0, 2}, 0, {}},
        {"error", {{0, 44}}, {0, 0}, 1, {44}},
        {"error, line pending", {{0, 44, false, false, true}}, {0, 4}, 1, {44}},
        {"out of memory", {{0, 0, true}}, {0, 0}, 1, {32}},
        {"a library's failure", {{0, 0, false, false, false, true}}, {0, 0}, 1, {57}},
        {"errors do not stop the loop", {{0, 5}, {0, 6}, {kCompletionCommandDone}}, {0, 0, 0, 0}, 3, {5, 6}},
    };
    // A fresh Harness per case, so steps, counters and the Session never carry over; at_end must
    // run exactly once whatever the steps were.
    for (const auto& c : cases) {
        Harness h;
        h.steps.assign(c.steps.begin(), c.steps.end());
        EXPECT_EQ(h.run(), kExitNormal) << c.what;
        EXPECT_EQ(h.modes, c.modes) << c.what;
        EXPECT_EQ(h.cleanups, c.cleanups) << c.what;
        EXPECT_EQ(h.reported, c.reported) << c.what;
        EXPECT_EQ(h.ends, 1) << c.what;
    }
}

TEST(RuntimeLoop, CleanupAnswersAndTheRecoveryProcedure) {
    Harness end;
    end.steps = {{kCompletionCommandDone}, {kCompletionCommandDone}};
    // The hook's kEndProgram answer stops the loop after the first command even though a second
    // step is still queued.
    end.session.part<CommandCleanup>().add("end", [](Session&) { return int(CommandCleanup::kEndProgram); });
    end.run();
    EXPECT_EQ(end.modes.size(), 1u) << "clean-up answer 2 ends the program";

    Harness failing;
    failing.steps = {{kCompletionCommandDone}};
    int after = 0;
    // The first hook throws a non-Tarvo exception, yet the second must still run. The failure is
    // kept in the clean-up's failures() and reported as 57, the same number the loop uses for a
    // library's exception.
    failing.session.part<CommandCleanup>().add("broken", [](Session&) -> int { throw std::runtime_error("disk gone"); });
    failing.session.part<CommandCleanup>().add("after", [&](Session&) { return ++after, 0; });
    failing.run();
    EXPECT_EQ(after, 1) << "a failing hook must not keep the others from closing";
    EXPECT_EQ(failing.session.part<CommandCleanup>().failures().size(), 1u);
    EXPECT_EQ(failing.reported, std::vector<int>{57}) << "what the command could not close is reported";

    // A print job that could not be completed at the end of a command is its
    // error; at the end of the run it is the run's (exit code 5, one line).
    Harness unfinished;
    unfinished.steps = {{kCompletionCommandDone}};
    unfinished.session.part<CommandCleanup>().add("printer", [](Session&) -> int { throw TarvoError(340, "raw1"); });
    // The same error thrown from at_end turns the exit code into kExitOutputLost and puts its
    // message into end_reason(). The RuntimeThread is built here directly because the Harness's
    // run() does not expose end_reason().
    unfinished.setup.at_end = [](Session&) { throw TarvoError(340, "raw1"); };
    RuntimeThread thread(unfinished.session, unfinished.setup);
    thread.start();
    EXPECT_EQ(thread.join(), kExitOutputLost);
    EXPECT_EQ(unfinished.reported, (std::vector<int>{340, 340}));
    EXPECT_NE(thread.end_reason().find("raw1"), std::string::npos) << thread.end_reason();

    // With procedures present the first call starts login. Because recovery_procedure is set, the
    // call after the first command's clean-up is a start command with "@rm" in the buffer.
    Harness rm({"wintarvo"}, true);
    rm.session.part<RuntimeState>().recovery_procedure = true;
    rm.steps = {{kCompletionCommandDone}};
    rm.run();
    ASSERT_EQ(rm.modes.size(), 2u);
    EXPECT_EQ(rm.modes[1], kEntryStartCommand);
    EXPECT_EQ(rm.buffers[1], "@rm");
}

// The broken worker hook throws first, yet "reap" still runs, and exactly once, since only the
// workers'-turn completion runs these hooks. The order shows the worker hooks run before that
// command's clean-up. The second clean-up belongs to the following command-done step, and the
// final end-program call cleans nothing.
TEST(RuntimeLoop, WorkersTurnRunsItsHooksThenCleansUp) {
    Harness h;
    h.steps = {{kCompletionWorkersTurn}, {kCompletionCommandDone}};
    std::vector<std::string> order;
    int turns = 0;
    h.session.part<WorkerTurn>().add("broken", [](Session&) { throw std::runtime_error("worker gone"); });
    h.session.part<WorkerTurn>().add("reap", [&](Session&) { ++turns, order.push_back("turn"); });
    h.session.part<CommandCleanup>().add("close", [&](Session&) { return order.push_back("cleanup"), 0; });
    EXPECT_EQ(h.run(), kExitNormal);
    EXPECT_EQ(turns, 1) << "only completion 5 gives the workers their turn";
    EXPECT_EQ(order, (std::vector<std::string>{"turn", "cleanup", "cleanup"}));
    EXPECT_EQ(h.modes, (std::vector<int>{kEntryFresh, kEntryFresh, kEntryFresh}));
    EXPECT_EQ(h.session.part<WorkerTurn>().failures().size(), 1u) << "a failing hook is kept, not fatal";
    EXPECT_TRUE(h.session.part<WorkerTurn>().has("reap"));

    Harness logo;
    int shown_before_first_call = -1;
    // The hook records how many runner calls came before it, so 0 shows show_logo runs before the
    // first call.
    logo.setup.show_logo = [&](Session&) { shown_before_first_call = int(logo.modes.size()); };
    logo.run();
    EXPECT_EQ(shown_before_first_call, 0) << "the logo comes before the first procedure";
}

TEST(RuntimeLoop, EndOfRunPassesTheRecoveryPointWithItsCode) {
    Harness h;
    // {0, 0, false, true} throws EndOfRun from the first call. Its code goes straight out of
    // join() and its text into end_reason(); nothing is reported as an error, and at_end still
    // runs once.
    h.steps = {{0, 0, false, true}};
    RuntimeThread thread(h.session, h.setup);
    thread.start();
    EXPECT_EQ(thread.join(), kExitKeysExhausted);
    EXPECT_EQ(thread.end_reason(), "asked for a key");
    EXPECT_TRUE(h.reported.empty());
    EXPECT_EQ(h.ends, 1);
}

// A host whose key wait blocks on a KeyQueue, as a window's does.
class QueueHost : public HeadlessHost {
public:
    QueueHost() : HeadlessHost(KeySource()) {}
    // Polls the queue in 100 ms slices so the stopped flag is seen even when no key arrives; only
    // the low 16 bits of a queued value are returned as the key.
    KeyCode wait_key(std::string_view, bool) override {
        for (;;) {
            if (stopped) throw EndOfRun(kExitNormal);
            if (queue.wait(100ms)) return static_cast<KeyCode>(queue.take() & 0xFFFF);
        }
    }
    // The flag is set before the wake, so the woken wait_key sees it when it rechecks at the top
    // of its loop and throws EndOfRun(kExitNormal).
    void interrupt() override {
        stopped = true;
        queue.wake();
    }
    KeyQueue queue;
    std::atomic<bool> stopped{false};
};

TEST(RuntimeThread, StopsAWaitingThreadByItsFlag) {
    Session session;
    QueueHost host;
    session.host = &host;
    // No runner is given, so the thread ends up in a key wait. The kExitNormal that join returns
    // is the code of the EndOfRun that QueueHost throws once stopped.
    RuntimeThread thread(session, RuntimeSetup{});
    thread.start();
    host.queue.push('a');  // typed while the prompt waits; the thread stays in its wait
    thread.request_stop();
    EXPECT_EQ(thread.join(), kExitNormal);
}

KeyScriptSyntax prompt_syntax() {
    // Key names in the script map to key codes, any unknown name to 0, and quoted characters go
    // through from_unicode into the internal code page.
    return {[](std::string_view name) -> KeyCode {
                return name == "CR" ? 13 : name == "BS" ? 8 : name == "ESC" ? 27 : name == "F1" ? 315 : 0;
            },
            [](char32_t cp) { return from_unicode(cp); }};
}

TEST(BuiltinPrompt, EchoesReportsAndEndsOnBye) {
    struct Case {
        const char* keys;
        int exit_code;
        std::vector<std::string> rows;  // UTF-8
    };
    // Each CR ends one prompt row. Text other than bye is echoed and then followed by an error
    // row. BS removes the last character ("ab" BS "c" gives "ac"), F1 adds nothing, ESC drops the
    // typed "xyz", and nothing after bye is read. Blank input gives no error row, "EXIT" with
    // surrounding spaces also ends the run, and a script that runs out at the prompt ends it with
    // kExitNormal.
    const Case cases[] = {
        {"\"dir\" CR \"ab\" BS \"c\" F1 CR \"xyz\" ESC \"bye\" CR \"never\" CR",
         kExitNormal,
         {"TI:dir", "Chyba číslo 068: dir", "TI:ac", "Chyba číslo 068: ac", "TI:bye"}},
        {"CR \"  EXIT \" CR", kExitNormal, {"TI:", "TI:  EXIT "}},
        {"\"žluť\" CR", kExitNormal, {"TI:žluť", "Chyba číslo 068: žluť", "TI:"}},  // script ends at the prompt
    };
    for (const auto& c : cases) {
        Session session;
        auto syntax = prompt_syntax();
        HeadlessHost host(KeySource::from_text(c.keys, syntax));
        session.host = &host;
        RuntimeSetup setup;
        setup.title = "WinTARVO (5.90) - 007";
        RuntimeThread thread(session, setup);
        thread.start();
        EXPECT_EQ(thread.join(), c.exit_code) << c.keys;
        EXPECT_EQ(host.title(), setup.title);
        auto& lines = session.part<BuiltinConsole>().lines;
        std::vector<std::string> rows;
        // Rows are collected only up to the first empty one, so blank rows below the output are
        // left out.
        for (int r = 0; r < lines.rows() && !lines.row_text(r).empty(); ++r) rows.push_back(to_utf8(lines.row_text(r)));
        EXPECT_EQ(rows, c.rows) << c.keys;
    }
}

TEST(BuiltinPrompt, AStartProcedureItCannotRunFallsBackToThePrompt) {
    Session session;
    auto syntax = prompt_syntax();
    HeadlessHost host(KeySource::from_text("\"bye\" CR", syntax));
    session.host = &host;
    RuntimeSetup setup;
    setup.arguments = {"wintarvo", "mzdy"};
    // The procedure counts as existing, but the built-in prompt cannot run it. So the first row
    // reports its name as an error and the prompt follows; run() is called directly here instead
    // of start() and join().
    setup.procedure_exists = [](std::string_view name) { return name == "mzdy"; };
    RuntimeThread thread(session, setup);
    EXPECT_EQ(thread.run(), kExitNormal);
    auto& lines = session.part<BuiltinConsole>().lines;
    EXPECT_EQ(to_utf8(lines.row_text(0)), "Chyba číslo 068: mzdy");
    EXPECT_EQ(to_utf8(lines.row_text(1)), "TI:bye");
}

TEST(BuiltinPrompt, WithoutAHostTheRunEndsInsteadOfSpinning) {
    Session session;
    RuntimeThread thread(session, RuntimeSetup{});
    // With no host there are no keys to wait for, so the prompt is drawn once and the run ends
    // normally instead of looping.
    EXPECT_EQ(thread.run(), kExitNormal);
    EXPECT_EQ(to_utf8(session.part<BuiltinConsole>().lines.row_text(0)), "TI:");
}

TEST(ConsoleLines, ScrollsAndCutsAtTheLastColumn) {
    // Three rows of six columns: the fourth line scrolls "one" off the top, is cut to "fourfo" and
    // is redrawn through the drawer at row 2. Erasing more characters than the row holds empties
    // it and leaves the cursor on that row.
    ConsoleLines lines(3, 6);
    std::vector<std::pair<int, std::string>> drawn;
    lines.set_drawer([&](int row, std::string_view text) { drawn.emplace_back(row, std::string(text)); });
    lines.new_line("one");
    lines.new_line("two");
    lines.new_line("three");
    lines.new_line("fourfourfour");
    EXPECT_EQ(lines.row_text(0), "two");
    EXPECT_EQ(lines.row_text(1), "three");
    EXPECT_EQ(lines.row_text(2), "fourfo");
    EXPECT_EQ(drawn.back(), (std::pair<int, std::string>{2, "fourfo"}));
    lines.erase_back(10);
    EXPECT_EQ(lines.row_text(2), "");
    EXPECT_EQ(lines.cursor_row(), 2);
}

}  // namespace
}  // namespace tarvo
