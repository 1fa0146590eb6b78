#pragma once
// The clipboard as the editing routines see it: the clipboard text and the
// numbered slots that Ctrl+keypad plus fills one after the other. A Session
// part; the window host may mirror `text` with the system clipboard through
// the hooks.
#include <algorithm>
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
    // The clipboard text as other programs see slots in it: each slot is a
    // separator character 1-9 and the text after it, up to the next
    // separator. Adds `value` as the next slot: a separator one higher than
    // the highest in the text (1 on a clipboard without one), then the
    // value; false when slot 9 is taken (nothing changes).
    bool append_slot(const std::string& value) {
        std::string now = current();
        int highest = 0;
        for (char c : now)
            if (c >= 1 && c <= 9) highest = std::max(highest, static_cast<int>(c));
        if (highest >= 9) return false;
        set(now + static_cast<char>(highest + 1) + value);
        return true;
    }
    // The text after separator n (1-9) up to the next separator; empty when
    // the clipboard has no such slot.
    std::string text_slot(int n) const {
        if (n < 1 || n > 9) return {};
        std::string now = current();
        std::size_t at = now.find(static_cast<char>(n));
        if (at == std::string::npos) return {};
        std::size_t end = at + 1;
        while (end < now.size() && !(now[end] >= 1 && now[end] <= 9)) ++end;
        return now.substr(at + 1, end - at - 1);
    }
    // Slot of a digit key: '1'-'9' are slots 1-9, '0' slot 10; empty when not filled.
    std::string slot_of_digit(int key) const {
        if (key < '0' || key > '9') return {};
        std::size_t index = key == '0' ? 9 : static_cast<std::size_t>(key - '1');
        return index < slots.size() ? slots[index] : std::string();
    }
};

}  // namespace tarvo
