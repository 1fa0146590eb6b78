#pragma once
// Ends a run cleanly on SIGINT, SIGTERM or SIGHUP: the signals are blocked in
// every thread and one watcher thread waits for them, so the reaction runs as
// ordinary code (it may take locks, delete the station file) instead of in a
// signal handler.
#include <functional>
#include <thread>

namespace tarvo {

class SignalWatch {
public:
    // Blocks the signals in the calling thread; threads started afterwards
    // inherit that. Call before any other thread is started.
    static void block_signals();

    // Starts the watcher; `on_signal` runs on it, once, with the signal number.
    explicit SignalWatch(std::function<void(int)> on_signal);
    // Stops the watcher (after `on_signal` returned, if it ran).
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

private:
    std::thread thread_;
};

}  // namespace tarvo
