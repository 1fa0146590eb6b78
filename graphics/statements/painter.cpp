#include "graphics/statements/painter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/screen/text_screen.h"

namespace tarvo::graphics {

Painter::Painter(TextScreen& screen, const GraphicsState& state)
    : screen_(screen), canvas_(screen.canvas()), t_(state.transform) {}

Painter::~Painter() {
    if (drawn_) screen_.refresh();
}

void Painter::pixel(int x, int y, const Ink& ink) {
    if (x < 0 || y < 0 || x >= canvas_->width() || y >= canvas_->height()) return;
    canvas_->set_pixel(x, y, ink);
    drawn_ = true;
}

void Painter::plot(int x, int y, int colour) {
    Ink ink = canvas_->ink(colour);
    if (!t_.on) return pixel(x, y, ink);
    double px = double(x) * t_.xnum / t_.xden, py = double(y) * t_.ynum / t_.yden;
    if (t_.angle1 || t_.angle2) {
        // Rotation about the target point: the first angle turns the x axis,
        // the second the y axis (equal angles: a plain rotation).
        const double a = t_.angle1 * 0.017453292, b = t_.angle2 * 0.017453292;
        double rx = px * std::cos(a) - py * std::sin(b), ry = px * std::sin(a) + py * std::cos(b);
        px = rx, py = ry;
    }
    int mx = t_.x + int(std::lround(px)), my = t_.y + int(std::lround(py));
    if (mx < 0 || my < 0 || mx >= canvas_->width() || my >= canvas_->height()) return;
    int bw = std::max(1, (t_.xnum * 10 / t_.xden + 9) / 10), bh = std::max(1, (t_.ynum * 10 / t_.yden + 9) / 10);
    for (int j = 0; j < bh; ++j)
        for (int i = 0; i < bw; ++i) pixel(mx + i, my + j, ink);
}

void Painter::fill(int x, int y, int width, int height, const Ink& ink) {
    PixelRect r = canvas_->clip({x, y, x + width, y + height});
    if (r.empty()) return;
    canvas_->fill(r, ink);
    drawn_ = true;
}

void Painter::line(int x1, int y1, int x2, int y2, int colour) {
    int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1, dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    for (int x = x1, y = y1;;) {
        plot(x, y, colour);
        if (x == x2 && y == y2) break;
        int e2 = 2 * err;
        if (e2 >= dy) err += dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
    }
}

void ellipse_quadrant(int rx, int ry, const std::function<void(int, int)>& point) {
    if (rx <= 0 || ry <= 0) {
        for (int x = 0; x <= std::max(rx, 0); ++x) point(x, 0);
        for (int y = 0; y <= std::max(ry, 0); ++y) point(0, y);
        return;
    }
    const long long a2 = (long long)rx * rx, b2 = (long long)ry * ry;
    long long x = 0, y = ry;
    // Region 1: the slope is flatter than -1; x steps, y sometimes (all terms times 4).
    long long d = 4 * b2 - 4 * a2 * ry + a2;
    while (b2 * x < a2 * y) {
        point(int(x), int(y));
        ++x;
        if (d < 0) {
            d += 4 * (2 * b2 * x + b2);
        } else {
            --y;
            d += 4 * (2 * b2 * x - 2 * a2 * y + b2);
        }
    }
    // Region 2: y steps, x sometimes.
    d = b2 * (2 * x + 1) * (2 * x + 1) + 4 * a2 * (y - 1) * (y - 1) - 4 * a2 * b2;
    while (y >= 0) {
        point(int(x), int(y));
        --y;
        if (d > 0) {
            d += 4 * (a2 - 2 * a2 * y);
        } else {
            ++x;
            d += 4 * (2 * b2 * x - 2 * a2 * y + a2);
        }
    }
}

void Painter::ellipse(int cx, int cy, int rx, int ry, int colour, int mask) {
    if (rx < 0 || ry < 0) return;
    ellipse_quadrant(rx, ry, [&](int x, int y) {
        if (mask & 1) plot(cx + x, cy - y, colour);
        if (mask & 2) plot(cx - x, cy - y, colour);
        if (mask & 4) plot(cx - x, cy + y, colour);
        if (mask & 8) plot(cx + x, cy + y, colour);
    });
}

void Painter::arc(int cx, int cy, int x2, int y2, int degrees, int colour) {
    if (degrees == 0) return;
    const double dx = x2 - cx, dy = cy - y2;  // y upwards for the angle
    const double radius = std::sqrt(dx * dx + dy * dy);
    if (radius < 0.5) return plot(cx, cy, colour);
    const double start = dy == 0 ? (dx >= 0 ? 0.0 : 3.14159265358979) : std::atan2(dy, dx);
    const double end = start - degrees * 0.017453292;
    // One step is less than a pixel along the circle.
    const int steps = std::max(8, int(std::ceil(std::abs(end - start) * radius * 1.5)));
    int last_x = x2 + 1, last_y = y2 + 1;
    for (int i = 0; i <= steps; ++i) {
        double a = start + (end - start) * i / steps;
        int x = cx + int(std::lround(radius * std::cos(a))), y = cy - int(std::lround(radius * std::sin(a)));
        if (x != last_x || y != last_y) plot(x, y, colour);
        last_x = x, last_y = y;
    }
}

void Painter::picture(const Picture& p, int x, int y, int sx, int sy, int width, int height, int transparent) {
    Rgb skip{};
    bool skipping = transparent >= 0 && transparent < int(canvas_->palette().size());
    if (skipping) skip = canvas_->palette()[std::size_t(transparent)];
    // Only the part that lies inside the picture is walked, however large the area asked for.
    const int j0 = std::max(0, -sy), j1 = int(std::min<long>(height, long(p.height) - sy));
    const int i0 = std::max(0, -sx), i1 = int(std::min<long>(width, long(p.width) - sx));
    for (int j = j0; j < j1; ++j) {
        int py = sy + j;
        for (int i = i0; i < i1; ++i) {
            int px = sx + i;
            const Rgb& c = p.at(px, py);
            if (skipping && c == skip) continue;
            pixel(x + i, y + j, canvas_->ink(c));
        }
    }
}

int Painter::colour_at(int x, int y) const {
    if (x < 0 || y < 0 || x >= canvas_->width() || y >= canvas_->height()) return -1;
    return canvas_->index_at(x, y);
}

}  // namespace tarvo::graphics
