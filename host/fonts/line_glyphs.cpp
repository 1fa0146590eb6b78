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
    const int t = std::max(1, width / 10);            // line thickness
    const int gap = std::max(1, width / 8);           // half the distance of a double line
    const int cx = (width - t) / 2, cy = (height - t) / 2;
    // a cell too small for two lines and a gap draws double lines single
    const bool double_v = cx - gap >= 1 && cx + gap + t <= width - 1;
    const bool double_h = cy - gap >= 1 && cy + gap + t <= height - 1;
    auto fit = [](uint8_t weight, bool room) { return weight == kDoubleArm && !room ? uint8_t(kSingleArm) : weight; };
    const uint8_t up = fit(c.up, double_v), down = fit(c.down, double_v);
    const uint8_t left = fit(c.left, double_h), right = fit(c.right, double_h);
    const uint8_t vertical = std::max(up, down), horizontal = std::max(left, right);
    // vertical arms
    auto vertical_arm = [&](uint8_t weight, bool up) {
        if (!weight) return;
        int y0 = up ? 0 : cy - (horizontal == kDoubleArm ? gap : 0);
        int y1 = up ? cy + t + (horizontal == kDoubleArm ? gap : 0) : height;
        if (weight == kDoubleArm) {
            m.fill(cx - gap, y0, cx - gap + t, y1);
            m.fill(cx + gap, y0, cx + gap + t, y1);
        } else {
            m.fill(cx, y0, cx + (weight == kHeavyArm ? 2 * t : t), y1);
        }
    };
    auto horizontal_arm = [&](uint8_t weight, bool left) {
        if (!weight) return;
        int x0 = left ? 0 : cx - (vertical == kDoubleArm ? gap : 0);
        int x1 = left ? cx + t + (vertical == kDoubleArm ? gap : 0) : width;
        if (weight == kDoubleArm) {
            m.fill(x0, cy - gap, x1, cy - gap + t);
            m.fill(x0, cy + gap, x1, cy + gap + t);
        } else {
            m.fill(x0, cy, x1, cy + (weight == kHeavyArm ? 2 * t : t));
        }
    };
    vertical_arm(up, true);
    vertical_arm(down, false);
    horizontal_arm(left, true);
    horizontal_arm(right, false);
}

}  // namespace tarvo
