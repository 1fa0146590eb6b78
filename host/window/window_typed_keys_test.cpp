// Keys a procedure types into the window host: they come before the keys
// already queued from the keyboard, a look at the next entry sees them, a
// break discards them, and the queue's limit holds. The window need not be
// open: the test pushes queue entries as the window thread would.
#include "host/window/sdl_host.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvo {
namespace {

TEST(WindowTypedKeys, ComeBeforeQueuedKeysAndAreSeenByALook) {
    window::SdlHost host(window::SdlHostOptions{});
    HostPort& port = host;
    host.input().queue().push('q');
    const KeyCode typed[] = {'a', 0, 13, 10000 + 'f'};  // a zero is no key; a flagged code loses its flag
    ASSERT_TRUE(port.type_keys(typed, 4));
    EXPECT_EQ(port.query(HostQuery::peek_entry), 'a');
    EXPECT_EQ(port.wait_key("k", false), 'a');
    EXPECT_EQ(port.poll_key(), 13);
    EXPECT_EQ(port.query(HostQuery::peek_entry), 'f');
    EXPECT_EQ(port.poll_key(), 'f');
    EXPECT_EQ(port.query(HostQuery::peek_entry), 'q');
    EXPECT_EQ(port.wait_key("k", false), 'q');
    EXPECT_EQ(port.poll_key(), 0);
}

TEST(WindowTypedKeys, DrainAndBreakDropThemAndTheQueueLimitHolds) {
    window::SdlHost host(window::SdlHostOptions{});
    HostPort& port = host;
    const KeyCode two[] = {'x', 'y'};
    port.type_keys(two, 2);
    port.drain_keys();
    EXPECT_EQ(port.poll_key(), 0) << "drained";

    port.type_keys(two, 2);
    host.key_reader().set_waiting_for_break(true);
    host.input().queue().raise_break();
    EXPECT_EQ(port.query(HostQuery::peek_entry), 3) << "a break overtakes typed keys";
    EXPECT_EQ(port.poll_key(), 3);
    EXPECT_EQ(port.poll_key(), 0) << "and discards them";

    std::vector<KeyCode> many(200, 'm');
    port.type_keys(many.data(), 100);
    port.type_keys(many.data(), 100);
    int taken = 0;
    while (port.poll_key() == 'm') ++taken;
    EXPECT_EQ(taken, 127) << "as many as a full key queue holds";
}

}  // namespace
}  // namespace tarvo
