#pragma once
// The clipboard as the editing routines see it: the clipboard text and the
// numbered slots that Ctrl+keypad plus fills one after the other. A Session
// part; the window host may mirror `text` with the system clipboard through
// the hooks.
#include <functional>
#include <string>
#include <vector>

namespace tarvo {

struct ClipboardSlots {
    std::string text;                // internal code page
    std::vector<std::string> slots;  // slot 1 first
    // Optional mirrors of the system clipboard.
    std::function<std::string()> read_system;
    std::function<void(const std::string&)> write_system;

    std::string current() const { return read_system ? read_system() : text; }
    void set(const std::string& value) {
        text = value;
        if (write_system) write_system(value);
    }
    // Empties the clipboard and its slots.
    void clear() {
        slots.clear();
        set({});
    }
    // Slot of a digit key: '1'-'9' are slots 1-9, '0' slot 10; empty when not filled.
    std::string slot_of_digit(int key) const {
        if (key < '0' || key > '9') return {};
        std::size_t index = key == '0' ? 9 : static_cast<std::size_t>(key - '1');
        return index < slots.size() ? slots[index] : std::string();
    }
};

}  // namespace tarvo
