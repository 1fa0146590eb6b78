/*
 * Sizes a window from the title and item labels, opens it, and runs the list chooser on the menu's
 * items, with MenuCloser closing the window when the choice ends.
 */
#include "host/menus/popup_menu.h"

#include "host/menus/menu_stack.h"

#include <algorithm>

namespace tarvo {

ChooseResult popup_menu(Session& session, const PopupMenu& menu) {
    // At least 4 cells, and each label plus two; the height is the item count, but at least one
    // line.
    int width = std::max(static_cast<int>(menu.title.size()), 4);
    for (auto& item : menu.items) width = std::max(width, static_cast<int>(item_label(item).size()) + 2);
    MenuWindowRequest window;
    window.top = menu.top;
    window.left = menu.left;
    window.height = std::max(static_cast<int>(menu.items.size()), 1);
    window.width = width;
    window.title = menu.title;
    window.colour = menu.colours.normal;
    MenuArea area;
    int number = open_menu(session, window, &area);
    MenuCloser closer(session, number);
    ChooseRequest request;
    // return_keys maps to kListReturnKeys, which hands other keys back to the tool.
    request.flags = menu.return_keys ? kListReturnKeys : 0;
    request.top = area.top;
    request.left = area.left;
    request.width = area.width;
    request.height = area.height;
    request.colours = menu.colours;
    request.start_item = menu.start_item;
    request.items = [&menu](int n, bool) -> std::optional<std::string> {
        if (n < 1 || n > static_cast<int>(menu.items.size())) return std::nullopt;
        return menu.items[static_cast<std::size_t>(n - 1)];
    };
    return choose(session, request);
}

}  // namespace tarvo
