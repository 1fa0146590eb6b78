#pragma once
// Places on the canvas that show a tip while the pointer rests on them (a
// grid's column headings). The runtime names the places; a window host that
// can show tips takes them through its handler, any other host ignores them.
#include <functional>
#include <string>
#include <vector>

namespace tarvo {

// In tenths of canvas pixels, right and bottom exclusive; the text is UTF-8,
// lines parted by "\r\n".
struct CanvasTip {
    int left10 = 0, top10 = 0, right10 = 0, bottom10 = 0;
    std::string text;
    bool operator==(const CanvasTip&) const = default;
};

using CanvasTipsHandler = std::function<void(const std::vector<CanvasTip>&)>;

// The window host installs its handler while it runs (an empty one removes it).
void set_canvas_tips_handler(CanvasTipsHandler handler);

// Hands the places to the host (an empty list removes them); nothing without a handler.
void show_canvas_tips(const std::vector<CanvasTip>& tips);

}  // namespace tarvo
