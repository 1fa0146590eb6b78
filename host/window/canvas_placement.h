#pragma once
// Where the canvas goes in the window's area: drawn at the largest whole
// multiple that fits (so the bitmap font stays crisp at every size) and
// centred in what is left; a canvas larger than the area is drawn at its own
// size from the scroll offsets, and centred in the direction that has room.
namespace tarvo::window {

struct CanvasPlacement {
    int scale = 1;
    int x = 0, y = 0;  // the canvas's top left corner in the area (0 where it scrolls)
    int width = 0, height = 0;  // the drawn picture's pixels in the area

    // The canvas pixel under an area point (may lie outside the canvas).
    int canvas_x(int area_x, int scroll_x) const { return floor_div(area_x - x, scale) + scroll_x; }
    int canvas_y(int area_y, int scroll_y) const { return floor_div(area_y - y, scale) + scroll_y; }
    static int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
};

// `view_*`: the area for the canvas once the scroll bars are out of it.
CanvasPlacement place_canvas(int canvas_width, int canvas_height, int view_width, int view_height);

}  // namespace tarvo::window
