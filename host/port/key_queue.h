#pragma once
// The KeyQueue: a ring of 128 key entries between one writer thread (the
// window or the headless feeder) and one reader (the RuntimeThread). Entries
// are stored before the write counter moves, so the reader never sees a slot
// half-written. The reader can block on it without using the processor: a
// condition variable wakes it on every push, on wake() and on a break.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tarvo {

class KeyQueue {
public:
    static constexpr unsigned kSlots = 128;
    // Low 16 bits of an entry: the key code; bits 24-31 may carry a flag.
    static constexpr std::uint32_t kRawCharacter = 0xE1000000u;  // decimal Alt-entry: bypasses translation
    static constexpr int kBreakKey = 3;

    // Writer. Stores an entry and wakes the reader. An entry whose key code
    // is 0 is never stored; a key arriving at a full queue is dropped
    // (returns false). Full means 127 entries: one slot always stays free.
    bool push(std::uint32_t entry);
    // Writer: Ctrl+C from the keyboard. Not queued; the reader sees code 3 first.
    void raise_break();

    // Reader: the next entry without removing it, 0 when none. A pending
    // break is returned as 3 and empties the queue (typed-ahead keys die with it).
    std::uint32_t peek();
    // Reader: removes and returns the next entry, 0 when none; a pending break first (as 3).
    std::uint32_t take();
    // Reader: drops every waiting entry.
    void clear();
    // Reader: waits until an entry or a break is there, wake() is called, or
    // `timeout` passes. Returns true when something can be taken.
    bool wait(std::chrono::milliseconds timeout);
    // Number of waiting entries (either thread; a snapshot).
    unsigned size() const;

    // Any thread: makes a pending wait() return (heartbeat, request to stop).
    void wake();

private:
    bool has_entry() const;
    void notify();

    std::array<std::uint32_t, kSlots> slots_{};
    std::atomic<unsigned> write_{0};  // advanced only by the writer
    std::atomic<unsigned> read_{0};   // advanced only by the reader
    std::atomic<bool> break_{false};
    std::atomic<unsigned> wakes_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
};

}  // namespace tarvo
