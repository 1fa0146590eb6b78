/*
 * Blocks for the next queued key entry, calling the heartbeat between waits, until interrupted.
 */
#include "host/port/queued_key_input.h"

#include "host/port/end_of_run.h"

namespace tarvo {

std::uint32_t QueuedKeyInput::wait_entry() {
    for (;;) {
        if (interrupted_) throw EndOfRun(kExitNormal);
        if (std::uint32_t entry = queue_.take()) return entry;
        // The heartbeat runs only when wait returns false and no interrupt arrived meanwhile.
        if (!queue_.wait(kHeartbeat) && heartbeat_ && !interrupted_) heartbeat_();
    }
}

void QueuedKeyInput::interrupt() {
    interrupted_ = true;
    queue_.wake();
}

}  // namespace tarvo
