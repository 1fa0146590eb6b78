#pragma once
// The main menu that the next grid browser shows: a Session part that the
// procedure statement `.grdmen(NAME)` fills with the compiled menu's Linux
// path. Empty: the grid looks for its own "grdmen" file, else its built-in menu.
#include <string>

namespace tarvo {

struct GridMainMenu {
    std::string file;
};

}  // namespace tarvo
