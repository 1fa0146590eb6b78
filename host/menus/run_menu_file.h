#pragma once
// Runs a compiled menu file with the selection engine, walking into
// sub-menus: hot keys choose their item at once, Esc goes back one level,
// an item without sub-items gives its command. The menu stays in memory and
// remembers the item last opened in each branch, so reopening it returns
// there. "*" + a hot key opens that item's sub-menu of the menu held directly.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/menus/menu_file.h"

namespace tarvo {

class Session;

// A Session part: the menu held in memory.
struct HeldMenu {
    std::string name;
    std::vector<MenuItem> items;
    // Linux path of a menu file name; empty function: the working directory.
    std::function<std::string(std::string_view name)> resolve;
    int top = 1, left = 2;   // where the first level opens (cells)
    int colour = 0x70, title_colour = 0x1F, highlighted = 0x1F;
};

// Default compiled menu name: "menSSS.xmn" with the station number.
std::string default_menu_file_name(int station);

// Loads the file (".xmn" added when it has no extension) and runs it.
// Returns the chosen item's command, nothing for Esc. TarvoError 44 when the
// file cannot be opened, 186 when it is damaged, 57 when a "*" hot key
// matches no item, 100 for a "*" request without a held menu or on an item
// without a sub-menu.
std::optional<std::string> run_menu_file(Session& session, std::string_view name);

// Children of item `index` (-1: the first level), as indexes.
std::vector<int> menu_children(const std::vector<MenuItem>& items, int index);

}  // namespace tarvo
