#pragma once
// The menu bar a procedure built, as the window shows it: level-0 items on
// the bar, the deeper items under a level-0 item in its drop-down list (with
// their depth kept for indentation). Choosing item i (from 0) queues the key
// kMenuItemKeyBase + i + 1: its command identifier (25 + i) minus 24.
#include "host/port/host_port.h"

#include <vector>

namespace tarvo::window {

// The indexes of the level-0 items, in order.
std::vector<int> menu_bar_tops(const std::vector<HostMenuItem>& items);
// The indexes of the items under the level-0 item `top`, in order.
std::vector<int> menu_bar_dropdown(const std::vector<HostMenuItem>& items, int top);
// The key that choosing item `index` queues.
inline int menu_item_key(int index) { return kMenuItemKeyBase + index + 1; }

}  // namespace tarvo::window
