#pragma once
// The runtime's pause request. The Pause key sets it (the window thread's key
// feeder, or a key script that reaches its PAUSE); the interpreter looks at it
// before each statement and, while it is set, waits for a key, which is used
// up, then clears it. There is one keyboard per process, so the request is
// process-wide like the keyboard itself. Header only: the interpreter checks
// it without linking the keyboard module.
#include <atomic>

#include "host/port/host_port.h"

namespace tarvo::keyboard {

inline std::atomic<bool> pause_request_flag{false};

// Any thread: the Pause key was pressed.
inline void request_pause() { pause_request_flag.store(true, std::memory_order_relaxed); }
// One relaxed load: cheap enough for every statement.
inline bool pause_requested() { return pause_request_flag.load(std::memory_order_relaxed); }
inline void clear_pause_request() { pause_request_flag.store(false, std::memory_order_relaxed); }

// RuntimeThread: waits for the key that ends the pause (it is used up). The
// request is cleared however the wait ends, so an interrupted pause is not
// served twice.
inline void serve_pause_request(HostPort* host) {
    struct Clear {
        ~Clear() { clear_pause_request(); }
    } clear;
    if (host) host->wait_key("the end of a pause", false);
}

}  // namespace tarvo::keyboard
