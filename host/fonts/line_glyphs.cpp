#include "host/fonts/line_glyphs.h"

#include <algorithm>
#include <cstring>

namespace tarvo {

namespace {

struct Mask {
    int w, h;
    uint8_t* p;
    void fill(int x0, int y0, int x1, int y1) {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w), y1 = std::min(y1, h);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) p[y * w + x] = 1;
    }
};

bool shade_pixel(int shade, int x, int y) {
    switch (shade) {
        case kLightShade: return x % 2 == 0 && y % 2 == 0;
        case kMediumShade: return (x + y) % 2 == 0;
        case kDarkShade: return !(x % 2 == 1 && y % 2 == 1);
        default: return true;
    }
}

}  // namespace

void draw_line_glyph(const LineCharacter& c, int width, int height, uint8_t* mask) {
    std::memset(mask, 0, size_t(width) * height);
    Mask m{width, height, mask};
    if (c.is_block()) {
        int x0 = c.x0 * width / 8, x1 = c.x1 * width / 8, y0 = c.y0 * height / 8, y1 = c.y1 * height / 8;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (shade_pixel(c.shade, x, y)) mask[y * width + x] = 1;
        return;
    }
    const int t = std::max(1, width / 10);   // line thickness
    const int gap = std::max(1, width / 8);  // centre to each line of a double line
    const int cx = (width - t) / 2, cy = (height - t) / 2;
    // a cell too small for two lines and a gap draws double lines single
    const bool double_v = cx - gap >= 1 && cx + gap + t <= width - 1;
    const bool double_h = cy - gap >= 1 && cy + gap + t <= height - 1;
    auto fit = [](uint8_t weight, bool room) { return weight == kDoubleArm && !room ? uint8_t(kSingleArm) : weight; };
    const uint8_t up = fit(c.up, double_v), down = fit(c.down, double_v);
    const uint8_t left = fit(c.left, double_h), right = fit(c.right, double_h);

    // How far a line of an arm reaches towards the far side: to the nearer
    // line of a double arm across it, to the centre, or to the farther line
    // (the outside of a double corner).
    enum Reach { kInner, kCentre, kOuter };
    auto double_line = [](uint8_t blocker, uint8_t opposite, uint8_t other) {
        if (blocker == kDoubleArm) return kInner;
        if (blocker || opposite) return kCentre;
        return other == kDoubleArm ? kOuter : kCentre;
    };
    auto single_line = [](uint8_t opposite, uint8_t across1, uint8_t across2) {
        if (opposite) return kCentre;
        if (across1 == kDoubleArm && across2 == kDoubleArm) return kInner;
        if (across1 == kDoubleArm || across2 == kDoubleArm) return kOuter;
        return kCentre;
    };
    // Extent [from, to) along an axis of `size` with centre `mid`, for an arm
    // coming from the low edge (left/top) or the high edge.
    auto extent = [&](bool from_low, Reach reach, int mid, int size, int& from, int& to) {
        const int lo = mid - gap, hi = mid + gap;
        if (from_low) {
            from = 0;
            to = (reach == kInner ? lo : reach == kCentre ? mid : hi) + t;
        } else {
            from = reach == kInner ? hi : reach == kCentre ? mid : lo;
            to = size;
        }
    };
    auto horizontal_arm = [&](uint8_t weight, bool from_left, uint8_t opposite) {
        if (!weight) return;
        int x0, x1;
        if (weight == kDoubleArm) {
            extent(from_left, double_line(up, opposite, down), cx, width, x0, x1);
            m.fill(x0, cy - gap, x1, cy - gap + t);
            extent(from_left, double_line(down, opposite, up), cx, width, x0, x1);
            m.fill(x0, cy + gap, x1, cy + gap + t);
        } else {
            extent(from_left, single_line(opposite, up, down), cx, width, x0, x1);
            m.fill(x0, cy, x1, cy + (weight == kHeavyArm ? 2 * t : t));
        }
    };
    auto vertical_arm = [&](uint8_t weight, bool from_top, uint8_t opposite) {
        if (!weight) return;
        int y0, y1;
        if (weight == kDoubleArm) {
            extent(from_top, double_line(left, opposite, right), cy, height, y0, y1);
            m.fill(cx - gap, y0, cx - gap + t, y1);
            extent(from_top, double_line(right, opposite, left), cy, height, y0, y1);
            m.fill(cx + gap, y0, cx + gap + t, y1);
        } else {
            extent(from_top, single_line(opposite, left, right), cy, height, y0, y1);
            m.fill(cx, y0, cx + (weight == kHeavyArm ? 2 * t : t), y1);
        }
    };
    horizontal_arm(left, true, right);
    horizontal_arm(right, false, left);
    vertical_arm(up, true, down);
    vertical_arm(down, false, up);
}

}  // namespace tarvo
