/*
 * Draws a framed popup menu whose choice is kept by PopupChoice, and maps clicks to items using
 * the frame of the last `paint`. `paint` must run before `click` can hit anything, because `top_`
 * stays -1 until then.
 */
#include "host/terminal/text_popup_menu.h"

#include "host/terminal/text_cells.h"

#include <algorithm>

namespace tarvo::terminal {

TextPopupMenu::TextPopupMenu(std::vector<std::string> entries, int row, int column)
    : choice_(std::move(entries)), row_(row), column_(column) {}

std::optional<int> TextPopupMenu::click(int row, int column) {
    if (top_ < 0) return std::nullopt;
    // A click outside the frame cancels the menu with 0.
    if (row < top_ || row >= top_ + height_ || column < left_ || column >= left_ + width_) return 0;
    int index = row - top_ - 1;
    // The index counts from the row below the top border. Border cells and rows outside the
    // entries give nothing, so the menu stays open.
    if (column == left_ || column == left_ + width_ - 1 || index < 0 || index >= int(choice_.entries().size()))
        return std::nullopt;
    int item = choice_.item_of(index);
    // A 0 from `item_of` is not passed on as a cancel: the click does nothing and the menu stays
    // open.
    if (item == 0) return std::nullopt;
    return item;
}

void TextPopupMenu::paint(std::vector<PaintCell>& grid, int rows, int columns) {
    const auto& entries = choice_.entries();
    std::vector<std::u32string> labels;
    // Each label needs a border and a space on both sides. The minimum of 4 leaves room for the
    // frame even with empty labels.
    int width = 4;
    for (const auto& e : entries) {
        labels.push_back(PopupChoice::separator(e) ? std::u32string() : utf32(PopupChoice::label(e)));
        width = std::max(width, int(labels.back().size()) + 4);
    }
    width_ = std::min(width, columns);
    height_ = std::min(int(entries.size()) + 2, rows);
    // Clamping moves the frame up and left to stay on screen. With 3 entries, height 5, asked row
    // 23 and 25 rows, the top becomes 20.
    top_ = std::clamp(row_, 0, std::max(0, rows - height_));
    left_ = std::clamp(column_, 0, std::max(0, columns - width_));
    for (int r = top_; r < top_ + height_; ++r) {
        const int index = r - top_ - 1;
        const bool edge_row = r == top_ || r == top_ + height_ - 1;
        // The edge test comes first, so `entries` is never read at index -1 or one past the end on
        // the border rows.
        const bool rule = !edge_row && PopupChoice::separator(entries[std::size_t(index)]);
        for (int c = left_; c < left_ + width_; ++c) {
            PaintCell cell = kPanel;
            const bool edge_col = c == left_ || c == left_ + width_ - 1;
            cell.character = edge_row && edge_col ? (r == top_ ? (c == left_ ? U'┌' : U'┐') : (c == left_ ? U'└' : U'┘'))
                             : edge_row           ? U'─'
                             : rule               ? (c == left_ ? U'├' : c == left_ + width_ - 1 ? U'┤' : U'─')
                             : edge_col           ? U'│'
                                                  : U' ';
            grid[std::size_t(r) * columns + c] = cell;
        }
        if (edge_row || rule) continue;
        const bool current = index == choice_.current();
        // The current item's whole inner row is inverted, not only its label.
        if (current)
            for (int c = left_ + 1; c < left_ + width_ - 1; ++c) {
                PaintCell cell = kChosen;
                grid[std::size_t(r) * columns + c] = cell;
            }
        put_text(grid, columns, r, left_ + 2, labels[std::size_t(index)], current ? kChosen : kPanel, left_ + width_ - 1);
    }
}

}  // namespace tarvo::terminal
