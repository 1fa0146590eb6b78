/*
 * Works out the hot letter of a menu text and drives the keyboard state of the menu bar. key gets
 * the title and drop-down indexes from menu_bar_tops and menu_bar_dropdown on each call, then
 * moves state_ or sets `chosen`. While the bar is inactive only F10, a lone Alt and Alt with a
 * known title letter are taken. While it is active every key is taken. A choice or a leave resets
 * state_ to its defaults.
 */
#include "host/window/menu_bar_keys.h"

#include "host/window/menu_bar_view.h"

#include <algorithm>

namespace tarvo::window {
namespace {

// ASCII only; other bytes pass through unchanged.
char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); }

// Czech letters with their marks count as their base letter: "Účty" has the hot letter u.
char base_letter(const std::string& s, std::size_t at) {
    unsigned char c = static_cast<unsigned char>(s[at]);
    if (c < 0x80) return lower(c);
    // A byte of 0x80 or above needs a second byte. A lone last byte has no hot letter.
    if (at + 1 >= s.size()) return 0;
    static const struct {
        const char* utf8;
        char base;
    } kMarked[] = {{"á", 'a'}, {"Á", 'a'}, {"č", 'c'}, {"Č", 'c'}, {"ď", 'd'}, {"Ď", 'd'}, {"é", 'e'}, {"É", 'e'},
                   {"ě", 'e'}, {"Ě", 'e'}, {"í", 'i'}, {"Í", 'i'}, {"ň", 'n'}, {"Ň", 'n'}, {"ó", 'o'}, {"Ó", 'o'},
                   {"ř", 'r'}, {"Ř", 'r'}, {"š", 's'}, {"Š", 's'}, {"ť", 't'}, {"Ť", 't'}, {"ú", 'u'}, {"Ú", 'u'},
                   {"ů", 'u'}, {"Ů", 'u'}, {"ý", 'y'}, {"Ý", 'y'}, {"ž", 'z'}, {"Ž", 'z'}};
    // Compares the two bytes at `at` with each two-byte UTF-8 entry. A marked letter not in the
    // table gives 0.
    for (const auto& m : kMarked)
        if (s.compare(at, 2, m.utf8) == 0) return m.base;
    return 0;
}

}  // namespace

char menu_hot_letter(const std::string& text) {
    std::size_t amp = text.find('&');
    // An '&' at the very end is ignored, and the first non-space character is used instead.
    if (amp != std::string::npos && amp + 1 < text.size()) return base_letter(text, amp + 1);
    std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? 0 : base_letter(text, first);
}

bool MenuBarKeys::key(const std::vector<HostMenuItem>& items, MenuKey k, char letter, int& chosen) {
    // -1 unless a key below chooses an item or a title without a list.
    chosen = -1;
    std::vector<int> tops = menu_bar_tops(items);
    if (tops.empty()) {
        // With no titles the bar cannot be active, and no key is its own.
        state_ = {};
        return false;
    }
    auto title_with = [&](char c) {
        for (int t : tops)
            if (c && menu_hot_letter(items[std::size_t(t)].text) == c) return t;
        return -1;
    };
    // Opens the list of `title`, or chooses the title when it has none.
    auto open = [&](int title) {
        std::vector<int> under = menu_bar_dropdown(items, title);
        if (under.empty()) {
            chosen = title;
            state_ = {};
            return;
        }
        // Opens the list with its first item highlighted.
        state_ = {title, true, under.front()};
    };
    if (!active()) {
        switch (k) {
        case MenuKey::f10:
        // Selects the first title without opening its list.
        case MenuKey::lone_alt: state_ = {tops.front(), false, -1}; return true;
        case MenuKey::alt_letter: {
            int t = title_with(letter);
            // An unknown letter is not the bar's, so the runtime still gets it.
            if (t < 0) return false;
            open(t);
            return true;
        }
        default: return false;
        }
    }
    auto at = std::find(tops.begin(), tops.end(), state_.title);
    // A title missing from the bar counts as the first place.
    int place = at == tops.end() ? 0 : int(at - tops.begin());
    std::vector<int> under = menu_bar_dropdown(items, state_.title);
    // Equals under.size() when the item is not in the list, for example -1 after follow_mouse.
    int item_place = int(std::find(under.begin(), under.end(), state_.item) - under.begin());
    switch (k) {
    case MenuKey::f10:
    case MenuKey::lone_alt: state_ = {}; return true;
    case MenuKey::left:
    case MenuKey::right: {
        int n = int(tops.size());
        // Adding n - 1 moves left without a negative remainder. With 3 titles, Left from place 0
        // gives place 2.
        int next = tops[std::size_t((place + (k == MenuKey::right ? 1 : n - 1)) % n)];
        if (state_.open) {
            std::vector<int> next_under = menu_bar_dropdown(items, next);
            // An open list follows to the next title. A title with no list shows closed with no
            // item.
            state_ = {next, !next_under.empty(), next_under.empty() ? -1 : next_under.front()};
        } else {
            state_ = {next, false, -1};
        }
        return true;
    }
    case MenuKey::down:
    case MenuKey::up:
        if (!state_.open) {
            // Up on a closed bar changes nothing, but the key is still taken.
            if (k == MenuKey::down && !under.empty()) state_ = {state_.title, true, under.front()};
            return true;
        }
        if (!under.empty()) {
            int n = int(under.size());
            // An item not in the list goes to the first item, whichever direction was pressed.
            int p = item_place >= n ? 0 : (item_place + (k == MenuKey::down ? 1 : n - 1)) % n;
            state_.item = under[std::size_t(p)];
        }
        return true;
    case MenuKey::enter:
        if (!state_.open) open(state_.title);
        else if (state_.item >= 0) {
            chosen = state_.item;
            state_ = {};
        }
        return true;
    case MenuKey::escape:
        // Esc first closes the list and keeps the title. A second Esc leaves the bar.
        if (state_.open) state_ = {state_.title, false, -1};
        else state_ = {};
        return true;
    case MenuKey::alt_letter:
        if (int t = title_with(letter); t >= 0) open(t);
        return true;
    case MenuKey::letter:
        if (state_.open) {
            // In an open list a hot letter chooses the item at once. An unmatched letter is still
            // taken.
            for (int i : under)
                if (letter && menu_hot_letter(items[std::size_t(i)].text) == letter) {
                    chosen = i;
                    state_ = {};
                    return true;
                }
        } else if (int t = title_with(letter); t >= 0) {
            open(t);
        }
        return true;
    // Any other key is swallowed while the bar is active.
    case MenuKey::other: return true;
    }
    return true;
}

}  // namespace tarvo::window
