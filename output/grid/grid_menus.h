#pragma once
// The grid's menus: the six pop-up menus with their item texts (UTF-8 here;
// the menu file "grd4" may override them), and the built-in main menu whose
// items carry four-digit command codes.
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::grid {

inline constexpr int kErrorMenuTexts = 373;

enum PopupKind { kGridMenu = 0, kColumnMenu, kConditionMenu, kComparisonMenu, kEqualityMenu, kCombinationMenu,
                 kPopupCount };

struct PopupTexts {
    // Per menu: the item numbers in display order and the texts by item number (1-based, internal page).
    std::vector<int> order[kPopupCount];
    std::vector<std::string> texts[kPopupCount];
};

// The built-in texts, in the internal page.
PopupTexts builtin_popup_texts();

// Applies the text of a "grd4" file (internal page): per menu a section of
// lines "NN" + separator + text, ended by "/". TarvoError 373 for an item
// number 00 or past the menu's count; what was read before stays.
void apply_menu_texts(std::string_view text, PopupTexts& texts);

struct MainMenuGroup {
    std::string title;  // internal page
    std::vector<std::pair<int, std::string>> items;  // code, text
};

// The built-in main menu (the groups "Třídění", "Podmínka", "Sloupce", "Tisk", "Konec").
std::vector<MainMenuGroup> builtin_main_menu();

// The built-in main menu as a menu text: a group title line, then indented
// items "CODE text"; "$" ends it.
std::string builtin_main_menu_text();

}  // namespace tarvo::grid
