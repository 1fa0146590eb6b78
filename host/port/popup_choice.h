#pragma once
// The choice inside a popup menu, without screen or mouse: the window host
// and the headless host both feed it keys, so a key script chooses the same
// item that the same keys choose in the window. Entries are UTF-8 texts; an
// empty text or "-" is a separator. Items are numbered from 1 in order,
// separators not counted; '&' marks the letter that chooses an item.
#include "host/port/host_port.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class PopupChoice {
public:
    // Keys of the keyboard convention that the popup understands.
    static constexpr KeyCode kEnter = 13, kEsc = 27, kUp = 256 + 72, kDown = 256 + 80, kHome = 256 + 71,
                             kEnd = 256 + 79;

    explicit PopupChoice(std::vector<std::string> entries);

    static bool separator(std::string_view entry) { return entry.empty() || entry == "-"; }
    // The text to draw: '&' markers removed ("&&" stands for one '&').
    static std::string label(std::string_view entry);

    // One key: nothing while the popup stays open, else the chosen item
    // number (0: cancelled). Keys the popup does not know are passed over.
    std::optional<int> key(KeyCode key);
    // The item number of entry `index` (from 0); 0 for a separator or outside.
    int item_of(int index) const;
    // The highlighted entry (from 0), -1 when the popup has no items.
    int current() const { return current_; }
    void set_current(int index);
    const std::vector<std::string>& entries() const { return entries_; }

private:
    void step(int direction);

    std::vector<std::string> entries_;
    int current_ = -1;
};

}  // namespace tarvo
