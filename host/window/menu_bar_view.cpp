/*
 * Splits the flat menu item list into bar titles and their drop-down lists by level.
 */
#include "host/window/menu_bar_view.h"

namespace tarvo::window {

std::vector<int> menu_bar_tops(const std::vector<HostMenuItem>& items) {
    std::vector<int> tops;
    for (int i = 0; i < int(items.size()); ++i)
        if (items[std::size_t(i)].level <= 0) tops.push_back(i);
    return tops;
}

std::vector<int> menu_bar_dropdown(const std::vector<HostMenuItem>& items, int top) {
    std::vector<int> under;
    if (top < 0 || top >= int(items.size())) return under;
    // A list is the run of deeper items right after its title, ending at the next item of level 0
    // or below.
    for (int i = top + 1; i < int(items.size()) && items[std::size_t(i)].level > 0; ++i) under.push_back(i);
    return under;
}

}  // namespace tarvo::window
