/*
 * Keeps the highlighted entry as an index into the entries; key() moves it with arrows, Home and
 * End, chooses with Enter or a hot letter, and item_of() turns an index into an item number by
 * skipping separators.
 */
#include "host/port/popup_choice.h"

namespace tarvo {

namespace {
int lower_ascii(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// The letter after a single '&', 0 when the entry has none.
int hot_letter(std::string_view entry) {
    for (std::size_t i = 0; i + 1 < entry.size(); ++i)
        if (entry[i] == '&') {
            if (entry[i + 1] != '&') return lower_ascii(static_cast<unsigned char>(entry[i + 1]));
            // A doubled '&' is a literal '&', so its second half is skipped: "Tisk && náhled" has
            // no hot letter.
            ++i;
        }
    return 0;
}
}  // namespace

PopupChoice::PopupChoice(std::vector<std::string> entries) : entries_(std::move(entries)) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (!separator(entries_[i])) {
            // Starts on the first item; an empty or all-separator list keeps -1.
            current_ = int(i);
            break;
        }
}

std::string PopupChoice::label(std::string_view entry) {
    std::string out;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        // Keeps the character after '&' and drops the marker, so "&&" yields one '&'; a trailing
        // lone '&' is dropped.
        if (entry[i] == '&' && i + 1 < entry.size()) ++i;
        else if (entry[i] == '&') continue;
        out += entry[i];
    }
    return out;
}

int PopupChoice::item_of(int index) const {
    if (index < 0 || index >= int(entries_.size()) || separator(entries_[std::size_t(index)])) return 0;
    int number = 0;
    // Counts the items up to and including index: in the test menu, entry 5 is the fourth
    // non-separator.
    for (int i = 0; i <= index; ++i) number += !separator(entries_[std::size_t(i)]);
    return number;
}

void PopupChoice::set_current(int index) {
    if (item_of(index)) current_ = index;
}

void PopupChoice::step(int direction) {
    if (current_ < 0) return;
    int n = int(entries_.size());
    for (int i = 1; i <= n; ++i) {
        // The double modulo wraps negative steps: from entry 0 with n = 6, ((0 - 1) % 6 + 6) % 6 =
        // 5; at most n entries are tried.
        int at = ((current_ + direction * i) % n + n) % n;  // wraps around, as window menus do
        if (!separator(entries_[std::size_t(at)])) {
            current_ = at;
            return;
        }
    }
}

std::optional<int> PopupChoice::key(KeyCode key) {
    if (key == kEsc) return 0;
    if (current_ < 0) return key == kEnter ? std::optional<int>(0) : std::nullopt;
    switch (key) {
    case kEnter: return item_of(current_);
    case kUp: step(-1); return std::nullopt;
    case kDown: step(1); return std::nullopt;
    case kHome:
        current_ = 0;
        if (separator(entries_.front())) step(1);
        return std::nullopt;
    case kEnd:
        current_ = int(entries_.size()) - 1;
        if (separator(entries_.back())) step(-1);
        return std::nullopt;
    default: break;
    }
    // Only ASCII keys are compared, case folded; the first item with that hot letter is chosen at
    // once.
    if (key > 0 && key < 128) {
        int wanted = lower_ascii(key);
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (!separator(entries_[i]) && hot_letter(entries_[i]) == wanted) {
                current_ = int(i);
                return item_of(int(i));
            }
    }
    return std::nullopt;
}

}  // namespace tarvo
