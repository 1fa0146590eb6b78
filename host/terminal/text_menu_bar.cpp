/*
 * Keeps the state of a text menu bar over a flat item list, where level 0 items are titles and the
 * items of higher levels that follow a title belong to it. `key` and `click` change which title is
 * open and which item is chosen. `paint` draws from that state, and every position is recomputed
 * from `items_` on each call.
 */
#include "host/terminal/text_menu_bar.h"

#include "host/terminal/text_cells.h"

#include <algorithm>

namespace tarvo::terminal {

namespace {
constexpr int kEnter = 13, kEsc = 27, kF10 = 324, kUp = 328, kLeft = 331, kRight = 333, kDown = 336;
}

std::vector<int> TextMenuBar::titles() const {
    std::vector<int> out;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].level == 0) out.push_back(int(i));
    return out;
}

std::vector<int> TextMenuBar::items_under(int title) const {
    std::vector<int> out;
    // Collects items up to the next level 0 item or the end of the list, so a title followed
    // directly by another title has no items.
    for (std::size_t i = std::size_t(title) + 1; i < items_.size() && items_[i].level > 0; ++i) out.push_back(int(i));
    return out;
}

std::vector<int> TextMenuBar::title_columns() const {
    std::vector<int> out;
    int column = 1;
    for (int i : titles()) {
        out.push_back(column);
        // Each title takes its text plus one space on each side. With "File" and "Edit", the texts
        // start at columns 1 and 7.
        column += int(utf32(items_[std::size_t(i)].text).size()) + 2;
    }
    return out;
}

bool TextMenuBar::key(const TerminalEvent& e, int& chosen) {
    chosen = -1;
    auto bar = titles();
    if (bar.empty()) return false;
    if (!open_) {
        // While the bar is closed, only F10 is taken. It opens the bar on the first title with its
        // list closed.
        if (e.kind != TerminalEvent::key || e.code != kF10) return false;
        open_ = true;
        title_ = bar.front();
        entry_ = -1;
        return true;
    }
    // Once the bar is open it keeps every event. Anything that is not a key, such as a mouse
    // event, is swallowed without effect.
    if (e.kind != TerminalEvent::key) return true;
    std::size_t at = std::size_t(std::find(bar.begin(), bar.end(), title_) - bar.begin());
    auto entries = items_under(title_);
    auto choose = [&](int index) {
        chosen = index;
        open_ = false;
        entry_ = -1;
    };
    switch (e.code) {
    case kEsc:
    case kF10:
        // Esc first closes an open list and leaves the bar open. A second Esc, or F10 at any time,
        // closes the bar.
        if (entry_ >= 0 && e.code == kEsc) entry_ = -1;
        else open_ = false;
        break;
    case kLeft:
    case kRight:
        // Adding size - 1 steps left without going below zero, so both directions wrap around.
        // With 3 titles, Left from 0 gives (0 + 2) % 3 = 2.
        at = (at + (e.code == kRight ? 1 : bar.size() - 1)) % bar.size();
        title_ = bar[at];
        if (entry_ >= 0) {
            auto next = items_under(title_);
            // When a list was open, it stays open on the new title's first item. A title without
            // items closes it.
            entry_ = next.empty() ? -1 : next.front();
        }
        break;
    case kDown:
    case kUp:
        if (entries.empty()) break;
        // The first Down or Up opens the list on its first item. After that, both keys cycle
        // through the list with wraparound.
        if (entry_ < 0) {
            entry_ = entries.front();
        } else {
            std::size_t k = std::size_t(std::find(entries.begin(), entries.end(), entry_) - entries.begin());
            k = (k + (e.code == kDown ? 1 : entries.size() - 1)) % entries.size();
            entry_ = entries[k];
        }
        break;
    case kEnter:
        if (entry_ >= 0) choose(entry_);
        else if (entries.empty()) choose(title_);
        else entry_ = entries.front();
        break;
    default: break;
    }
    return true;
}

bool TextMenuBar::click(int column) {
    auto bar = titles();
    auto columns = title_columns();
    // Scans from the right and takes the first title whose leading space is at or left of
    // `column`. With titles at 1 and 7, column 6 opens the second title and column 5 the first.
    // Any column past the last title opens the last one, and a negative column opens nothing.
    for (std::size_t i = bar.size(); i-- > 0;)
        if (column + 1 >= columns[i]) {
            open_ = true;
            title_ = bar[i];
            auto entries = items_under(title_);
            entry_ = entries.empty() ? -1 : entries.front();
            return true;
        }
    return false;
}

void TextMenuBar::paint(std::vector<PaintCell>& bar_row, std::vector<PaintCell>& grid, int first_row, int rows,
                        int columns, int column_shift) const {
    const int width = int(bar_row.size());
    for (auto& cell : bar_row) cell = kPanel;
    auto bar = titles();
    auto bar_columns = title_columns();
    for (std::size_t i = 0; i < bar.size(); ++i) {
        bool on = open_ && bar[i] == title_;
        put_text(bar_row, width, 0, bar_columns[i] - 1, U" " + utf32(items_[std::size_t(bar[i])].text) + U" ",
                 on ? kChosen : kPanel, width);
    }
    // The bar row is drawn in every state, but the dropped list is drawn only while it is open.
    if (!open_ || entry_ < 0) return;
    // The list hangs over the screen's top rows, under its title.
    auto entries = items_under(title_);
    std::size_t which = std::size_t(std::find(bar.begin(), bar.end(), title_) - bar.begin());
    int left = which < bar_columns.size() ? bar_columns[which] - 1 : 0;
    int widest = 0;
    for (int i : entries)
        widest = std::max(widest, int(utf32(items_[std::size_t(i)].text).size()) + 2 * items_[std::size_t(i)].level);
    // The box is as wide as the widest item plus its indent plus 2, but no wider than the grid.
    // Its left edge is the title's leading space, moved by `column_shift` and clamped so the whole
    // box stays on the grid.
    int box_width = std::min(widest + 2, columns);
    left = std::clamp(left - column_shift, 0, std::max(0, columns - box_width));
    for (std::size_t k = 0; k < entries.size() && first_row + int(k) < rows; ++k) {
        const HostMenuItem& item = items_[std::size_t(entries[k])];
        // Level 1 items get one leading space, and each deeper level two more. The text is padded
        // or cut to the box width, and entries below `rows` are not drawn.
        std::u32string text = std::u32string(std::size_t(2 * (item.level - 1) + 1), U' ') + utf32(item.text);
        text.resize(std::size_t(box_width), U' ');
        put_text(grid, columns, first_row + int(k), left, text, entries[k] == entry_ ? kChosen : kPanel, columns);
    }
}

}  // namespace tarvo::terminal
