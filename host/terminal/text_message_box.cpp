/*
 * Holds a text message box: its caption, its text split into lines, its buttons with Czech labels,
 * and the focused button. `key` and `click` turn input into an answer or nothing. `paint` lays out
 * the centred box and records the button row and the button column ranges. `click` reads those
 * records, so it finds buttons only where the last `paint` put them.
 */
#include "host/terminal/text_message_box.h"

#include "host/terminal/text_cells.h"
#include "platform/codepages/code_page.h"

#include <algorithm>
#include <cctype>

namespace tarvo::terminal {

namespace {

// The button texts of a set, left to right.
std::vector<std::pair<MessageAnswer, std::string>> box_buttons(MessageButtons buttons) {
    std::vector<std::pair<MessageAnswer, std::string>> out;
    static const std::pair<MessageAnswer, const char*> kTexts[] = {
        {MessageAnswer::ok, "OK"},          {MessageAnswer::cancel, "Storno"},    {MessageAnswer::abort, "Přerušit"},
        {MessageAnswer::retry, "Opakovat"}, {MessageAnswer::ignore, "Ignorovat"}, {MessageAnswer::yes, "Ano"},
        {MessageAnswer::no, "Ne"}};
    // Buttons are asked for by position, 1 to 4, and the first MessageAnswer{0} ends the set. An
    // answer missing from the label table gets no button.
    for (int i = 1; i <= 4; ++i) {
        MessageAnswer a = message_button_answer(buttons, i);
        if (a == MessageAnswer{0}) break;
        for (const auto& [answer, text] : kTexts)
            if (answer == a) out.emplace_back(a, text);
    }
    return out;
}

constexpr int kTab = 9, kEnter = 13, kEsc = 27, kShiftTab = 271, kLeft = 331, kRight = 333;

}  // namespace

TextMessageBox::TextMessageBox(std::string_view caption, std::string_view text, MessageButtons buttons,
                               int default_button)
    : caption_(caption), buttons_(box_buttons(buttons)), cancel_(message_cancel_answer(buttons)) {
    // Splits at each '\n' and drops one trailing '\r', so "a\r\nb" gives the lines "a" and "b".
    // Empty text gives one empty line, and a trailing newline adds an empty last line.
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        std::string line(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const int count = int(buttons_.size());
    // Turns the 1-based default into a 0-based focus index.
    focus_ = default_button >= 1 && default_button <= count ? default_button - 1 : 0;
}

std::optional<MessageAnswer> TextMessageBox::key(int code) {
    const int count = int(buttons_.size());
    // Assumes the set has at least one button: both the index here and the modulo below rely on
    // `count` being above zero.
    if (code == kEnter) return buttons_[std::size_t(focus_)].first;
    if (code == kEsc && cancel_ != MessageAnswer{0}) return cancel_;
    // Adding count - 1 moves the focus back without going negative, and both directions wrap.
    if (code == kTab || code == kRight) focus_ = (focus_ + 1) % count;
    else if (code == kShiftTab || code == kLeft) focus_ = (focus_ + count - 1) % count;
    else if (code > 32 && code < 256) {
        // The typed byte is converted with `to_utf8`, so it compares against the UTF-8 labels. It
        // is matched byte by byte, case-insensitively, against the start of each label, and the
        // leftmost match wins. A label shorter than the converted bytes never matches.
        std::string typed = to_utf8(std::string(1, char(code)));
        for (const auto& [answer, text] : buttons_) {
            std::string first = text.substr(0, typed.size());
            if (std::equal(first.begin(), first.end(), typed.begin(), typed.end(), [](char x, char y) {
                    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
                }))
                return answer;
        }
    }
    return std::nullopt;
}

std::optional<MessageAnswer> TextMessageBox::click(int row, int column) const {
    // Uses the row and ranges of the last `paint`. Before any paint, no button ranges are
    // recorded, so no click hits a button.
    if (row != button_row_) return std::nullopt;
    for (std::size_t i = 0; i < button_columns_.size(); ++i)
        if (column >= button_columns_[i].first && column < button_columns_[i].second) return buttons_[i].first;
    return std::nullopt;
}

void TextMessageBox::paint(std::vector<PaintCell>& grid, int rows, int columns) {
    std::vector<std::u32string> lines;
    std::u32string caption = utf32(caption_);
    // The width fits the framed caption, the button row with a margin, and each line with a border
    // and a space on both sides, and is then capped to the grid.
    int width = int(caption.size()) + 4;
    std::u32string button_row;
    for (const auto& [answer, text] : buttons_) button_row += U"[ " + utf32(text) + U" ] ";
    width = std::max(width, int(button_row.size()) + 3);
    for (const auto& line : lines_) {
        lines.push_back(utf32(line));
        width = std::max(width, int(lines.back().size()) + 4);
    }
    width = std::min(width, columns);
    // Height is the lines plus 5: the top frame, a blank row, the lines, a blank row, the button
    // row and the bottom frame.
    int height = std::min(int(lines.size()) + 5, rows);
    int top = (rows - height) / 2, left = (columns - width) / 2;
    for (int r = top; r < top + height; ++r)
        for (int c = left; c < left + width; ++c) {
            PaintCell cell = kPanel;
            bool edge_row = r == top || r == top + height - 1, edge_col = c == left || c == left + width - 1;
            cell.character = edge_row && edge_col ? (r == top ? (c == left ? U'┌' : U'┐') : (c == left ? U'└' : U'┘'))
                             : edge_row           ? U'─'
                             : edge_col           ? U'│'
                                                  : U' ';
            // Indexing assumes `grid` holds rows × columns cells.
            grid[std::size_t(r) * columns + c] = cell;
        }
    put_text(grid, columns, top, left + 1, U" " + caption + U" ", kCaption, left + width - 1);
    // Lines start two rows below the top, and only those above the blank row kept over the buttons
    // are drawn, which matters once the height is capped by `rows`.
    for (std::size_t i = 0; i < lines.size() && top + 2 + int(i) < top + height - 2; ++i)
        put_text(grid, columns, top + 2 + int(i), left + 2, lines[i], kPanel, left + width - 2);
    button_row_ = top + height - 2;
    button_columns_.clear();
    // Centres the button row text, which has a trailing space after each button. With OK and
    // Storno it is 18 cells, so a box 21 wide starts the buttons at left + (21 - 18 + 1) / 2 =
    // left + 2.
    int column = left + (width - int(button_row.size()) + 1) / 2;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        std::u32string text = U"[ " + utf32(buttons_[i].second) + U" ]";
        put_text(grid, columns, button_row_, column, text, int(i) == focus_ ? kChosen : kPanel, left + width - 1);
        // Records half-open ranges, first column to end column, which match the test in `click`.
        button_columns_.emplace_back(column, column + int(text.size()));
        column += int(text.size()) + 1;
    }
}

}  // namespace tarvo::terminal
