#pragma once
// Drawing into the screen's canvas for the graphics statements: every point
// passes through the transform when it is on and each pixel is clipped to the
// canvas on its own. The changed area is shown when the painter goes.
#include <functional>
#include <memory>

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
    void fill(int x, int y, int width, int height, const Ink& ink);
    void line(int x1, int y1, int x2, int y2, int colour);
    // The quadrants of `mask` (1 upper right, 2 upper left, 4 lower left, 8
    // lower right) of the ellipse around (cx, cy), by the integer midpoint method.
    void ellipse(int cx, int cy, int rx, int ry, int colour, int mask = 15);
    // The arc around (cx, cy) from (x2, y2) through `degrees` (clockwise when positive).
    void arc(int cx, int cy, int x2, int y2, int degrees, int colour);
    // A picture's part (sx, sy, width, height) at (x, y); pixels of the palette
    // index `transparent` are left out (-1: none).
    void picture(const Picture& p, int x, int y, int sx, int sy, int width, int height, int transparent);
    int colour_at(int x, int y) const;

private:
    TextScreen& screen_;
    std::shared_ptr<Canvas> canvas_;
    Transform t_;
    bool drawn_ = false;
};

// The points of one quadrant (x >= 0, y >= 0) of the ellipse with the radii,
// from the end of the vertical axis to the end of the horizontal one.
void ellipse_quadrant(int rx, int ry, const std::function<void(int, int)>& point);

}  // namespace tarvo::graphics
