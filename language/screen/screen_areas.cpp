/*
 * Shared state and helpers for the screen statements: the session's stack of open procedure
 * windows, argument splitting and evaluation, and drawing text into the current area. windows()
 * hooks command cleanup and the console's callbacks the first time it is used for a session.
 * current_area() describes the top open window, or the whole screen if none is open, and hands out
 * pointers to that area's cursor, which put_in_area and window_line move. open_definition pushes
 * windows onto the stack and close_from pops them; close_at_command_end closes them all when a
 * command ends and before the prompt.
 */
#include "language/screen/screen_areas.h"

#include <algorithm>

#include "host/messages/tarvo_error.h"
#include "host/runtime/builtin_prompt.h"
#include "host/runtime/command_cleanup.h"
#include "host/runtime/session.h"
#include "host/screen/display_string.h"
#include "host/screen/text_screen.h"
#include "language/interpreter/interpreter.h"
#include "platform/codepages/code_page.h"

namespace tarvo::screen_statements {

namespace {

// Blanks here include tabs, unlike the space-only trimming of the translation table.
bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The windows a command opened close when it ends, as its files do; the
// command rows, which they may have covered, are drawn again.
int close_at_command_end(Session& session) {
    auto& w = session.part<ProcedureWindows>();
    // The command rows are redrawn only when at least one window was closed.
    if (!w.open.empty()) {
        close_from(session, 0);
        session.part<BuiltinConsole>().lines.redraw();
    }
    return CommandCleanup::kContinue;
}

}  // namespace

ProcedureWindows& windows(Session& session) {
    auto& w = session.part<ProcedureWindows>();
    // The hooked flag installs the cleanup and console callbacks once per session; the lambdas
    // keep a reference to session.
    if (!w.hooked) {
        w.hooked = true;
        session.part<CommandCleanup>().add("screen windows", close_at_command_end);
        session.part<BuiltinConsole>().before_prompt = [&session] { close_at_command_end(session); };
        session.part<BuiltinConsole>().window_question = [&session](std::string_view prompt) {
            return window_question(session, prompt);
        };
        session.part<BuiltinConsole>().window_line = [&session](std::string_view text) {
            auto& pw = session.part<ProcedureWindows>();
            // Returning false leaves the line to the console's command rows: this happens with no
            // open window, with `.fix_output` set, or with no screen.
            if (pw.open.empty() || pw.fixed_output || !session.screen) return false;
            window_line(session, text);
            return true;
        };
    }
    return w;
}

Area current_area(Session& session) {
    auto& pw = windows(session);
    Area a;
    if (!pw.open.empty()) {
        // The top window is the last element of open, and the area's cursor pointers refer into
        // that element.
        OpenWindow& w = pw.open.back();
        a.top = w.top, a.left = w.left, a.rows = w.rows, a.columns = w.columns;
        a.attribute = w.attribute;
        a.row = &w.row;
        a.column = &w.column;
        a.window = &w;
        return a;
    }
    if (session.screen) {
        a.rows = session.screen->rows();
        a.columns = session.screen->columns();
        a.attribute = static_cast<std::uint16_t>(session.screen->attribute());
    }
    // With no window open, the cursor lives in screen_row and screen_column of ProcedureWindows.
    a.row = &pw.screen_row;
    a.column = &pw.screen_column;
    return a;
}

// Commas split items only outside quotes (`"` or `@`, each closed by the same character) and
// outside parentheses, and each item is trimmed. For example, `1,(2,3),"x,y"` gives `1`, `(2,3)`
// and `"x,y"`. Blank text gives no items, while `a,` gives two items, the second empty.
std::vector<std::string> split_arguments(std::string_view text) {
    std::vector<std::string> out;
    text = trim(text);
    if (text.empty()) return out;
    std::string item;
    char quote = 0;
    int depth = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '@') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            out.emplace_back(trim(item));
            item.clear();
            continue;
        }
        item += c;
    }
    out.emplace_back(trim(item));
    return out;
}

// One leading '(' is skipped, and the text runs to the ')' that closes it; for example, `(3,(4))
// rest` gives `3,(4)`. Without such a ')', an argument error is thrown.
std::string_view inside_parentheses(std::string_view args) {
    args = trim(args);
    if (!args.empty() && args.front() == '(') args.remove_prefix(1);
    // the statement's own '(' is part of its keyword: the text ends at the matching ')'
    int depth = 0;
    char quote = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        char c = args[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '@') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A ')' met at depth zero is the closing one; inner pairs only raise and lower the
            // depth.
            if (depth-- == 0) return args.substr(0, i);
        }
    }
    throw TarvoError(kErrorArgument, std::string(args));
}

// Only the first `count` items must be present and non-empty; any items after them are not
// checked.
void need(const std::vector<std::string>& args, std::size_t count) {
    if (args.size() < count) throw TarvoError(kErrorArgument, "");
    for (std::size_t i = 0; i < count; ++i)
        if (args[i].empty()) throw TarvoError(kErrorArgument, "");
}

// Text values are rejected, and numbers lose their fraction through integer_part.
std::int64_t number_argument(interp::Interpreter& in, std::string_view text) {
    if (trim(text).empty()) throw TarvoError(kErrorArgument, std::string(text));
    Value v = in.evaluate(text);
    if (v.is_text()) throw TarvoError(kErrorArgument, std::string(text));
    return v.number.integer_part();
}

int cell_argument(interp::Interpreter& in, std::string_view text) {
    // The bound keeps the value well inside int before the cast.
    constexpr std::int64_t kFarthest = 100000;
    const std::int64_t n = number_argument(in, text);
    if (n < -kFarthest || n > kFarthest) throw TarvoError(kErrorArgument, std::string(text));
    return static_cast<int>(n);
}

std::string text_argument(interp::Interpreter& in, std::string_view text) {
    // A blank argument gives an empty string without being evaluated.
    if (trim(text).empty()) return {};
    return shown_value(in.evaluate(text));
}

std::string shown_value(const Value& value) {
    if (value.is_text()) return value.text;
    // Flags are shown as "y" or "n" depending on whether their integer part is non-zero.
    if (value.kind == ValueKind::flag) return value.number.integer_part() ? "y" : "n";
    return value.number.to_string();
}

std::uint16_t attribute_of(Session& session, std::int64_t number) {
    // Number 0 means the current area's attribute; otherwise only table entries 1 to 94 are
    // accepted, and without a screen the fixed value 0x07 is returned.
    if (number == 0) return current_area(session).attribute;
    if (number < 1 || number > 94) throw TarvoError(kErrorArgument, std::to_string(number));
    if (!session.screen) return 0x07;
    return session.screen->attribute_table().get(static_cast<int>(number));
}

void put_in_area(Session& session, int row, int column, std::string_view text, int attribute) {
    Area a = current_area(session);
    // A negative attribute means the area's own attribute.
    const std::uint16_t attr = attribute < 0 ? a.attribute : static_cast<std::uint16_t>(attribute);
    // the cells of the text that fall inside the area, with the controls that change the attribute
    std::string shown;
    int cell = column, first = -1;
    const bool row_inside = row >= 0 && row < a.rows;
    DisplayReader reader(text.data(), static_cast<int>(text.size()));
    DisplayItem item;
    while (reader.next(item)) {
        // Attribute controls are kept wherever they fall, with the low byte first, so the colours
        // stay right for the cells that are shown.
        if (item.kind == DisplayItem::attribute) {
            shown += char(kAttributeControl);
            shown += char(item.value & 0xFF);
            shown += char(item.value >> 8);
            continue;
        }
        // Format items take no cell.
        if (item.kind == DisplayItem::format) continue;
        // Cells outside the area's columns are dropped but still counted. For example, "abcd" at
        // column -2 in a 10-column area shows "cd" from column 0 and leaves the cursor at column
        // 2.
        if (cell >= 0 && cell < a.columns) {
            if (first < 0) first = cell;
            if (item.value < 256) {
                shown += char(item.value);
            } else {
                shown += char(kWideControl);
                shown += char(kWideMarker);
                shown += char(item.value & 0xFF);
                shown += char(item.value >> 8);
            }
        }
        ++cell;
    }
    // When nothing lands on a visible cell, the row is outside the area, or there is no screen,
    // nothing is drawn, yet the cursor still moves below.
    if (row_inside && first >= 0 && session.screen) {
        TextScreen& s = *session.screen;
        s.put_text((a.top + row) * s.cell_height10(), (a.left + first) * s.cell_width10(), attr, shown);
    }
    *a.row = row;
    *a.column = cell;
}

// Cuts the text after `width` visible cells and pads it with spaces; for example, "abcdef" at
// width 4 gives "abcd", and "ab" at width 4, right-aligned, gives "  ab".
std::string fitted(std::string_view text, int width, bool right_aligned) {
    // whole controls are kept; the text is cut after `width` cells
    std::string out;
    int taken = 0;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = 1;
        bool visible = true;
        // An attribute control takes 3 bytes and a wide character 4; format controls take 1 byte
        // and no cell.
        if (c == kAttributeControl) len = 3, visible = false;
        else if (c == kWideControl && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == kWideMarker) len = 4;
        else if (is_format_control(c)) visible = false;
        // Invisible controls that come after the cut are still kept up to the next visible
        // character.
        if (visible && taken >= width) break;
        // The min keeps a control cut short at the end of the text from reading past it.
        out.append(text.substr(i, std::min(len, text.size() - i)));
        if (visible) ++taken;
        i += len;
    }
    const std::string pad(static_cast<std::size_t>(std::max(width - taken, 0)), ' ');
    return right_aligned ? pad + out : out + pad;
}

std::string display_from_utf8(std::string_view utf8) {
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        // The lead byte gives the sequence length, and continuation bytes are taken as their low
        // six bits without further checks; for example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = c;
        std::size_t len = 1;
        if (c >= 0xF0) len = 4, cp = c & 0x07;
        else if (c >= 0xE0) len = 3, cp = c & 0x0F;
        else if (c >= 0xC0) len = 2, cp = c & 0x1F;
        // An incomplete sequence at the end ends the conversion, and its bytes are dropped.
        if (i + len > utf8.size()) break;
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        // Characters the page holds become one byte; other 16-bit characters become the 4-byte
        // wide sequence, and anything beyond 0xFFFF becomes '?'.
        int byte = cp < 0x80 ? static_cast<int>(cp) : from_unicode(cp);
        if (byte >= 0) {
            out += char(byte);
        } else if (cp <= 0xFFFF) {
            out += char(kWideControl);
            out += char(kWideMarker);
            out += char(cp & 0xFF);
            out += char(cp >> 8);
        } else {
            out += '?';
        }
    }
    return out;
}

void window_line(Session& session, std::string_view text) {
    Area a = current_area(session);
    if (a.rows <= 0) return;
    int row = *a.row;
    // In a 5-row window with the cursor at row 5 and column 0, the area scrolls by one line, the
    // text goes on row 4 and the cursor moves to row 5.
    if (*a.column > 0) ++row;  // a line starts on a fresh row
    if (row >= a.rows) {
        if (session.screen) session.screen->scroll_cells(a.top, a.left, a.rows, a.columns, row - a.rows + 1, a.attribute);
        row = a.rows - 1;
    }
    put_in_area(session, row, 0, fitted(text, a.columns, false));
    *a.column = 0;
    *a.row = row + 1;
    // the cursor stays below the last line: the next line decides whether to scroll
}

// Pops windows down to `index` entries; a screen window is closed only when it is the screen's
// current one with the same number.
void close_from(Session& session, std::size_t index) {
    auto& pw = session.part<ProcedureWindows>();
    while (pw.open.size() > index) {
        if (session.screen && session.screen->current_window().number == pw.open.back().screen_number)
            session.screen->close_window();
        pw.open.pop_back();
    }
}

void draw_frame(Session& session, const OpenWindow& w, std::string_view title) {
    if (!w.frame || !session.screen) return;
    TextScreen& s = *session.screen;
    // Frame numbers 1 to 3 pick line forms 0 to 2, and other values are clamped; a key with no
    // line character draws '+'.
    const int form = std::clamp(w.frame - 1, 0, 2);
    auto ch = [&](char key) {
        const int b = pseudo_graphic(key, form, -1);  // in the internal page
        return char(b < 0 ? '+' : b);
    };
    const int width = w.outer_right - w.outer_left + 1;
    auto put = [&](int row, int column, const std::string& text) {
        s.put_text(row * s.cell_height10(), column * s.cell_width10(), w.attribute, text);
    };
    std::string top(static_cast<std::size_t>(width), ch('0')), bottom = top;
    top.front() = ch('7'), top.back() = ch('9');
    bottom.front() = ch('1'), bottom.back() = ch('3');
    if (!title.empty() && width > 4) {
        std::string t = fitted(title, std::min<int>(visible_length(title), width - 4), false);
        // The title is centred: with width 20 and a 4-cell title, it starts at (20 - 4) / 2 = 8.
        std::size_t at = static_cast<std::size_t>((width - visible_length(t)) / 2);
        top = top.substr(0, at) + t + top.substr(at + static_cast<std::size_t>(visible_length(t)));
    }
    put(w.outer_top, w.outer_left, top);
    put(w.outer_bottom, w.outer_left, bottom);
    for (int r = w.outer_top + 1; r < w.outer_bottom; ++r) {
        put(r, w.outer_left, std::string(1, ch('.')));
        put(r, w.outer_right, std::string(1, ch('.')));
    }
}

// The corners must lie on a screen of 25 by 80 cells when there is none, and a framed window needs
// at least 3 rows and 3 columns. For example, 0,0,4,9 with a frame gives an inner area of 3 rows
// by 8 columns at row 1, column 1.
OpenWindow& open_definition(Session& session, int number, const WindowDefinition& d) {
    auto& pw = windows(session);
    const int rows = session.screen ? session.screen->rows() : 25;
    const int columns = session.screen ? session.screen->columns() : 80;
    const int inner = d.frame ? 2 : 0;
    if (d.top < 0 || d.left < 0 || d.bottom >= rows || d.right >= columns || d.bottom - d.top + 1 < inner + 1 ||
        d.right - d.left + 1 < inner + 1)
        throw TarvoError(kErrorArgument, std::to_string(d.top) + "," + std::to_string(d.left) + "," +
                                             std::to_string(d.bottom) + "," + std::to_string(d.right));
    OpenWindow w;
    w.definition = number;
    w.frame = d.frame;
    w.attribute = attribute_of(session, d.attribute);
    // A font chosen for the windows replaces the font of the entry's attribute.
    if (pw.font >= 0) w.attribute = with_font(w.attribute, pw.font);
    w.outer_top = d.top, w.outer_left = d.left, w.outer_bottom = d.bottom, w.outer_right = d.right;
    const int f = d.frame ? 1 : 0;
    w.top = d.top + f, w.left = d.left + f;
    w.rows = d.bottom - d.top + 1 - 2 * f;
    w.columns = d.right - d.left + 1 - 2 * f;
    if (session.screen) {
        TextScreen& s = *session.screen;
        const int flags = pw.shadows ? kWindowShadow : 0;
        w.screen_number = s.open_window(d.top * s.cell_height10(), d.left * s.cell_width10(),
                                        (d.bottom - d.top + 1) * s.cell_height10(),
                                        (d.right - d.left + 1) * s.cell_width10(), w.attribute, flags);
        // A screen window number of 0 means the open failed; the throw comes before the push, so
        // the stack is unchanged.
        if (w.screen_number == 0) throw TarvoError(kErrorNoWindow, "");
    }
    pw.open.push_back(w);
    // The frame is drawn from the stored element, after the push.
    draw_frame(session, pw.open.back(), d.title);
    return pw.open.back();
}

}  // namespace tarvo::screen_statements
