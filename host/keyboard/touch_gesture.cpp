/*
 * Tracks one touch from press to release. Every move goes into the ring, and the first move that
 * travels past a threshold from the press fixes the swipe's travel and duration in the result.
 */
#include "host/keyboard/touch_gesture.h"

#include <cstdlib>

namespace tarvo::keyboard {

void TouchGesture::press(TouchPoint p) {
    active_ = true;
    result_ = {};
    result_.start = p;
    count_ = 0;
}

void TouchGesture::move(TouchPoint p) {
    if (!active_) return;
    ring_[std::size_t(count_ % kRing)] = p;
    ++count_;
    // Only the first crossing is kept; later moves still fill the ring but leave the swipe data
    // alone.
    if (result_.swipe) return;
    int dx = p.x10 - result_.start.x10, dy = p.y10 - result_.start.y10;
    if (std::abs(dx) > kHorizontalSwipe || std::abs(dy) > kVerticalSwipe) {
        result_.swipe = true;
        result_.dx10 = dx, result_.dy10 = dy;
        result_.swipe_ms = p.ms - result_.start.ms;
    }
}

TouchResult TouchGesture::release() {
    active_ = false;
    return result_;
}

}  // namespace tarvo::keyboard
