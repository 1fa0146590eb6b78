/*
 * Computes a whole-number scale and an offset that centre the canvas in the view, and clips the
 * drawn size to the view. A zero or negative canvas size returns the defaults.
 */
#include "host/window/canvas_placement.h"

#include <algorithm>

namespace tarvo::window {

CanvasPlacement place_canvas(int canvas_width, int canvas_height, int view_width, int view_height) {
    CanvasPlacement p;
    if (canvas_width <= 0 || canvas_height <= 0) return p;
    const bool fits = canvas_width <= view_width && canvas_height <= view_height;
    // A canvas 640×400 in a 1400×900 view gets scale min(2, 2) = 2 and offset (60, 50). A canvas
    // larger than the view in either direction stays at scale 1, with offset 0 in that direction.
    p.scale = fits ? std::max(1, std::min(view_width / canvas_width, view_height / canvas_height)) : 1;
    p.width = std::min(canvas_width * p.scale, view_width);
    p.height = std::min(canvas_height * p.scale, view_height);
    p.x = std::max(0, (view_width - canvas_width * p.scale) / 2);
    p.y = std::max(0, (view_height - canvas_height * p.scale) / 2);
    return p;
}

}  // namespace tarvo::window
