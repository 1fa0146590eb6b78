#pragma once
// The RuntimeThread's side of the KeyQueue for hosts with a window: a key
// wait that sleeps on the queue's condition variable, wakes for the 100 ms
// heartbeat, and ends the run when the host is interrupted (window closed).
#include "host/port/host_port.h"
#include "host/port/key_queue.h"

#include <atomic>
#include <chrono>
#include <functional>

namespace tarvo {

class QueuedKeyInput {
public:
    static constexpr std::chrono::milliseconds kHeartbeat{100};

    // The window thread pushes keys here.
    KeyQueue& queue() { return queue_; }

    // Called on the RuntimeThread at every heartbeat while it waits (timers, break checks).
    void set_heartbeat(std::function<void()> heartbeat) { heartbeat_ = std::move(heartbeat); }

    // RuntimeThread: the next queue entry; throws EndOfRun(0) once interrupted.
    std::uint32_t wait_entry();
    // RuntimeThread: the next entry if one waits, else 0.
    std::uint32_t poll_entry() { return queue_.take(); }

    // Any thread: makes waits end the run.
    void interrupt();
    bool interrupted() const { return interrupted_; }

private:
    KeyQueue queue_;
    std::function<void()> heartbeat_;
    std::atomic<bool> interrupted_{false};
};

}  // namespace tarvo
