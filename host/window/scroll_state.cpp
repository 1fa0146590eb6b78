/*
 * Works out which scroll bars a canvas needs inside an area, the view left for it, and the scroll
 * offsets. resize must come first, since every step clamps to the max_x_ and max_y_ it sets. line,
 * page, drag and show_cell all pass through set.
 */
#include "host/window/scroll_state.h"

#include <algorithm>

namespace tarvo::window {

void ScrollState::resize(int canvas_width, int canvas_height, int area_width, int area_height) {
    canvas_w_ = canvas_width, canvas_h_ = canvas_height;
    // A bar takes room from the other direction, which may then need its bar too.
    h_bar_ = canvas_width > area_width;
    // Canvas 645 x 401 in a 650 x 400 area: no horizontal bar at first, but 401 > 400 needs a
    // vertical one. That leaves 636 columns, so 645 > 636 needs the horizontal bar too.
    v_bar_ = canvas_height > area_height - (h_bar_ ? kBarWidth : 0);
    h_bar_ = canvas_width > area_width - (v_bar_ ? kBarWidth : 0);
    view_w_ = std::max(area_width - (v_bar_ ? kBarWidth : 0), 0);
    // With both bars in that example the view is 636 x 386, so max_x_ is 9 and max_y_ is 15.
    view_h_ = std::max(area_height - (h_bar_ ? kBarWidth : 0), 0);
    max_x_ = h_bar_ ? canvas_width - view_w_ : 0;
    max_y_ = v_bar_ ? canvas_height - view_h_ : 0;
    // Offsets kept from before are clamped into the new ranges.
    x_ = std::clamp(x_, 0, max_x_);
    y_ = std::clamp(y_, 0, max_y_);
}

void ScrollState::set(int bar, int value) {
    // Bar 0 is horizontal. Any other value means vertical.
    if (bar == 0) x_ = std::clamp(value, 0, max_x_);
    else y_ = std::clamp(value, 0, max_y_);
}

void ScrollState::line(int bar, int direction) { set(bar, (bar == 0 ? x_ : y_) + (direction < 0 ? -1 : 1)); }

void ScrollState::page(int bar, int direction, int cell_size) {
    int view = bar == 0 ? view_w_ : view_h_;
    // A view of 386 with cells of 16: 24 whole cells less one gives 368 pixels. A cell size of 0
    // or less pages the whole view.
    int step = cell_size > 0 ? std::max(view / cell_size - 1, 1) * cell_size : view;
    set(bar, (bar == 0 ? x_ : y_) + (direction < 0 ? -step : step));
}

void ScrollState::drag(int bar, int position) { set(bar, position); }

void ScrollState::show_cell(int x, int y, int cell_width, int cell_height) {
    // The right and bottom edges include one further cell. A cell left of or above the view puts
    // its start at the view's edge.
    int right = x + 2 * cell_width, bottom = y + 2 * cell_height;
    if (x < x_) set(0, x);
    else if (right > x_ + view_w_) set(0, right - view_w_);
    if (y < y_) set(1, y);
    else if (bottom > y_ + view_h_) set(1, bottom - view_h_);
}

}  // namespace tarvo::window
