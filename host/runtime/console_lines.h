#pragma once
// A scrolling block of text rows for the built-in "TI:" prompt: it writes
// lines, the oldest scroll off the top. Each changed row is handed to a
// drawer that puts it on the TextScreen; without a drawer (unit tests) the
// rows are only kept here.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class ConsoleLines {
public:
    using Drawer = std::function<void(int row, std::string_view text)>;

    ConsoleLines(int rows = 25, int columns = 80);

    void set_drawer(Drawer drawer) { drawer_ = std::move(drawer); }
    // Size in cells; clears the rows.
    void resize(int rows, int columns);
    int rows() const { return static_cast<int>(rows_.size()); }
    int columns() const { return columns_; }

    // Starts a new line below the current one (scrolling at the bottom) with `text`.
    void new_line(std::string_view text = {});
    // Appends to the current line; text beyond the last column is cut off.
    void append(std::string_view text);
    // Draws the rows that hold text again (after something else covered them);
    // empty rows are left as the screen has them.
    void redraw() const;
    // Removes the last `count` characters of the current line.
    void erase_back(std::size_t count);

    int cursor_row() const { return row_; }
    int cursor_column() const { return static_cast<int>(rows_[row_].size()); }
    const std::string& row_text(int row) const { return rows_[row]; }

private:
    void draw(int row) const;

    std::vector<std::string> rows_;
    int columns_;
    int row_ = -1;  // no line started yet
    Drawer drawer_;
};

}  // namespace tarvo
