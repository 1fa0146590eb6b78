#pragma once
// The visible part of a canvas larger than the window: which scroll bars
// show, their ranges (the hidden part of the canvas) and the offsets.
namespace tarvo::window {

class ScrollState {
public:
    static constexpr int kBarWidth = 14;

    // The canvas and the area available for it (bars come out of that area).
    void resize(int canvas_width, int canvas_height, int area_width, int area_height);

    int canvas_width() const { return canvas_w_; }
    int canvas_height() const { return canvas_h_; }
    bool horizontal_bar() const { return h_bar_; }
    bool vertical_bar() const { return v_bar_; }
    int max_x() const { return max_x_; }
    int max_y() const { return max_y_; }
    int x() const { return x_; }
    int y() const { return y_; }
    // The canvas pixels in view (area minus the bars).
    int view_width() const { return view_w_; }
    int view_height() const { return view_h_; }

    // Scroll-bar steps: a line is one pixel, a page the view in whole cells minus one cell.
    void line(int bar, int direction);
    void page(int bar, int direction, int cell_size);
    void drag(int bar, int position);
    // Scrolls so that the cell at (x, y) of that size and one further cell are in view.
    void show_cell(int x, int y, int cell_width, int cell_height);

private:
    void set(int bar, int value);
    int canvas_w_ = 0, canvas_h_ = 0;
    int view_w_ = 0, view_h_ = 0;
    int max_x_ = 0, max_y_ = 0, x_ = 0, y_ = 0;
    bool h_bar_ = false, v_bar_ = false;
};

}  // namespace tarvo::window
