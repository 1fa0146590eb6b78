#pragma once
// The menu bar worked from the keyboard as a desktop menu bar is: F10 or a
// lone Alt selects the first title, Alt with a title's hot letter opens its
// drop-down list; Left and Right move along the bar (an open list follows),
// Down or Enter opens the list, Up and Down move in it, Enter or an item's
// hot letter chooses, Esc closes the list and then leaves the bar. While the
// bar has the keyboard every key is its own. A hot letter is the one after
// `&` in the text, else its first letter.
#include "host/port/host_port.h"

#include <vector>

namespace tarvo::window {

enum class MenuKey { f10, lone_alt, alt_letter, left, right, up, down, enter, escape, letter, other };

class MenuBarKeys {
public:
    // The state the window draws: the title with the keyboard (-1 none), its
    // open list's item (-1 none), the item chosen by the last key (-1 none).
    struct State {
        int title = -1;     // index of a level-0 item
        bool open = false;  // its drop-down list is open
        int item = -1;      // index of the highlighted item in the list
    };

    // True when the key was the bar's (the runtime never sees it); `chosen`
    // is then the item chosen, or -1. `letter` is a lower-case ASCII letter or digit.
    bool key(const std::vector<HostMenuItem>& items, MenuKey k, char letter, int& chosen);
    // The mouse opened a list (or closed every one): the keyboard follows it.
    void follow_mouse(int open_title) { state_ = open_title >= 0 ? State{open_title, true, -1} : State{}; }
    void leave() { state_ = {}; }
    bool active() const { return state_.title >= 0; }
    const State& state() const { return state_; }

private:
    State state_;
};

// The hot letter of a menu text, lower case ('\0' when it has none).
char menu_hot_letter(const std::string& utf8);

}  // namespace tarvo::window
