#pragma once
// Drawing into the screen's canvas for the graphics statements: every point
// passes through the transform when it is on and each pixel is clipped to the
// canvas on its own. The changed area is shown when the painter goes. While
// the grey settings are on, what is drawn in a colour keeps only the pixels
// of the grey pattern; pictures and #dot are never shaded.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "graphics/statements/graphics_state.h"
#include "graphics/pictures/picture.h"
#include "host/screen/canvas.h"

namespace tarvo {
class TextScreen;
}

namespace tarvo::graphics {

// A colour argument: a negative value by its absolute value, else its low four bits.
inline int colour_argument(int value) { return value < 0 ? -value : value & 0x0F; }

class Painter {
public:
    Painter(TextScreen& screen, const GraphicsState& state);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    Canvas& canvas() { return *canvas_; }
    // One pixel of the canvas, clipped.
    void pixel(int x, int y, const Ink& ink);
    // A point of the drawing: through the transform, as a block of the scale's size.
    void plot(int x, int y, int colour);
    // A box in a colour (shaded by the grey settings).
    void fill(int x, int y, int width, int height, const Ink& ink);
    void line(int x1, int y1, int x2, int y2, int colour);
    // The quadrants of `mask` (1 upper right, 2 upper left, 4 lower left, 8
    // lower right) of the ellipse around (cx, cy), by the integer midpoint method.
    void ellipse(int cx, int cy, int rx, int ry, int colour, int mask = 15);
    // The arc around (cx, cy) that starts at (x2, y2) and runs through
    // `degrees` (clockwise on the screen when positive); `arcs` arcs side by
    // side, each one pixel nearer the centre.
    void arc(int cx, int cy, int x2, int y2, int degrees, int colour, int arcs = 1);
    // A picture's part (sx, sy, width, height) at (x, y); pixels of the palette
    // index `transparent` are left out (-1: none).
    void picture(const Picture& p, int x, int y, int sx, int sy, int width, int height, int transparent);
    int colour_at(int x, int y) const;

private:
    // Whether a pixel of a colour is drawn under the grey settings.
    bool shaded_in(int x, int y) const;

    TextScreen& screen_;
    std::shared_ptr<Canvas> canvas_;
    Transform t_;
    int grey_density_ = 0, grey_pattern_ = 0;
    bool drawn_ = false;
};

// The points of one quadrant (x >= 0, y >= 0) of the ellipse with the radii,
// from the end of the vertical axis to the end of the horizontal one.
void ellipse_quadrant(int rx, int ry, const std::function<void(int, int)>& point);

// The points of the circle of radius r around (0, 0), y upwards, each once and
// in order counter-clockwise from the point (r, 0): the first octant by the
// integer midpoint method, the other seven by symmetry.
std::vector<std::pair<int, int>> circle_ring(int r);

// The grey settings: `density` pixels of every 4 x 4 (1-15; 0 and 16 draw
// solid) in the pattern `kind` (0 dots, 1 horizontal lines, 2 vertical lines,
// 3 diagonal lines), fixed to the canvas so that neighbouring areas join.
bool grey_pixel(int density, int kind, int x, int y);
inline constexpr int kGreyDensities = 16, kGreyPatterns = 4;

}  // namespace tarvo::graphics
