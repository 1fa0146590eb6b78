/*
 * Checks that keys pushed from another thread arrive in order through wait_entry, that the
 * heartbeat fires while waiting, and that interrupt ends the run with the normal exit code.
 */
#include "host/port/queued_key_input.h"

#include "host/port/end_of_run.h"

#include <gtest/gtest.h>

#include <thread>

namespace tarvo {
namespace {

TEST(QueuedKeyInput, DeliversKeysFromTheWindowThreadAndEndsWhenInterrupted) {
    QueuedKeyInput input;
    std::atomic<int> beats{0};
    input.set_heartbeat([&] { ++beats; });
    std::thread window([&] {
        for (std::uint32_t k : {std::uint32_t('a'), std::uint32_t('b'), 315u}) input.queue().push(k);
        // Let the heartbeat run at least once before the window closes.
        for (int i = 0; i < 4000 && beats == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        input.interrupt();
    });
    std::vector<std::uint32_t> got;
    int exit_code = -1;
    try {
        // The loop leaves only through the EndOfRun that wait_entry throws once interrupted.
        for (;;) got.push_back(input.wait_entry());
    } catch (const EndOfRun& e) {
        exit_code = e.exit_code();
    }
    window.join();
    EXPECT_EQ(got, (std::vector<std::uint32_t>{'a', 'b', 315}));
    EXPECT_EQ(exit_code, kExitNormal);
    EXPECT_GT(beats.load(), 0);
    // wait_entry checks the flag before the queue, so this second call throws at once.
    EXPECT_THROW(input.wait_entry(), EndOfRun) << "an interrupted input stays interrupted";
}

}  // namespace
}  // namespace tarvo
