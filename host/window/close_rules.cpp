#include "host/window/close_rules.h"

namespace tarvo::window {

CloseAction CloseRules::request(int active_tool) {
    if (active_tool == kToolTakingCloseAsEscape) return CloseAction::send_escape;
    if (pending_) return CloseAction::close_now;
    pending_ = true;
    return CloseAction::ask;
}

void CloseRules::answered(bool close) {
    if (!close) pending_ = false;
}

}  // namespace tarvo::window
