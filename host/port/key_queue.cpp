/*
 * Implements the ring with two free-running counters, positions being the counters modulo kSlots;
 * the writer moves write_ after storing a slot, the reader moves read_ after copying one. A break
 * is a separate flag checked before the ring, and wait() sleeps on the condition variable that
 * push(), raise_break() and wake() notify.
 */
#include "host/port/key_queue.h"

namespace tarvo {

bool KeyQueue::push(std::uint32_t entry) {
    if ((entry & 0xFFFFu) == 0) return false;
    unsigned w = write_.load(std::memory_order_relaxed);
    unsigned r = read_.load(std::memory_order_acquire);
    // Full when one more write would meet the reader: w = 127, r = 0 gives (127 + 1) % 128 = 0, so
    // 127 entries is the limit. The unsigned counters wrap at 2^32, a multiple of 128, so the
    // modulo stays continuous.
    if ((w + 1) % kSlots == r % kSlots) return false;
    slots_[w % kSlots] = entry;
    write_.store(w + 1, std::memory_order_release);
    notify();
    return true;
}

void KeyQueue::raise_break() {
    break_.store(true, std::memory_order_release);
    notify();
}

bool KeyQueue::has_entry() const {
    return read_.load(std::memory_order_relaxed) % kSlots != write_.load(std::memory_order_acquire) % kSlots;
}

std::uint32_t KeyQueue::peek() {
    if (break_.load(std::memory_order_acquire)) {
        // The break flag stays set here, so the following take() still returns 3.
        clear();
        return kBreakKey;
    }
    if (!has_entry()) return 0;
    return slots_[read_.load(std::memory_order_relaxed) % kSlots];
}

std::uint32_t KeyQueue::take() {
    if (break_.exchange(false, std::memory_order_acq_rel)) return kBreakKey;
    if (!has_entry()) return 0;
    unsigned r = read_.load(std::memory_order_relaxed);
    std::uint32_t entry = slots_[r % kSlots];
    read_.store(r + 1, std::memory_order_release);
    return entry;
}

void KeyQueue::clear() {
    read_.store(write_.load(std::memory_order_acquire), std::memory_order_release);
}

unsigned KeyQueue::size() const {
    unsigned w = write_.load(std::memory_order_acquire) % kSlots;
    unsigned r = read_.load(std::memory_order_acquire) % kSlots;
    // Adding kSlots keeps the difference positive: write at 5 and read at 120 gives (5 + 128 -
    // 120) % 128 = 13.
    return (w + kSlots - r) % kSlots;
}

bool KeyQueue::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    unsigned seen = wakes_.load(std::memory_order_acquire);
    cv_.wait_for(lock, timeout, [&] {
        return has_entry() || break_.load(std::memory_order_acquire) || wakes_.load(std::memory_order_acquire) != seen;
    });
    // A wake() alone ends the wait but reports false.
    return has_entry() || break_.load(std::memory_order_acquire);
}

void KeyQueue::wake() {
    wakes_.fetch_add(1, std::memory_order_acq_rel);
    notify();
}

void KeyQueue::notify() {
    // Taking the mutex orders this notification after a reader's predicate
    // check, so a wake-up cannot fall between its check and its sleep.
    { std::lock_guard lock(mutex_); }
    cv_.notify_all();
}

}  // namespace tarvo
