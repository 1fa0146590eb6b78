/*
 * Runs the host's loop on the calling thread while a runtime thread, a driver thread and a
 * watchdog thread share atomic flags with it. The runtime and the driver each call run_ended when
 * done. The driver records when it ended the run, and the watchdog uses that time to spot a modal
 * loop still holding the window. After the loop returns, both workers are joined before the
 * watchdog is released.
 */
#include "tests/window/host_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/port/end_of_run.h"
#include "host/window/sdl_host.h"
#include "tests/window/x_display.h"

namespace tarvo::xtest {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto kRuntimeGrace = seconds(10);  // after the driver is done
constexpr auto kModalGrace = seconds(2);     // after the run was ended
constexpr auto kLoopLimit = seconds(20);     // from the start
// This comes 5 s after kLoopLimit, so closing the windows gets time to work before the process is
// stopped.
constexpr auto kProgramLimit = seconds(25);  // from the start: the test program stops

}  // namespace

void run_host(window::SdlHost& host, const std::string& display, const std::function<void()>& runtime,
              const std::function<void(const std::string& id)>& driver) {
    const auto start = Clock::now();
    std::atomic<bool> runtime_done{false}, loop_over{false}, all_over{false};
    // Steady-clock ticks are stored as a plain rep so that an atomic can hold them.
    std::atomic<Clock::rep> ended_at{0};  // when the driver ended the run; 0 before

    std::thread rt([&] {
        try {
            runtime();
        } catch (const EndOfRun&) {
            ADD_FAILURE() << "the run ended before the runtime was done";
        }
        runtime_done = true;
        // Ending the run here lets host.run return as soon as the runtime finishes, without
        // waiting for the driver.
        host.run_ended(0);
    });
    std::thread dr([&] {
        std::string id = find_window(::getpid(), display, 10);
        if (id.empty()) ADD_FAILURE() << "no window";
        else driver(id);
        poll_until([&] { return runtime_done.load(); }, int(milliseconds(kRuntimeGrace).count()));
        host.interrupt();
        host.run_ended(0);
        // This is set after run_ended, so kModalGrace counts from the end of the run.
        ended_at = Clock::now().time_since_epoch().count();
    });
    std::thread watchdog([&] {
        bool told = false;
        while (!all_over) {
            auto now = Clock::now();
            if (now - start > kProgramLimit) {
                std::fprintf(stderr, "%s: the window test did not end within %lld s: the test program stops\n",
                             ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                             static_cast<long long>(kProgramLimit.count()));
                std::fflush(stderr);
                // _Exit skips the joins and destructors, which could block on threads that are
                // stuck.
                std::_Exit(1);
            }
            Clock::rep ended = ended_at;
            // If the run ended at 12 s and it is now 14.1 s, the loop counts as held.
            bool held = ended != 0 && now - Clock::time_point(Clock::duration(ended)) > kModalGrace;
            if (!loop_over && (held || now - start > kLoopLimit)) {
                if (!told)
                    ADD_FAILURE() << (held ? "a modal loop held the window loop after the run ended"
                                           : "the window loop still ran after 20 s")
                                  << ": every window was closed to end it";
                told = true;
                host.interrupt();
                host.run_ended(0);
                close_every_window(display);
                std::this_thread::sleep_for(milliseconds(250));
                // Until loop_over is set, the interrupt and window closing repeat every 250 ms,
                // and the failure is reported once.
                continue;
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
    });
    host.run();
    loop_over = true;
    rt.join();
    dr.join();
    // This is set only after both joins, so the 25 s limit still covers a runtime or driver that
    // hangs after the loop.
    all_over = true;
    watchdog.join();
}

}  // namespace tarvo::xtest
