/*
 * Converts function-key numbers into the key codes the key statements store, and checks command
 * codes against the built-in main menu.
 */
#include "output/grid/grid_keys.h"

#include "output/grid/grid_menus.h"

namespace tarvo::grid {

std::optional<int> function_key_code(KeyModifier modifier, int number) {
    if (number < 1 || number > 12) return std::nullopt;
    // F1-F10 by modifier, then F11 and F12 (the extended codes above 388).
    static const int kFirst[] = {315, 340, 350, 360};
    static const int kEleventh[] = {389, 391, 393, 395};
    const int m = static_cast<int>(modifier);
    // Ctrl+F3 gives 350 + 2 = 352; Alt+F12 gives 395 + 1 = 396.
    return number <= 10 ? kFirst[m] + number - 1 : kEleventh[m] + number - 11;
}

bool is_grid_command_code(int code) {
    // Code 401 is accepted besides the menu items' codes.
    if (code == 401) return true;
    for (const MainMenuGroup& g : builtin_main_menu())
        for (const auto& item : g.items)
            if (item.first == code) return true;
    return false;
}

}  // namespace tarvo::grid
