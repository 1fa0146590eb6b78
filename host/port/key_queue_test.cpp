/*
 * Exercises the KeyQueue's refusal of zero keys, its 127-entry limit, order across many wraps, the
 * break's priority, blocking reads against a writer thread and wake(), plus the message-box answer
 * tables.
 */
#include "host/port/key_queue.h"
#include "host/port/host_port.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tarvo {
namespace {

using namespace std::chrono_literals;

TEST(KeyQueue, RefusesZeroKeysAndDropsWhenFull) {
    KeyQueue q;
    EXPECT_FALSE(q.push(0));
    EXPECT_FALSE(q.push(0xE1000000u));  // a flag without a key code is still no key
    // Keys 1 to 127 fill every slot but the one kept free.
    for (unsigned i = 1; i < KeyQueue::kSlots; ++i) ASSERT_TRUE(q.push(i)) << i;
    EXPECT_EQ(q.size(), KeyQueue::kSlots - 1);
    EXPECT_FALSE(q.push(999)) << "the last free slot must stay free";
    // Taking one entry frees a slot, so 999 then fits behind 127.
    EXPECT_EQ(q.take(), 1u);
    EXPECT_TRUE(q.push(999));
    for (unsigned i = 2; i < KeyQueue::kSlots; ++i) ASSERT_EQ(q.take(), i);
    EXPECT_EQ(q.take(), 999u);
    EXPECT_EQ(q.take(), 0u);
}

TEST(KeyQueue, KeepsOrderAcrossTheWrapAndKeepsFlags) {
    KeyQueue q;
    std::uint32_t next_in = 1, next_out = 1;
    for (int round = 0; round < 5; ++round) {  // 5 x 100 entries wrap the 128 slots several times
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(q.push(next_in++));
        ASSERT_EQ(q.peek(), next_out);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(q.take(), next_out++);
    }
    // A flag in bits 24-31 passes through the ring unchanged along with the key code.
    ASSERT_TRUE(q.push(KeyQueue::kRawCharacter | 0xA5));
    EXPECT_EQ(q.take(), KeyQueue::kRawCharacter | 0xA5);
}

TEST(KeyQueue, BreakComesFirstAndPeekDropsTypedAhead) {
    KeyQueue q;
    q.push('a');
    // The break is raised after 'a' is queued yet is taken before it.
    q.raise_break();
    EXPECT_EQ(q.take(), 3u);
    EXPECT_EQ(q.take(), static_cast<std::uint32_t>('a')) << "take keeps the queue";

    q.push('b');
    q.raise_break();
    // Peek drops 'b' but leaves the break pending, so the following take still gives 3 and then 0.
    EXPECT_EQ(q.peek(), 3u);
    EXPECT_EQ(q.size(), 0u) << "peek on a break empties the queue";
    EXPECT_EQ(q.take(), 3u);
    EXPECT_EQ(q.take(), 0u);
}

TEST(KeyQueue, ReaderBlocksUntilWriterThreadDelivers) {
    KeyQueue q;
    constexpr std::uint32_t kCount = 20000;
    std::thread writer([&] {
        // A refused push is retried without advancing k, so no key is lost while the ring is full.
        for (std::uint32_t k = 1; k <= kCount;) {
            if (q.push(k)) ++k;
            else std::this_thread::yield();  // full: the reader catches up
        }
    });
    std::vector<std::uint32_t> got;
    got.reserve(kCount);
    while (got.size() < kCount) {
        if (!q.wait(10s)) break;  // bounded: a lost wake-up fails the test instead of hanging
        while (std::uint32_t k = q.take()) got.push_back(k);
    }
    writer.join();
    ASSERT_EQ(got.size(), kCount);
    // Every key arrives once and in order, 1 to 20000.
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(got[i], i + 1);
}

TEST(KeyQueue, WakeEndsAWaitWithoutAKey) {
    KeyQueue q;
    std::atomic<bool> returned{false};
    std::thread waker([&] {
        // Keeps waking until wait() returns, so the wake cannot be lost before the reader starts
        // waiting.
        while (!returned) {
            q.wake();
            std::this_thread::sleep_for(1ms);
        }
    });
    bool got = q.wait(60s);
    returned = true;
    waker.join();
    // A wake with no entry and no break ends the wait with false; a zero timeout on an empty queue
    // also gives false.
    EXPECT_FALSE(got);
    EXPECT_FALSE(q.wait(0ms));
}

TEST(MessageButtons, AnswersOfButtonsAndEsc) {
    struct Case { MessageButtons set; int index; MessageAnswer answer; };
    const Case cases[] = {
        {MessageButtons::ok, 1, MessageAnswer::ok},
        {MessageButtons::ok_cancel, 2, MessageAnswer::cancel},
        {MessageButtons::yes_no, 2, MessageAnswer::no},
        {MessageButtons::yes_no_cancel, 3, MessageAnswer::cancel},
        {MessageButtons::abort_retry_ignore, 2, MessageAnswer::retry},
        {MessageButtons::yes_no, 3, MessageAnswer{0}},
    };
    // The last case asks for a third button of a two-button set, which answers 0.
    for (const auto& c : cases)
        EXPECT_EQ(message_button_answer(c.set, c.index), c.answer) << static_cast<int>(c.set) << "/" << c.index;
    // Sets without a cancel button, such as yes_no and abort_retry_ignore, answer 0 for Esc.
    EXPECT_EQ(message_cancel_answer(MessageButtons::ok), MessageAnswer::ok);
    EXPECT_EQ(message_cancel_answer(MessageButtons::retry_cancel), MessageAnswer::cancel);
    EXPECT_EQ(message_cancel_answer(MessageButtons::yes_no), MessageAnswer{0});
    EXPECT_EQ(message_cancel_answer(MessageButtons::abort_retry_ignore), MessageAnswer{0});
}

}  // namespace
}  // namespace tarvo
