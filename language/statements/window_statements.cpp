// Statements that reach the program's window through the host: how it is
// shown (.gomin, .gomax, .gomid, .gowin, .setfocus, .gonone hiding it behind
// a notification icon), the global hot key (.external_hotkey), the mouse
// pointer: its shape (.setmcur(), shown or hidden (.setmouse(), moved to a
// cell, a pixel or by cells (.putmouse(, .putmouseg(, .putmouser(), the
// rows and columns one wheel step moves (.mousevh(), and the last mouse
// event (.getmouse, mou, mour). Without a window (headless) they change nothing and the queries
// answer as a window that was never touched would.
#include <algorithm>
#include <vector>

#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/statements/statements.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/codepages/code_page.h"

namespace tarvo::statements {
namespace {

using interp::Interpreter;
using interp::Statement;
using vocabulary::kCommands;
using vocabulary::kFacilities;
using vocabulary::kWindows;

constexpr int kLastPointer = 12;  // the cursor table: 0 arrow ... 12 spindle
constexpr int kArrowPointer = 0, kNoPointer = 5;

struct MouseState {
    bool shown = true;
    int pointer = kArrowPointer;
    int wheel_rows = 1, wheel_columns = 1;  // .mousevh(
};

std::vector<std::string> parenthesised(std::string_view args) {
    std::string_view a = trimmed(args);
    if (!a.empty() && a.front() == '(') a.remove_prefix(1);
    return comma_arguments(a);
}

void move_pointer(Interpreter& in, std::int64_t x10, std::int64_t y10) {
    const TextScreen* screen = in.session().screen;
    if (screen) {
        x10 = std::clamp<std::int64_t>(x10, 0, screen->width10() - 1);
        y10 = std::clamp<std::int64_t>(y10, 0, screen->height10() - 1);
    }
    if (in.session().host) in.session().host->move_pointer(int(x10), int(y10));
}

void show(Interpreter& in, WindowShow how) {
    if (in.session().host) in.session().host->show_window(how);
}

// The last mouse event into the system variables: $strlen the text row,
// $filerr the column (both from 1; 0 before any event), $exstat the button
// (1 left, 2 right, 3 middle) negated for a release, $stav the event count.
void report_mouse(Interpreter& in, bool in_pixels) {
    MouseEvent e = in.session().host ? in.session().host->last_mouse_event() : MouseEvent{};
    std::int64_t row = 0, column = 0;
    if (e.sequence != 0) {
        if (in_pixels) {
            row = e.y10 / 10, column = e.x10 / 10;
        } else if (const TextScreen* screen = in.session().screen) {
            row = e.y10 / std::max(screen->cell_height10(), 1) + 1;
            column = e.x10 / std::max(screen->cell_width10(), 1) + 1;
        }
    }
    auto& v = in.variables();
    v.set_system_number("$strlen", row);
    v.set_system_number("$filerr", column);
    v.set_system_number("$exstat", e.down ? int(e.button) : -int(e.button));
    v.set_system_number("$stav", e.sequence);
}

}  // namespace

void register_window_statements() {
    interp::register_executor(kWindows, 32, [](Interpreter& in, const Statement&) { show(in, WindowShow::minimized); });
    interp::register_executor(kWindows, 33, [](Interpreter& in, const Statement&) { show(in, WindowShow::maximized); });
    // .gomid and .gowin: the normal window; .setfocus: shown and brought forward.
    interp::register_executor(kWindows, 34, [](Interpreter& in, const Statement&) { show(in, WindowShow::normal); });
    interp::register_executor(kWindows, 35, [](Interpreter& in, const Statement&) { show(in, WindowShow::normal); });
    interp::register_executor(kWindows, 58, [](Interpreter& in, const Statement&) { show(in, WindowShow::normal); });
    // .gonone [TEXT]: behind a notification icon with TEXT as its tooltip; $exstat 1 when hidden.
    interp::register_executor(kWindows, 48, [](Interpreter& in, const Statement& st) {
        std::string tip = trimmed(st.args).empty() ? std::string() : text_argument(in, st.args);
        bool hidden = in.session().host && in.session().host->hide_to_tray(to_utf8(tip));
        in.variables().set_system_number("$exstat", hidden ? 1 : 0);
    });
    // .external_hotkey KEY: the global hot key (a key code); pressing it gives the key 7777.
    // $exstat 1 when it was registered, 0 when the desktop refused or there is no window.
    interp::register_executor(kWindows, 83, [](Interpreter& in, const Statement& st) {
        int key = int(integer_argument(in, st.args, 1, 511));
        bool registered = in.session().host && in.session().host->register_hot_key(key);
        in.variables().set_system_number("$exstat", registered ? 1 : 0);
    });
    // .setmcur(N): the mouse pointer from the cursor table (0-12).
    interp::register_executor(kFacilities, 20, [](Interpreter& in, const Statement& st) {
        auto a = parenthesised(st.args);
        if (a.size() != 1) throw TarvoError(kErrArguments, std::string(st.args));
        MouseState& m = in.session().part<MouseState>();
        m.pointer = int(integer_argument(in, a[0], 0, kLastPointer));
        if (m.shown && in.session().host) in.session().host->set_mouse_pointer(m.pointer);
    });
    // .setmouse(ON): the pointer shown (non-zero) or hidden (0).
    interp::register_executor(kFacilities, 8, [](Interpreter& in, const Statement& st) {
        auto a = parenthesised(st.args);
        if (a.size() != 1) throw TarvoError(kErrArguments, std::string(st.args));
        MouseState& m = in.session().part<MouseState>();
        m.shown = integer_argument(in, a[0], 0, 1) != 0;
        if (in.session().host) in.session().host->set_mouse_pointer(m.shown ? m.pointer : kNoPointer);
    });
    // .putmouse(ROW,COLUMN): the pointer to the middle of a cell (from 1).
    interp::register_executor(kFacilities, 21, [](Interpreter& in, const Statement& st) {
        auto a = parenthesised(st.args);
        if (a.size() != 2) throw TarvoError(kErrArguments, std::string(st.args));
        const TextScreen* screen = in.session().screen;
        int rows = screen ? screen->rows() : 25, columns = screen ? screen->columns() : 80;
        std::int64_t row = integer_argument(in, a[0], 1, rows), column = integer_argument(in, a[1], 1, columns);
        int cw = screen ? screen->cell_width10() : 80, ch = screen ? screen->cell_height10() : 160;
        move_pointer(in, (column - 1) * cw + cw / 2, (row - 1) * ch + ch / 2);
    });
    // .putmouseg(X,Y): the pointer to a pixel of the screen.
    interp::register_executor(kFacilities, 26, [](Interpreter& in, const Statement& st) {
        auto a = parenthesised(st.args);
        if (a.size() != 2) throw TarvoError(kErrArguments, std::string(st.args));
        const TextScreen* screen = in.session().screen;
        std::int64_t x = integer_argument(in, a[0], 0, screen ? screen->width() - 1 : 32767);
        std::int64_t y = integer_argument(in, a[1], 0, screen ? screen->height() - 1 : 32767);
        move_pointer(in, x * 10 + 5, y * 10 + 5);
    });
    // .putmouser(ROWS,COLUMNS): the pointer moved by cells from the last mouse event's place.
    interp::register_executor(kFacilities, 27, [](Interpreter& in, const Statement& st) {
        auto a = parenthesised(st.args);
        if (a.size() != 2) throw TarvoError(kErrArguments, std::string(st.args));
        std::int64_t rows = integer_argument(in, a[0], -1000, 1000), columns = integer_argument(in, a[1], -1000, 1000);
        MouseEvent e = in.session().host ? in.session().host->last_mouse_event() : MouseEvent{};
        const TextScreen* screen = in.session().screen;
        int cw = screen ? screen->cell_width10() : 80, ch = screen ? screen->cell_height10() : 160;
        move_pointer(in, e.x10 + columns * cw, e.y10 + rows * ch);
    });
    // Option words mouse, mshow, mcur: the pointer shown or hidden, as .setmouse( does.
    for (const char* word : {"mouse", "mshow", "mcur"})
        interp::register_option_word(word, [](Interpreter& in, bool on) {
            MouseState& m = in.session().part<MouseState>();
            m.shown = on;
            if (in.session().host) in.session().host->set_mouse_pointer(on ? m.pointer : kNoPointer);
        });
    // .mousevh(ROWS,COLUMNS): how far one wheel step moves (1-25 rows, 1-80
    // columns): that many arrow keys for each step.
    interp::register_executor(kFacilities, 24, [](Interpreter& in, const Statement& st) {
        auto a = parenthesised(st.args);
        if (a.size() != 2) throw TarvoError(kErrArguments, std::string(st.args));
        MouseState& m = in.session().part<MouseState>();
        m.wheel_rows = int(integer_argument(in, a[0], 1, 25));
        m.wheel_columns = int(integer_argument(in, a[1], 1, 80));
        if (in.session().host) in.session().host->set_wheel_step(m.wheel_rows, m.wheel_columns);
    });
    // .getmouse and mou: the last mouse event in text cells; mour: in pixels (the commands' argument is not read).
    interp::register_executor(kFacilities, 19, [](Interpreter& in, const Statement&) { report_mouse(in, false); });
    interp::register_executor(kCommands, 22, [](Interpreter& in, const Statement&) { report_mouse(in, false); });
    interp::register_executor(kCommands, 59, [](Interpreter& in, const Statement&) { report_mouse(in, true); });
}

}  // namespace tarvo::statements
