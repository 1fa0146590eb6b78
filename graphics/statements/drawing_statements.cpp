// The drawing statements: #origin, #linetrans, #gray, #wpixl, #rpixl, #cls,
// #line, #ellipse, #frame, #arc, #dot, #button, #draw.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "graphics/statements/painter.h"
#include "graphics/statements/statement_support.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "host/screen/attribute.h"
#include "host/screen/text_screen.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::graphics {
namespace {

using interp::Interpreter;
using interp::Statement;

enum Code {
    kWpixl = 3, kCls = 5, kOrigin = 7, kLine = 8, kEllipse = 10, kFrame = 11, kArc = 12, kGray = 13, kButton = 14,
    kDot = 15, kLinetrans = 20, kRpixl = 26, kDraw = 40,
};

void on(int code, interp::Executor fn) { interp::register_executor(vocabulary::kGraphics, code, std::move(fn)); }

// Positions and sizes far beyond any screen, and repetitions that would keep
// the statement drawing for minutes, are refused (213) instead of run.
constexpr int kMostCoordinate = 32767, kMostRepeats = 4096;
constexpr long long kMostPlots = 16LL << 20;

void coordinates(const Arguments& a, std::initializer_list<std::size_t> which) {
    for (std::size_t i : which)
        if (i < a.size() && std::abs(static_cast<long long>(a[i])) > kMostCoordinate)
            throw TarvoError(kErrArguments, std::to_string(a[i]));
}

// A repetition count (thickness, count, number of blocks): 0 to 4096.
int repeats(int value) {
    if (value < 0 || value > kMostRepeats) throw TarvoError(kErrArguments, std::to_string(value));
    return value;
}

// `thickness` lines side by side (stacked in y for a flat line, else in x),
// the group `count` times shifted by (dx, dy).
void thick_line(Painter& p, int x1, int y1, int x2, int y2, int colour, int thickness, int dx, int dy, int count) {
    const bool flat = std::abs(x2 - x1) > std::abs(y2 - y1);  // more horizontal than vertical
    for (int c = 0; c < std::max(count, 1); ++c)
        for (int t = 0; t < std::max(thickness, 1); ++t) {
            int ox = c * dx + (flat ? 0 : t), oy = c * dy + (flat ? t : 0);
            p.line(x1 + ox, y1 + oy, x2 + ox, y2 + oy, colour);
        }
}

// A rectangle whose corners are quarter ellipses of `radius` (2 or more).
void frame(Painter& p, int x1, int y1, int x2, int y2, int colour, int radius) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    int r = radius >= 2 ? std::min({radius, (x2 - x1) / 2, (y2 - y1) / 2}) : 0;
    p.line(x1 + r, y1, x2 - r, y1, colour);
    p.line(x1 + r, y2, x2 - r, y2, colour);
    p.line(x1, y1 + r, x1, y2 - r, colour);
    p.line(x2, y1 + r, x2, y2 - r, colour);
    if (r < 2) return;
    p.ellipse(x2 - r, y1 + r, r, r, colour, 1);
    p.ellipse(x1 + r, y1 + r, r, r, colour, 2);
    p.ellipse(x1 + r, y2 - r, r, r, colour, 4);
    p.ellipse(x2 - r, y2 - r, r, r, colour, 8);
}

// The colour of `#cls`: with bit 0x8000 the entry (from 1, as in an
// attribute) of the extended colour list, whose background colour fills (an
// entry not in the list: the default attribute's background); else the
// common rule of colour arguments.
Ink cls_ink(TextScreen& screen, Canvas& canvas, int value) {
    if (value >= 0 && (value & 0x8000)) {
        const int entry = value & 0x7FFF;
        auto& extended = screen.extended_colours();
        if (entry >= 1 && entry <= int(extended.size())) return canvas.ink(extended[std::size_t(entry - 1)].background);
        return canvas.ink(background_index(kDefaultAttribute));
    }
    return canvas.ink(colour_argument(value));
}

}  // namespace

void register_drawing_statements() {
    on(kOrigin, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 2, 2, true);
        int top = 0;
        if (TextScreen* screen = in.session().screen) top = screen->current_window().rect.top / 10;
        s.origin_x = a[0];
        s.origin_y = a.moved[1] ? a[1] : a[1] + top;  // a moved origin is already measured on the screen
    });
    on(kLinetrans, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 6, 8);
        coordinates(a, {0, 1, 2, 3, 4, 5});
        TextScreen& screen = graphic_screen(in);
        if (a[3] == 0 || a[5] == 0 || a[0] < 0 || a[1] < 0 || a[0] >= screen.width() || a[1] >= screen.height())
            throw TarvoError(kErrArguments, std::string(st.args));
        Transform t;
        if (!(a[0] == 0 && a[1] == 0 && a[2] == a[3] && a[4] == a[5])) {
            t.on = true;
            t.x = a[0], t.y = a[1], t.xnum = a[2], t.xden = a[3], t.ynum = a[4], t.yden = a[5];
            t.angle1 = a.get(6, 0), t.angle2 = a.get(7, 0);
        }
        s.transform = t;
    });
    // #gray density, pattern: later drawing in a colour keeps only `density`
    // pixels of every 4 x 4 in the pattern; with one argument both settings go back to 0 (solid).
    on(kGray, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 1, 2);
        if (a.size() == 1) {
            s.gray[0] = s.gray[1] = 0;
            return;
        }
        if (a[0] < 0 || a[0] > kGreyDensities || a[1] < 0 || a[1] >= kGreyPatterns)
            throw TarvoError(kErrArguments, std::string(st.args));
        s.gray[0] = a[0], s.gray[1] = a[1];
    });
    on(kWpixl, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 3, 9);
        Painter p(graphic_screen(in), s);
        coordinates(a, {0, 1, 3, 4, 5, 7});
        const int x = a[0] + s.origin_x, y = a[1] + s.origin_y, colour = colour_argument(a[2]);
        const int w = a.get(3, 1), h = a.get(4, 1), dx = a.get(5, 1), nx = repeats(a.get(6, 1)), dy = a.get(7, 1),
                  ny = repeats(a.get(8, 1));
        const Ink ink = p.canvas().ink(colour);
        if (s.transform.on && (long long)std::max(w, 0) * std::max(h, 0) * nx * ny > kMostPlots)
            throw TarvoError(kErrArguments, std::string(st.args));
        for (int row = 0; row < ny; ++row)
            for (int column = 0; column < nx; ++column) {
                const int bx = x + column * dx, by = y + row * dy;
                if (!s.transform.on) {  // a block is a box clipped to the canvas
                    if (w > 0 && h > 0) p.fill(bx, by, w, h, ink);
                    continue;
                }
                for (int j = 0; j < h; ++j)
                    for (int i = 0; i < w; ++i) p.plot(bx + i, by + j, colour);
            }
    });
    on(kRpixl, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 2, 2);
        Painter p(graphic_screen(in), s);
        in.variables().set_system_number("$exstat", p.colour_at(a[0] + s.origin_x, a[1] + s.origin_y));
    });
    on(kCls, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 5, 5);
        coordinates(a, {0, 1, 2, 3});
        TextScreen& screen = graphic_screen(in);
        Painter p(screen, s);
        int x = a[0] + s.origin_x, y = a[1] + s.origin_y, w = a[2], h = a[3];
        const Transform& t = s.transform;
        if (t.on) {  // the box is scaled like the drawing
            x = t.x + x * t.xnum / t.xden, y = t.y + y * t.ynum / t.yden;
            w = w * t.xnum / t.xden, h = h * t.ynum / t.yden;
        }
        p.fill(x, y, w, h, cls_ink(screen, p.canvas(), a[4]));
    });
    on(kLine, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 5, 9);
        coordinates(a, {0, 1, 2, 3, 6, 7});
        if (repeats(a.get(5, 1)) * repeats(a.get(8, 1)) > kMostRepeats) throw TarvoError(kErrArguments, std::string(st.args));
        Painter p(graphic_screen(in), s);
        thick_line(p, a[0] + s.origin_x, a[1] + s.origin_y, a[2] + s.origin_x, a[3] + s.origin_y, colour_argument(a[4]),
                   a.get(5, 1), a.get(6, 1), a.get(7, 1), a.get(8, 1));
    });
    on(kEllipse, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 5, 9);
        coordinates(a, {0, 1, 2, 3, 6, 7});
        if (repeats(a.get(5, 1)) * repeats(a.get(8, 1)) > kMostRepeats) throw TarvoError(kErrArguments, std::string(st.args));
        Painter p(graphic_screen(in), s);
        const int cx = a[0] + s.origin_x, cy = a[1] + s.origin_y, colour = colour_argument(a[4]);
        int rx = a[2], ry = a[3];
        for (int c = 0; c < std::max(a.get(8, 1), 1); ++c) {
            for (int t = 0; t < std::max(a.get(5, 1), 1); ++t) p.ellipse(cx, cy, rx - t, ry - t, colour);
            rx -= a.get(7, 1), ry -= a.get(6, 1);
        }
    });
    on(kFrame, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 5, 10);
        coordinates(a, {0, 1, 2, 3, 5, 7, 8});
        if (repeats(a.get(6, 1)) * repeats(a.get(9, 1)) > kMostRepeats) throw TarvoError(kErrArguments, std::string(st.args));
        Painter p(graphic_screen(in), s);
        const int x1 = a[0] + s.origin_x, y1 = a[1] + s.origin_y, x2 = a[2] + s.origin_x, y2 = a[3] + s.origin_y;
        const int colour = colour_argument(a[4]), radius = a.get(5, 0), thickness = std::max(a.get(6, 1), 1);
        const int dx = a.get(7, 1), dy = a.get(8, 1), count = std::max(a.get(9, 1), 1);
        const int left = std::min(x1, x2), right = std::max(x1, x2), top = std::min(y1, y2), bottom = std::max(y1, y2);
        for (int c = 0; c < count; ++c)
            for (int t = 0; t < thickness; ++t)
                frame(p, left + c * dx + t, top + c * dy + t, right + c * dx - t, bottom + c * dy - t, colour,
                      radius >= 2 ? std::max(radius - t, 0) : radius);
    });
    on(kArc, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 7, 7);
        coordinates(a, {0, 1, 2, 3});
        const int cx = a[0] + s.origin_x, cy = a[1] + s.origin_y, x2 = a[2] + s.origin_x, y2 = a[3] + s.origin_y;
        // The seventh number: how many arcs side by side, each one pixel nearer the centre.
        const int arcs = std::max(repeats(a[6]), 1);
        const double radius = std::hypot(double(x2 - cx), double(y2 - cy));
        if (arcs * 6 * (radius + 1) > double(kMostPlots)) throw TarvoError(kErrArguments, std::string(st.args));
        Painter p(graphic_screen(in), s);
        p.arc(cx, cy, x2, y2, a[4], colour_argument(a[5]), arcs);
    });
    on(kDot, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 4, 5);
        Painter p(graphic_screen(in), s);
        const int threshold = a.get(4, 15);
        Canvas& c = p.canvas();
        const Ink white = c.ink(15), black = c.ink(0);
        long sum = 0;
        // Pixels beyond the canvas add nothing: only the canvas part is walked.
        const long x0 = std::max(0L, long(a[0])), x1 = std::min(long(c.width()), long(a[0]) + a[2]);
        const long y0 = std::max(0L, long(a[1])), y1 = std::min(long(c.height()), long(a[1]) + a[3]);
        for (int x = int(x0); x < x1; ++x)
            for (int y = int(y0); y < y1; ++y) {
                int colour = p.colour_at(x, y);
                sum += colour;
                if (sum > threshold) {
                    p.pixel(x, y, white);
                    sum = threshold == 15 ? sum - threshold : 0;
                } else {
                    p.pixel(x, y, black);
                }
            }
    });
    // #button x, y, width, height [, pressed 0, face colour 7]: a raised box
    // (light upper and left edge, dark lower and right), sunken when pressed.
    on(kButton, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 4, 6);
        coordinates(a, {0, 1, 2, 3});
        Painter p(graphic_screen(in), s);
        const int x = a[0] + s.origin_x, y = a[1] + s.origin_y, w = a[2], h = a[3];
        if (w < 2 || h < 2) return;
        const bool pressed = a.get(4, 0) != 0;
        Canvas& c = p.canvas();
        p.fill(x, y, w, h, c.ink(colour_argument(a.get(5, 7))));
        const Ink light = c.ink(pressed ? 8 : 15), dark = c.ink(pressed ? 15 : 8);
        p.fill(x, y, w, 1, light), p.fill(x, y, 1, h, light);
        p.fill(x, y + h - 1, w, 1, dark), p.fill(x + w - 1, y, 1, h, dark);
    });
    // #draw kind, x, y, size, colour: a named screen element in a square of
    // `size` pixels: 1 arrow up, 2 arrow down, 3 arrow left, 4 arrow right,
    // 5 scroll-bar box, 6 check mark, 7 corner (upper left), 8 corner (lower right).
    on(kDraw, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 5, 5);
        coordinates(a, {1, 2, 3});
        Painter p(graphic_screen(in), s);
        const int kind = a[0], x = a[1] + s.origin_x, y = a[2] + s.origin_y, n = std::max(a[3], 2);
        const int colour = colour_argument(a[4]), half = n / 2;
        switch (kind) {
            case 1:
            case 2:
                for (int j = 0; j <= half; ++j) {
                    int row = kind == 1 ? y + j : y + half - j;
                    p.line(x + half - j, row, x + half + j, row, colour);
                }
                break;
            case 3:
            case 4:
                for (int i = 0; i <= half; ++i) {
                    int column = kind == 3 ? x + i : x + half - i;
                    p.line(column, y + half - i, column, y + half + i, colour);
                }
                break;
            case 5: p.fill(x, y, n, n, p.canvas().ink(colour)); break;
            case 6:
                p.line(x, y + half, x + half / 2, y + n - 1, colour);
                p.line(x + half / 2, y + n - 1, x + n - 1, y, colour);
                break;
            case 7: p.line(x, y, x + n - 1, y, colour), p.line(x, y, x, y + n - 1, colour); break;
            case 8:
                p.line(x, y + n - 1, x + n - 1, y + n - 1, colour), p.line(x + n - 1, y, x + n - 1, y + n - 1, colour);
                break;
            default: throw TarvoError(kErrArguments, std::to_string(kind));
        }
    });
}

}  // namespace tarvo::graphics
