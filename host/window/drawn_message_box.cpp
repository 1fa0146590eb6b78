/*
 * Builds the button sets, splits and wraps the text, and computes the geometry of a message box
 * drawn in the window. It also turns keys, letters and clicks into answers. The constructor splits
 * the text into lines. layout wraps and cuts those lines for a given area and places the frame,
 * caption bar, text origin and buttons. click needs a Layout from that same box. key, letter and
 * click all move focus_, which indexes buttons_.
 */
#include "host/window/drawn_message_box.h"

#include <algorithm>

namespace tarvo::window {

std::vector<BoxButton> message_box_buttons(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::ok: return {{MessageAnswer::ok, "OK"}};
    case MessageButtons::ok_cancel: return {{MessageAnswer::ok, "OK"}, {MessageAnswer::cancel, "Storno"}};
    case MessageButtons::retry_cancel: return {{MessageAnswer::retry, "Opakovat"}, {MessageAnswer::cancel, "Storno"}};
    case MessageButtons::yes_no: return {{MessageAnswer::yes, "Ano"}, {MessageAnswer::no, "Ne"}};
    case MessageButtons::yes_no_cancel:
        return {{MessageAnswer::yes, "Ano"}, {MessageAnswer::no, "Ne"}, {MessageAnswer::cancel, "Storno"}};
    case MessageButtons::abort_retry_ignore:
        return {{MessageAnswer::abort, "Přerušit"}, {MessageAnswer::retry, "Opakovat"}, {MessageAnswer::ignore, "Ignorovat"}};
    }
    // Reached only for a value outside the enumerators. Every path returns at least one button,
    // which key's modulo needs.
    return {{MessageAnswer::ok, "OK"}};
}

int utf8_length(std::string_view text) {
    int n = 0;
    // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so one count per code
    // point.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::vector<std::string> wrap_line(const std::string& line, int cells) {
    // Cells below 1 become 1, so each loop pass cuts at least one character.
    cells = std::max(cells, 1);
    std::vector<std::string> out;
    std::string rest = line;
    while (utf8_length(rest) > cells) {
        // Byte offset just past `cells` characters, and the last space before it.
        std::size_t at = 0, space = std::string::npos;
        for (int n = 0; at < rest.size(); ++at) {
            unsigned char c = static_cast<unsigned char>(rest[at]);
            if (c == ' ') space = at;  // a space right at the limit still breaks the line there
            // Stops at the first byte of character number `cells` (from 0), so `at` is the byte
            // offset just past `cells` characters. A space there is recorded before the break. For
            // "jedna dva tři čtyři" with 9 cells, character 9 is a space, so the cut gives "jedna
            // dva".
            if ((c & 0xC0) != 0x80 && n++ == cells) break;
        }
        // A space at offset 0 is not used, since it would give an empty piece. The line is then
        // cut by characters.
        std::size_t cut = space != std::string::npos && space > 0 ? space : at;
        out.push_back(rest.substr(0, cut));
        // When the cut is at a space, the space is dropped from both pieces.
        rest = rest.substr(cut + (cut == space ? 1 : 0));
    }
    out.push_back(rest);
    return out;
}

DrawnMessageBox::DrawnMessageBox(std::string caption, std::string text, MessageButtons buttons, int default_button)
    : caption_(std::move(caption)), buttons_(message_box_buttons(buttons)), cancel_(message_cancel_answer(buttons)) {
    // Empty text gives one empty line, and a trailing newline gives a trailing empty line. A "\r"
    // before each "\n" is dropped.
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(std::move(line));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // Otherwise focus_ stays 0, the first button.
    if (default_button >= 1 && default_button <= int(buttons_.size())) focus_ = default_button - 1;
}

DrawnMessageBox::Layout DrawnMessageBox::layout(int gw, int gh, int area_w, int area_h) const {
    Layout l;
    gw = std::max(gw, 1), gh = std::max(gh, 1);
    // The text width in cells is the area width in glyphs less 6, never below 20. For 640 pixels
    // and 8-pixel glyphs that is 74 cells, giving a frame of 74 * 8 + 32 = 624 pixels.
    int cells = std::max(area_w / gw - 6, 20);
    for (const auto& line : lines_)
        for (auto& piece : wrap_line(line, cells)) l.lines.push_back(std::move(piece));
    // Seven glyph rows are kept for the caption bar, the spacing and the buttons. For a 400-pixel
    // area with 16-pixel glyphs, 18 text rows fit, and a frame height of 5 * 16 + 12 + 18 * 16 =
    // 380.
    int rows = std::max(area_h / gh - 7, 1);
    if (int(l.lines.size()) > rows) {
        l.lines.resize(std::size_t(rows));
        l.lines.back() = "...";
    }
    // The caption counts with 2 extra cells but never beyond the wrap width. The text lines can
    // only widen the box further.
    int widest = std::min(utf8_length(caption_) + 2, cells);
    for (const auto& line : l.lines) widest = std::max(widest, utf8_length(line));
    int button_w = 10 * gw, gap = 2 * gw;
    int buttons_w = int(buttons_.size()) * button_w + (int(buttons_.size()) - 1) * gap;
    int inner_w = std::max(widest * gw, buttons_w);
    l.line_height = gh;
    int caption_h = gh + 4, button_h = gh + 8;
    int w = inner_w + 4 * gw;
    int h = caption_h + gh + int(l.lines.size()) * gh + gh + button_h + gh;
    // A box larger than the area starts at the area's corner instead of a negative offset.
    l.frame = {std::max((area_w - w) / 2, 0), std::max((area_h - h) / 2, 0), w, h};
    l.caption_bar = {l.frame.x + 2, l.frame.y + 2, w - 4, caption_h};
    l.text_x = l.frame.x + 2 * gw;
    l.text_y = l.caption_bar.y + caption_h + gh;
    int bx = l.frame.x + (w - buttons_w) / 2;
    int by = l.text_y + int(l.lines.size()) * gh + gh;
    for (std::size_t i = 0; i < buttons_.size(); ++i) l.buttons.push_back({bx + int(i) * (button_w + gap), by, button_w, button_h});
    return l;
}

// Lays out in the area's size only, then moves every rectangle and the text origin by the area's
// offset.
DrawnMessageBox::Layout DrawnMessageBox::layout_in(int gw, int gh, const BoxRect& area) const {
    Layout l = layout(gw, gh, area.w, area.h);
    auto shift = [&](BoxRect& r) { r.x += area.x, r.y += area.y; };
    shift(l.frame);
    shift(l.caption_bar);
    for (BoxRect& b : l.buttons) shift(b);
    l.text_x += area.x, l.text_y += area.y;
    return l;
}

BoxRect visible_area(int wx, int wy, int w, int h, int area_top, const BoxRect& desk) {
    BoxRect whole{0, area_top, w, std::max(h - area_top, 0)};
    // Converts the desktop bounds to window coordinates by subtracting the window's position, then
    // intersects them with the area.
    int left = std::max(whole.x, desk.x - wx), top = std::max(whole.y, desk.y - wy);
    int right = std::min(whole.x + whole.w, desk.x + desk.w - wx), bottom = std::min(whole.y + whole.h, desk.y + desk.h - wy);
    // An empty intersection, such as a window wholly off the desktop, gives the whole area rather
    // than nothing.
    if (right - left < 1 || bottom - top < 1) return whole;
    return {left, top, right - left, bottom - top};
}

std::optional<MessageAnswer> DrawnMessageBox::key(BoxKey k) {
    int n = int(buttons_.size());
    switch (k) {
    case BoxKey::enter: return buttons_[std::size_t(focus_)].answer;
    case BoxKey::escape:
        // An answer that converts to 0 counts as no cancel answer, so Esc then returns nothing.
        if (int(cancel_)) return cancel_;
        return std::nullopt;
    // Next and previous wrap round. n is never 0, since every button set has a button.
    case BoxKey::next: focus_ = (focus_ + 1) % n; return std::nullopt;
    case BoxKey::previous: focus_ = (focus_ + n - 1) % n; return std::nullopt;
    case BoxKey::other: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<MessageAnswer> DrawnMessageBox::letter(char32_t c) {
    // Case folding covers ASCII letters only. The match uses the first byte of each button's text,
    // and the first matching button in order wins.
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        char32_t first = char32_t(static_cast<unsigned char>(buttons_[i].text[0]));
        if (first >= 'a' && first <= 'z') first -= 'a' - 'A';
        if (first == c) {
            focus_ = int(i);
            return buttons_[i].answer;
        }
    }
    return std::nullopt;
}

std::optional<MessageAnswer> DrawnMessageBox::click(const Layout& at, int x, int y) {
    // Bounded by both sizes, so a layout with fewer rectangles than buttons is still safe to use.
    for (std::size_t i = 0; i < at.buttons.size() && i < buttons_.size(); ++i)
        if (at.buttons[i].contains(x, y)) {
            focus_ = int(i);
            return buttons_[i].answer;
        }
    return std::nullopt;
}

}  // namespace tarvo::window
