/*
 * Runs caller-supplied functions on one background thread that is started by the constructor and
 * lives until destruction. All state is guarded by `mutex_` and signalled through `changed_`:
 * `start` stores the part and sets `busy_`, `loop` takes and runs it, then records any exception
 * and clears `busy_`, and `wait` or `wait_quietly` block until `busy_` is false. Each `start` must
 * be followed by a wait before the next `start`.
 */
#include "platform/system/paired_worker.h"

namespace tarvo::sys {

// `thread_` is the last declared member, so the mutex, condition variable and flags are already
// constructed when `loop` first runs.
PairedWorker::PairedWorker() : thread_([this] { loop(); }) {}

PairedWorker::~PairedWorker() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PairedWorker::start(std::function<void()> part) {
    {
        std::lock_guard lock(mutex_);
        part_ = std::move(part);
        error_ = nullptr;
        busy_ = true;
    }
    changed_.notify_all();
}

void PairedWorker::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    // `exchange` clears the stored exception, so a second `wait` without a new `start` returns
    // normally.
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void PairedWorker::wait_quietly() noexcept {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    error_ = nullptr;
}

void PairedWorker::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || ending_; });
        // `busy_` is tested before `ending_`, so a part started before destruction still runs to
        // its end before the thread returns.
        if (busy_) {
            std::function<void()> part = std::move(part_);
            // The part runs without the lock, so other threads can still take the mutex while it
            // works.
            lock.unlock();
            std::exception_ptr error;
            try {
                part();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            // This is assigned even when null, so a part that succeeds leaves no earlier error
            // behind.
            error_ = error;
            busy_ = false;
            changed_.notify_all();
            continue;
        }
        if (ending_) return;
    }
}

}  // namespace tarvo::sys
