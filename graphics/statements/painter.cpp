#include "graphics/statements/painter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "host/screen/text_screen.h"

namespace tarvo::graphics {

Painter::Painter(TextScreen& screen, const GraphicsState& state)
    : screen_(screen), canvas_(screen.canvas()), t_(state.transform), grey_density_(state.gray[0]),
      grey_pattern_(state.gray[1]) {}

Painter::~Painter() {
    if (drawn_) screen_.refresh();
}

void Painter::pixel(int x, int y, const Ink& ink) {
    if (x < 0 || y < 0 || x >= canvas_->width() || y >= canvas_->height()) return;
    canvas_->set_pixel(x, y, ink);
    drawn_ = true;
}

bool grey_pixel(int density, int kind, int x, int y) {
    if (density <= 0 || density >= kGreyDensities) return true;
    // The rank of each pixel of a 4 x 4 cell: a pixel is drawn when its rank is below the density.
    static constexpr int kOrder[4] = {0, 2, 1, 3};  // the order lines of a cell fill in
    static constexpr int kDots[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const int cx = x & 3, cy = y & 3;
    int rank = kDots[cy][cx];
    if (kind == 1) rank = kOrder[cy] * 4 + kOrder[cx];
    if (kind == 2) rank = kOrder[cx] * 4 + kOrder[cy];
    if (kind == 3) rank = kOrder[(cx + cy) & 3] * 4 + kOrder[cy];
    return rank < density;
}

bool Painter::shaded_in(int x, int y) const { return grey_pixel(grey_density_, grey_pattern_, x, y); }

void Painter::plot(int x, int y, int colour) {
    Ink ink = canvas_->ink(colour);
    if (!t_.on) {
        if (shaded_in(x, y)) pixel(x, y, ink);
        return;
    }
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
        for (int i = 0; i < bw; ++i)
            if (shaded_in(mx + i, my + j)) pixel(mx + i, my + j, ink);
}

void Painter::fill(int x, int y, int width, int height, const Ink& ink) {
    PixelRect r = canvas_->clip({x, y, x + width, y + height});
    if (r.empty()) return;
    drawn_ = true;
    if (grey_density_ <= 0 || grey_density_ >= kGreyDensities) return canvas_->fill(r, ink);
    for (int py = r.top; py < r.bottom; ++py)
        for (int px = r.left; px < r.right; ++px)
            if (shaded_in(px, py)) canvas_->set_pixel(px, py, ink);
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

std::vector<std::pair<int, int>> circle_ring(int r) {
    std::vector<std::pair<int, int>> octant;  // from (r, 0) up to the diagonal
    for (int x = r, y = 0, err = 1 - r; x >= y;) {
        octant.push_back({x, y});
        ++y;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            --x;
            err += 2 * (y - x) + 1;
        }
    }
    // A diagonal point straight above its predecessor would make a corner of
    // three pixels with its mirror image: the line stays one pixel thin without it.
    if (octant.size() >= 2 && octant.back().first == octant.back().second &&
        octant[octant.size() - 2].first == octant.back().first)
        octant.pop_back();
    std::vector<std::pair<int, int>> ring;
    ring.reserve(octant.size() * 8);
    auto add = [&](int x, int y) {
        if (ring.empty() || ring.back() != std::pair{x, y}) ring.push_back({x, y});
    };
    // Octants alternate between running along the first octant and back along it.
    for (int o = 0; o < 8; ++o) {
        const bool forward = o % 2 == 0;
        for (std::size_t k = 0; k < octant.size(); ++k) {
            auto [a, b] = octant[forward ? k : octant.size() - 1 - k];
            switch (o) {
                case 0: add(a, b); break;
                case 1: add(b, a); break;
                case 2: add(-b, a); break;
                case 3: add(-a, b); break;
                case 4: add(-a, -b); break;
                case 5: add(-b, -a); break;
                case 6: add(b, -a); break;
                default: add(a, -b); break;
            }
        }
    }
    while (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
    return ring;
}

void Painter::arc(int cx, int cy, int x2, int y2, int degrees, int colour, int arcs) {
    if (degrees == 0) return;
    constexpr double kDegree = 0.017453292, kTurn = 6.283185307179586;
    const long long dx = x2 - cx, dy = cy - y2;  // y upwards for the angle
    const int radius = int(std::llround(std::sqrt(double(dx * dx + dy * dy))));
    // The start angle from the offsets (on the horizontal: 0 to the right, 180 to the left).
    const double start = dx == 0 && dy == 0 ? 0.0 : std::atan2(double(dy), double(dx));
    const double sweep = std::min(std::abs(double(degrees)) * kDegree, kTurn);
    const int step = degrees > 0 ? -1 : 1;  // a positive angle runs clockwise on the screen
    auto angle_of = [](std::pair<int, int> p) {
        double a = std::atan2(double(p.second), double(p.first));
        return a < 0 ? a + kTurn : a;
    };
    for (int k = 0; k < arcs && radius - k >= 0; ++k) {
        const std::vector<std::pair<int, int>> ring = circle_ring(radius - k);
        const int n = int(ring.size());
        // The ring's point nearest the start angle begins the arc.
        int at = 0;
        double nearest = kTurn;
        for (int i = 0; i < n; ++i) {
            double d = std::abs(std::remainder(angle_of(ring[std::size_t(i)]) - start, kTurn));
            if (d < nearest) nearest = d, at = i;
        }
        plot(cx + ring[std::size_t(at)].first, cy - ring[std::size_t(at)].second, colour);
        // Along the ring until the next point would lie farther past the end angle than this one before it.
        double swept = std::remainder(angle_of(ring[std::size_t(at)]) - start, kTurn) * step;
        for (int walked = 1; walked < n; ++walked) {
            const int next = (at + step + n) % n;
            double d = angle_of(ring[std::size_t(next)]) - angle_of(ring[std::size_t(at)]);
            d = step > 0 ? d : -d;
            if (d < 0) d += kTurn;
            if (swept + d / 2 > sweep) break;
            swept += d, at = next;
            plot(cx + ring[std::size_t(at)].first, cy - ring[std::size_t(at)].second, colour);
        }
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
