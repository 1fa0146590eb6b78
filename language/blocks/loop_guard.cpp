#include "language/blocks/loop_guard.h"

#include "host/messages/tarvo_error.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"

namespace tarvo::blocks {

// "Přerušeno klávesou Esc" in KOI8-CS.
const char* const kInterruptedByEsc = "P\xD2" "eru\xD3" "eno kl\xC1" "vesou Esc";

void LoopGuard::operator()() {
    ++passes_;
    if (deadline_ && passes_ % kClockInterval == 0 && Clock::now() >= *deadline_)
        throw TarvoError(kTimeLimitError, "time limit");
    if (host_ && passes_ >= kPassesBeforeKeys && passes_ % kKeyInterval == 0) {
        constexpr int kEsc = 27;
        // A key other than Esc is left for the procedure where the host can look without taking.
        int next = host_->query(HostQuery::peek_entry);
        if (next != 0 && (next & 0xFF) != kEsc) return;
        if (host_->poll_key() == kEsc) throw TarvoError(0, kInterruptedByEsc);
    }
}

LoopGuard loop_guard_for(interp::Interpreter& interpreter) {
    return LoopGuard(interpreter.session().host, interpreter.time_limit_deadline());
}

}  // namespace tarvo::blocks
