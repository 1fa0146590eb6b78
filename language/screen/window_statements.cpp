// The screen windows of procedures: definitions numbered 1-99, opened on the
// screen's window stack (each restores exactly what it covered when it
// closes), text into the current window, scrolling, moving.
//   .okno(N,TOP,LEFT,BOTTOM,RIGHT[,A[,FRAME[,TITLE]]])  defines window N (`.window(`)
//   .horni(N,ROW) .dolni(N,ROW) .leva(N,COLUMN) .prava(N,COLUMN)  one side of it
//   .opnwin(N)  opens it on top; .clswin(N) closes it and those above it;
//   .remwin(N)  closes it and forgets it; .stpwin closes the top window
//   .newwin(TOP,LEFT,BOTTOM,RIGHT[,A[,FRAME[,TITLE]]])  defines nothing, opens; .oldwin() closes it
//   .subwin(TOP,LEFT,BOTTOM,RIGHT[,A])  a window without frame inside the current one
//   .win(TEXT) a line; .wino(TEXT) at the cursor; .win1(TEXT) title; .win2(TEXT) bottom line
//   .winw( .winw3( .winw1( .winw2(  the same with UTF-8 text
//   .swin(NAME[,N]) .swino( .swin1( .swin2(  read those places back (of open window N)
//   .writeside(SIDE,TEXT)  text on the frame: 1 top, 2 bottom, 3 left, 4 right
//   .roll N  the current window's lines up N (down when negative)
//   .scroll N[,FIRST,LAST]  rows FIRST-LAST of it up N
//   .movwin ROWS,COLUMNS  moves the current window; .putwin leaves it (frame and shadow too) on the screen below
//   .setshadow 0|1  shadows of the windows opened from now on
//   .getwin(NAME)  the current window's number (0 the whole screen)
//   .winsize(ROWS,COLUMNS)  the size of its inside into two number variables
//   win N  (command) opens window N; winwin(N) fits the main window to it; maxwin(S) shows
//   the main window maximised (1), normal (0) or minimised (-1)
#include <algorithm>

#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "host/screen/display_string.h"
#include "host/screen/text_screen.h"
#include "language/interpreter/interpreter.h"
#include "language/screen/screen_areas.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/codepages/code_page.h"

namespace tarvo::screen_statements {

namespace {

using interp::Interpreter;
using interp::Statement;
using vocabulary::kCommands;
using vocabulary::kSettings;
using vocabulary::kWindows;

constexpr int kLastDefinition = 99;
constexpr int kFirstNewwin = 1000;  // windows of `.newwin(` take numbers from here

std::vector<std::string> parenthesised(const Statement& st) { return split_arguments(inside_parentheses(st.args)); }

int definition_number(Interpreter& in, const std::string& text) {
    const std::int64_t n = number_argument(in, text);
    if (n < 1 || n > kLastDefinition) throw TarvoError(kErrorArgument, text);
    return static_cast<int>(n);
}

WindowDefinition read_definition(Interpreter& in, const std::vector<std::string>& args, std::size_t at) {
    need(args, at + 4);
    WindowDefinition d;
    d.top = cell_argument(in, args[at]);
    d.left = cell_argument(in, args[at + 1]);
    d.bottom = cell_argument(in, args[at + 2]);
    d.right = cell_argument(in, args[at + 3]);
    if (args.size() > at + 4 && !args[at + 4].empty()) {
        d.attribute = cell_argument(in, args[at + 4]);
        attribute_of(in.session(), d.attribute);  // 16 now rather than when it opens
    }
    if (args.size() > at + 5 && !args[at + 5].empty()) {
        const std::int64_t frame = number_argument(in, args[at + 5]);
        if (frame < 0 || frame > 3) throw TarvoError(kErrorArgument, args[at + 5]);
        d.frame = static_cast<int>(frame);
    }
    if (args.size() > at + 6) d.title = text_argument(in, args[at + 6]);
    return d;
}

WindowDefinition& defined(Interpreter& in, int number) {
    auto& defs = windows(in.session()).definitions;
    auto it = defs.find(number);
    if (it == defs.end()) throw TarvoError(kErrorArgument, std::to_string(number));
    return it->second;
}

// Index of the open window of a definition, or -1.
int open_index(ProcedureWindows& pw, int definition) {
    for (std::size_t i = pw.open.size(); i-- > 0;)
        if (pw.open[i].definition == definition) return static_cast<int>(i);
    return -1;
}

void side(Interpreter& in, const Statement& st, int which) {
    auto args = parenthesised(st);
    need(args, 2);
    const int n = definition_number(in, args[0]);
    const int value = cell_argument(in, args[1]);
    WindowDefinition& d = windows(in.session()).definitions[n];
    (which == 0 ? d.top : which == 1 ? d.bottom : which == 2 ? d.left : d.right) = value;
}

OpenWindow& current_window(Session& session) {
    auto& pw = windows(session);
    if (pw.open.empty()) throw TarvoError(kErrorArgument, "");
    return pw.open.back();
}

// Text on a side of the current window's frame, centred on the top and the
// bottom, from the top down on the left and the right.
void write_side(Session& session, int which, std::string_view text) {
    OpenWindow& w = current_window(session);
    if (!w.frame) throw TarvoError(kErrorArgument, "");
    if (!session.screen) return;
    TextScreen& s = *session.screen;
    auto put = [&](int row, int column, const std::string& t) {
        s.put_text(row * s.cell_height10(), column * s.cell_width10(), w.attribute, t);
    };
    if (which == 1 || which == 2) {
        // the frame is drawn again first, so that a shorter text leaves no rest of a longer one
        const int width = w.outer_right - w.outer_left + 1;
        if (width <= 4) return;
        std::string t = fitted(text, std::min(visible_length(text), width - 4), false);
        const int column = w.outer_left + (width - visible_length(t)) / 2;
        const int form = std::clamp(w.frame - 1, 0, 2);
        const int line = pseudo_graphic('0', form, -1);
        put(which == 1 ? w.outer_top : w.outer_bottom, w.outer_left + 1,
            std::string(static_cast<std::size_t>(width - 2), char(line < 0 ? '-' : line)));
        put(which == 1 ? w.outer_top : w.outer_bottom, column, t);
        return;
    }
    if (which == 3 || which == 4) {
        const int column = which == 3 ? w.outer_left : w.outer_right;
        int row = w.outer_top + 1;
        DisplayReader reader(text.data(), static_cast<int>(text.size()));
        DisplayItem item;
        while (reader.next(item) && row < w.outer_bottom) {
            if (item.kind != DisplayItem::character || item.value > 255) continue;
            put(row++, column, std::string(1, char(item.value)));
        }
        return;
    }
    throw TarvoError(kErrorArgument, std::to_string(which));
}

// The area a `.swin…(` reads: the open window of definition N, the whole
// screen for 0, the current area without a number.
Area area_of(Interpreter& in, const std::vector<std::string>& args) {
    Session& s = in.session();
    if (args.size() < 2) return current_area(s);
    const std::int64_t n = number_argument(in, args[1]);
    if (n == 0) {
        Area a;
        auto& pw = windows(s);
        if (s.screen) a.rows = s.screen->rows(), a.columns = s.screen->columns();
        a.row = &pw.screen_row;
        a.column = &pw.screen_column;
        return a;
    }
    auto& pw = windows(s);
    const int at = n >= 1 && n <= kLastDefinition ? open_index(pw, int(n)) : -1;
    if (at < 0) throw TarvoError(kErrorArgument, args[1]);
    OpenWindow& w = pw.open[std::size_t(at)];
    Area a;
    a.top = w.top, a.left = w.left, a.rows = w.rows, a.columns = w.columns;
    a.attribute = w.attribute;
    a.row = &w.row;
    a.column = &w.column;
    a.window = &w;
    return a;
}

// The text of a row of an area, from a column to its end, as a display string.
std::string area_text(Session& session, const Area& a, int row, int column) {
    if (!session.screen || row < 0 || row >= a.rows || column >= a.columns) return {};
    std::string t = session.screen->read_text(a.top + row, a.left + std::max(column, 0), a.columns - std::max(column, 0));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// The title (top) or bottom line of a window's frame.
std::string frame_text(Session& session, const OpenWindow& w, bool top) {
    if (!w.frame || !session.screen) return {};
    const int form = std::clamp(w.frame - 1, 0, 2);
    std::string t = session.screen->read_text(top ? w.outer_top : w.outer_bottom, w.outer_left + 1,
                                              w.outer_right - w.outer_left - 1);
    // the frame's own line characters are no part of the text
    const char line = char(pseudo_graphic('0', form, -1));
    std::size_t a = t.find_first_not_of(line), b = t.find_last_not_of(line);
    if (a == std::string::npos) return {};
    t = t.substr(a, b - a + 1);
    return t;
}

// .swin(NAME[,N]) the line before the cursor (the cursor's own when it stands
// inside a line), .swino( from the cursor on, .swin1( / .swin2( the title and
// the bottom line, of window N or of the current area.
void read_back(Interpreter& in, const Statement& st, int what) {
    auto args = parenthesised(st);
    need(args, 1);
    if (args.size() > 2) throw TarvoError(kErrorArgument, std::string(st.args));
    Session& s = in.session();
    Area a = area_of(in, args);
    std::string text;
    if (what == 0) text = area_text(s, a, *a.column > 0 ? *a.row : *a.row - 1, 0);
    else if (what == 1) text = area_text(s, a, *a.row, *a.column);
    else if (a.window) text = frame_text(s, *a.window, what == 2);
    else if (args.size() < 2) current_window(s);  // no window open: 16
    in.variables().set_text(args[0], text);
}

// The cells of the current window's whole rectangle, as display strings a row.
struct SavedWindow {
    std::vector<std::string> rows;
};

SavedWindow save_cells(Session& session, const OpenWindow& w) {
    SavedWindow saved;
    if (!session.screen) return saved;
    TextScreen& s = *session.screen;
    for (int r = w.outer_top; r <= w.outer_bottom; ++r) {
        std::string row;
        std::uint16_t last = 0xFFFF;
        for (int c = w.outer_left; c <= w.outer_right; ++c) {
            Cell cell = s.cell(r, c);
            if (cell.attribute != last) {
                row += char(kAttributeControl);
                row += char(cell.attribute & 0xFF);
                row += char(cell.attribute >> 8);
                last = cell.attribute;
            }
            if (cell.character < 256) {
                row += char(cell.character);
            } else {
                row += char(kWideControl);
                row += char(kWideMarker);
                row += char(cell.character & 0xFF);
                row += char(cell.character >> 8);
            }
        }
        saved.rows.push_back(std::move(row));
    }
    return saved;
}

void put_cells(Session& session, const SavedWindow& saved, int top, int left) {
    if (!session.screen) return;
    TextScreen& s = *session.screen;
    for (std::size_t i = 0; i < saved.rows.size(); ++i)
        s.put_text((top + static_cast<int>(i)) * s.cell_height10(), left * s.cell_width10(), -1, saved.rows[i]);
}

void move_window(Interpreter& in, const Statement& st) {
    auto args = split_arguments(st.args);
    need(args, 2);
    const int down = cell_argument(in, args[0]);
    const int across = cell_argument(in, args[1]);
    Session& s = in.session();
    auto& pw = windows(s);
    OpenWindow w = current_window(s);
    WindowDefinition d;
    d.top = w.outer_top + down, d.bottom = w.outer_bottom + down;
    d.left = w.outer_left + across, d.right = w.outer_right + across;
    d.frame = 0;  // the frame comes back with the cells
    const int rows = s.screen ? s.screen->rows() : 25, columns = s.screen ? s.screen->columns() : 80;
    if (d.top < 0 || d.left < 0 || d.bottom >= rows || d.right >= columns) throw TarvoError(kErrorArgument, std::string(st.args));
    SavedWindow saved = save_cells(s, w);
    close_from(s, pw.open.size() - 1);
    OpenWindow& moved = open_definition(s, w.definition, d);
    moved.attribute = w.attribute;
    moved.frame = w.frame;
    moved.from_newwin = w.from_newwin;
    moved.top = w.top + down, moved.left = w.left + across, moved.rows = w.rows, moved.columns = w.columns;
    moved.row = w.row, moved.column = w.column;
    put_cells(s, saved, d.top, d.left);
}

void write_in_window(Interpreter& in, const Statement& st, int how, bool utf8) {
    auto args = parenthesised(st);
    std::string text = args.empty() ? std::string() : text_argument(in, args[0]);
    if (utf8) text = display_from_utf8(text);
    Session& s = in.session();
    switch (how) {
        case 0: window_line(s, text); break;
        case 1: write_side(s, 1, text); break;
        case 2: write_side(s, 2, text); break;
        default: {
            Area a = current_area(s);
            put_in_area(s, *a.row, *a.column, text);
        }
    }
}

void scroll(Interpreter& in, int lines, int first, int last) {
    Session& s = in.session();
    Area a = current_area(s);
    first = std::max(first, 0);
    last = std::min(last, a.rows - 1);
    if (!s.screen || first > last || lines == 0) return;
    s.screen->scroll_cells(a.top + first, a.left, last - first + 1, a.columns, lines, a.attribute);
}

}  // namespace

void register_window_statements() {
    using interp::register_executor;
    register_executor(kWindows, 1, [](Interpreter& in, const Statement& st) {
        auto args = parenthesised(st);
        need(args, 1);
        const int n = definition_number(in, args[0]);
        windows(in.session()).definitions[n] = read_definition(in, args, 1);
    });
    register_executor(kWindows, 2, [](Interpreter& in, const Statement& st) { side(in, st, 0); });
    register_executor(kWindows, 3, [](Interpreter& in, const Statement& st) { side(in, st, 1); });
    register_executor(kWindows, 4, [](Interpreter& in, const Statement& st) { side(in, st, 2); });
    register_executor(kWindows, 5, [](Interpreter& in, const Statement& st) { side(in, st, 3); });
    auto open = [](Interpreter& in, int n) {
        auto& pw = windows(in.session());
        if (open_index(pw, n) >= 0) throw TarvoError(kErrorArgument, std::to_string(n));
        open_definition(in.session(), n, defined(in, n));
    };
    register_executor(kWindows, 6, [open](Interpreter& in, const Statement& st) {
        auto args = parenthesised(st);
        need(args, 1);
        open(in, definition_number(in, args[0]));
    });
    register_executor(kCommands, 36, [open](Interpreter& in, const Statement& st) {  // win N
        open(in, definition_number(in, std::string(st.args)));
    });
    auto close = [](Interpreter& in, const Statement& st, bool forget) {
        auto args = parenthesised(st);
        need(args, 1);
        const int n = definition_number(in, args[0]);
        auto& pw = windows(in.session());
        const int i = open_index(pw, n);
        if (i < 0 && (!forget || !pw.definitions.count(n))) throw TarvoError(kErrorArgument, args[0]);
        if (i >= 0) close_from(in.session(), static_cast<std::size_t>(i));
        if (forget) pw.definitions.erase(n);
    };
    register_executor(kWindows, 7, [close](Interpreter& in, const Statement& st) { close(in, st, false); });
    register_executor(kWindows, 8, [close](Interpreter& in, const Statement& st) { close(in, st, true); });
    register_executor(kWindows, 9, [](Interpreter& in, const Statement&) {  // .stpwin
        auto& pw = windows(in.session());
        if (!pw.open.empty()) close_from(in.session(), pw.open.size() - 1);
    });
    register_executor(kWindows, 30, [](Interpreter& in, const Statement& st) {  // .newwin(
        auto& pw = windows(in.session());
        int n = kFirstNewwin;
        for (const auto& w : pw.open) n = std::max(n, w.definition + 1);
        open_definition(in.session(), n, read_definition(in, parenthesised(st), 0)).from_newwin = true;
    });
    register_executor(kWindows, 31, [](Interpreter& in, const Statement&) {  // .oldwin()
        auto& pw = windows(in.session());
        for (std::size_t i = pw.open.size(); i-- > 0;)
            if (pw.open[i].from_newwin) return close_from(in.session(), i);
        throw TarvoError(kErrorArgument, "");
    });
    register_executor(kWindows, 85, [](Interpreter& in, const Statement& st) {  // .subwin(
        auto args = parenthesised(st);
        Area a = current_area(in.session());
        WindowDefinition d = read_definition(in, args, 0);
        if (args.size() > 5) throw TarvoError(kErrorArgument, std::string(st.args));
        d.frame = 0;
        if (d.top < 0 || d.left < 0 || d.bottom >= a.rows || d.right >= a.columns) throw TarvoError(kErrorArgument, std::string(st.args));
        d.top += a.top, d.bottom += a.top, d.left += a.left, d.right += a.left;
        if (args.size() < 5) d.attribute = 0;
        auto& pw = windows(in.session());
        const bool shadows = pw.shadows;
        pw.shadows = false;
        int n = kFirstNewwin;
        for (const auto& w : pw.open) n = std::max(n, w.definition + 1);
        try {
            open_definition(in.session(), n, d).from_newwin = true;
        } catch (...) {
            pw.shadows = shadows;
            throw;
        }
        pw.shadows = shadows;
    });
    register_executor(kWindows, 16, [](Interpreter& in, const Statement& st) {  // .setshadow
        const std::int64_t on = number_argument(in, st.args);
        if (on != 0 && on != 1) throw TarvoError(kErrorArgument, std::string(st.args));
        windows(in.session()).shadows = on == 1;
    });
    register_executor(kWindows, 17, [](Interpreter& in, const Statement& st) { write_in_window(in, st, 0, false); });
    register_executor(kWindows, 18, [](Interpreter& in, const Statement& st) { write_in_window(in, st, 1, false); });
    register_executor(kWindows, 19, [](Interpreter& in, const Statement& st) { write_in_window(in, st, 2, false); });
    register_executor(kWindows, 20, [](Interpreter& in, const Statement& st) { write_in_window(in, st, 3, false); });
    register_executor(kWindows, 29, [](Interpreter& in, const Statement& st) { write_in_window(in, st, 0, true); });
    register_executor(kWindows, 44, [](Interpreter& in, const Statement& st) { write_in_window(in, st, 1, true); });
    register_executor(kWindows, 45, [](Interpreter& in, const Statement& st) { write_in_window(in, st, 2, true); });
    register_executor(kWindows, 46, [](Interpreter& in, const Statement& st) { write_in_window(in, st, 3, true); });
    // .setfntw N: the windows opened from now on (frame, title, text) in screen font N (0-90).
    register_executor(kSettings, 96, [](Interpreter& in, const Statement& st) {
        const std::int64_t font = number_argument(in, st.args);
        if (font < 0 || font > 90) throw TarvoError(kErrorArgument, std::string(st.args));
        windows(in.session()).font = static_cast<int>(font);
    });
    register_executor(kWindows, 21, [](Interpreter& in, const Statement& st) { read_back(in, st, 0); });
    register_executor(kWindows, 24, [](Interpreter& in, const Statement& st) { read_back(in, st, 1); });
    register_executor(kWindows, 22, [](Interpreter& in, const Statement& st) { read_back(in, st, 2); });
    register_executor(kWindows, 23, [](Interpreter& in, const Statement& st) { read_back(in, st, 3); });
    register_executor(kWindows, 26, [](Interpreter& in, const Statement& st) {  // .writeside(
        auto args = parenthesised(st);
        need(args, 2);
        write_side(in.session(), cell_argument(in, args[0]), text_argument(in, args[1]));
    });
    register_executor(kWindows, 25, [](Interpreter& in, const Statement& st) {  // .roll N
        scroll(in, cell_argument(in, st.args), 0, 1 << 20);
    });
    register_executor(kWindows, 71, [](Interpreter& in, const Statement& st) {  // .scroll N[,FIRST,LAST]
        auto args = split_arguments(st.args);
        need(args, 1);
        const int lines = cell_argument(in, args[0]);
        int first = 0, last = 1 << 20;
        if (args.size() >= 3) {
            first = cell_argument(in, args[1]);
            last = cell_argument(in, args[2]);
            if (first < 0 || last < first) throw TarvoError(kErrorArgument, std::string(st.args));
        }
        scroll(in, lines, first, last);
    });
    register_executor(kSettings, 52, move_window);
    register_executor(kSettings, 53, [](Interpreter& in, const Statement&) {  // .putwin
        Session& s = in.session();
        auto& pw = windows(s);
        const OpenWindow& w = current_window(s);
        if (s.screen && s.screen->current_window().number == w.screen_number) s.screen->release_window();
        pw.open.pop_back();
    });
    register_executor(kWindows, 86, [](Interpreter& in, const Statement& st) {  // .getwin(NAME)
        auto args = parenthesised(st);
        need(args, 1);
        auto& pw = windows(in.session());
        in.variables().set_number(args[0], Number::integer(pw.open.empty() ? 0 : pw.open.back().definition));
    });
    register_executor(kWindows, 41, [](Interpreter& in, const Statement& st) {  // .winsize(ROWS,COLUMNS)
        auto args = parenthesised(st);
        need(args, 2);
        Area a = current_area(in.session());
        in.variables().set_number(args[0], Number::integer(a.rows));
        in.variables().set_number(args[1], Number::integer(a.columns));
    });
    register_executor(kCommands, 57, [](Interpreter& in, const Statement& st) {  // winwin(N)
        auto args = parenthesised(st);
        need(args, 1);
        const int n = definition_number(in, args[0]);
        const WindowDefinition& d = defined(in, n);
        Session& s = in.session();
        if (!s.host || !s.screen) return;
        const int cw = s.screen->cell_width10() / 10, ch = s.screen->cell_height10() / 10;
        s.host->fit_window({d.left * cw, d.top * ch, (d.right + 1) * cw, (d.bottom + 1) * ch});
    });
    register_executor(kCommands, 66, [](Interpreter& in, const Statement& st) {  // maxwin(S)
        auto args = parenthesised(st);
        const std::int64_t how = args.empty() ? 1 : number_argument(in, args[0]);
        if (how < -1 || how > 1) throw TarvoError(kErrorArgument, std::string(st.args));
        if (in.session().host)
            in.session().host->show_window(how > 0 ? WindowShow::maximized : how < 0 ? WindowShow::minimized : WindowShow::normal);
    });
}

}  // namespace tarvo::screen_statements
