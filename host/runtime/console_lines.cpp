/*
 * Keeps a fixed block of text rows with a current row, scrolling by rotation when full and passing
 * each changed row to the optional drawer.
 */
#include "host/runtime/console_lines.h"

#include <algorithm>

namespace tarvo {

ConsoleLines::ConsoleLines(int rows, int columns) { resize(rows, columns); }

void ConsoleLines::resize(int rows, int columns) {
    rows_.assign(std::max(rows, 1), std::string());
    columns_ = std::max(columns, 1);
    row_ = -1;
}

void ConsoleLines::draw(int row) const {
    if (drawer_) drawer_(row, rows_[row]);
}

void ConsoleLines::redraw() const {
    for (int r = 0; r < rows(); ++r)
        if (!rows_[r].empty()) draw(r);
}

void ConsoleLines::new_line(std::string_view text) {
    if (row_ + 1 < rows()) {
        ++row_;
    } else {
        // The oldest row rotates to the end and is reused; the rows above it moved up one, so each
        // is redrawn.
        std::rotate(rows_.begin(), rows_.begin() + 1, rows_.end());
        for (int r = 0; r < row_; ++r) draw(r);
    }
    rows_[row_].clear();
    append(text);
    if (text.empty()) draw(row_);
}

void ConsoleLines::append(std::string_view text) {
    if (row_ < 0) row_ = 0;
    auto& line = rows_[row_];
    // Room left before the column limit: 80 columns and 78 characters leave 2.
    std::size_t room = static_cast<std::size_t>(columns_) - std::min(line.size(), static_cast<std::size_t>(columns_));
    line.append(text.substr(0, room));
    draw(row_);
}

void ConsoleLines::erase_back(std::size_t count) {
    if (row_ < 0) return;
    auto& line = rows_[row_];
    line.resize(line.size() - std::min(count, line.size()));
    draw(row_);
}

}  // namespace tarvo
