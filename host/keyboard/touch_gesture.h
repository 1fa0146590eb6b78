#pragma once
// A touch gesture: the press records where and when, moves go into a ring of
// the last 20 positions, a travel of more than 510 tenths of a pixel across
// or 500 down marks a swipe (with its duration), and the release hands the
// start point to the runtime as the mouse position.
#include <array>
#include <cstdint>

namespace tarvo::keyboard {

struct TouchPoint {
    int x10 = 0, y10 = 0;
    std::uint32_t ms = 0;
};

struct TouchResult {
    TouchPoint start;
    bool swipe = false;
    int dx10 = 0, dy10 = 0;     // travel at the moment the swipe was recognised
    std::uint32_t swipe_ms = 0;  // how long the swipe took
};

class TouchGesture {
public:
    static constexpr int kHorizontalSwipe = 510, kVerticalSwipe = 500, kRing = 20;

    void press(TouchPoint p);
    void move(TouchPoint p);
    TouchResult release();
    bool active() const { return active_; }
    // The last recorded positions, oldest first (at most 20).
    int recorded() const { return count_ < kRing ? count_ : kRing; }

private:
    bool active_ = false;
    TouchResult result_;
    std::array<TouchPoint, kRing> ring_{};
    int count_ = 0;
};

}  // namespace tarvo::keyboard
