/*
 * Decides what a close request does: a tool's own close key, or a question that a repeated request
 * skips.
 */
#include "host/window/close_rules.h"

namespace tarvo::window {

CloseAction CloseRules::request(int active_tool) {
    switch (close_key_of_tool(active_tool)) {
    case kEscapeKey: return CloseAction::send_escape;
    case kCloseKey: return CloseAction::send_close_key;
    default: break;
    }
    // A request while one is pending closes at once. Only answering "stay" clears the flag.
    if (pending_) return CloseAction::close_now;
    pending_ = true;
    return CloseAction::ask;
}

void CloseRules::answered(bool close) {
    if (!close) pending_ = false;
}

}  // namespace tarvo::window
