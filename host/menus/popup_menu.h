#pragma once
// A choice in a small framed window: the pull-down menus of the tools
// ("Soubor", "Blok" of the editor). Items may carry "~help".
#include <string>
#include <vector>

#include "host/menus/selection_engine.h"

namespace tarvo {

class Session;

struct PopupMenu {
    std::string title;               // internal page; may be empty
    std::vector<std::string> items;
    int top = 1, left = 0;           // cells
    ListColours colours;
    int start_item = 1;
    bool return_keys = true;         // Left/Right and other keys go back to the tool
};

// The chosen item (from 1), 0 with key 0 for Esc, or the key that ended it.
ChooseResult popup_menu(Session& session, const PopupMenu& menu);

}  // namespace tarvo
