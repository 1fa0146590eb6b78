#pragma once
// What the screen statements of procedures share: the windows procedures
// define and open (a Session part), the area text goes to (the top open
// window's inside, or the whole screen), argument lists, and drawing a text
// at a cell of that area clipped to it. Rows and columns count from 0 at the
// area's top-left inside cell.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "language/values/value.h"

namespace tarvo {
class Session;
class TextScreen;
}  // namespace tarvo

namespace tarvo::interp {
class Interpreter;
}

namespace tarvo::screen_statements {

// Error of an argument that is missing, of the wrong kind or out of range.
inline constexpr int kErrorArgument = 16;
// No window number is left on the screen.
inline constexpr int kErrorNoWindow = 32;

// A window as `.okno(` defines it: sides in screen cells (inclusive), the
// attribute number (0: the screen's default attribute) and the frame form
// (0 none, 1 single, 2 double, 3 double across and single down).
struct WindowDefinition {
    int top = 0, left = 0, bottom = 0, right = 0;
    int attribute = 0;
    int frame = 1;
    std::string title;
};

// An open window: its screen number, its inside in screen cells and the
// cursor inside it.
struct OpenWindow {
    int definition = 0;
    int screen_number = 0;
    int top = 0, left = 0, rows = 0, columns = 0;  // the inside
    int outer_top = 0, outer_left = 0, outer_bottom = 0, outer_right = 0;
    int frame = 0;
    bool from_newwin = false;
    std::uint16_t attribute = 0;
    int row = 0, column = 0;
};

// A Session part.
struct ProcedureWindows {
    std::map<int, WindowDefinition> definitions;
    std::vector<OpenWindow> open;  // bottom first; back() is current
    bool shadows = true;           // `.setshadow`
    int line_form = 0;             // `.line_char`: 0 single, 1 double, 2 double across
    bool fixed_output = false;     // `.fix_output 1`: lines stay on the command rows
    int font = -1;                 // `.setfntw`: screen font of the windows opened from now on; -1 their attribute's
    int screen_row = 0, screen_column = 0;  // the cursor when no window is open
    bool hooked = false;
};

ProcedureWindows& windows(Session& session);

// Where text goes: the inside of the current window or the whole screen.
struct Area {
    int top = 0, left = 0, rows = 25, columns = 80;
    std::uint16_t attribute = 0x07;
    int* row = nullptr;  // the cursor, in the area
    int* column = nullptr;
    OpenWindow* window = nullptr;  // null: the whole screen
};
Area current_area(Session& session);

// Splits arguments at the commas outside quotes and parentheses; blanks
// around each removed. An empty text gives no arguments.
std::vector<std::string> split_arguments(std::string_view text);
// `.name(args)`: the text inside the outer parentheses (16 when they do not close).
std::string_view inside_parentheses(std::string_view args);

// Values of arguments; 16 when the kind is wrong.
std::int64_t number_argument(interp::Interpreter& in, std::string_view text);
// A row, column, size or count: a number within +-100000 (16 otherwise); what
// lies outside the window is cut off where it is drawn.
int cell_argument(interp::Interpreter& in, std::string_view text);
std::string text_argument(interp::Interpreter& in, std::string_view text);
// Any value as the screen shows it.
std::string shown_value(const Value& value);
// `count` arguments at least (16 otherwise).
void need(const std::vector<std::string>& args, std::size_t count);

// An attribute number: 0 the area's attribute, 1-94 the attribute table; 16 otherwise.
std::uint16_t attribute_of(Session& session, std::int64_t number);

// Draws a display string at (row, column) of the area with `attribute` (-1:
// the area's), clipped to the area; the cursor goes behind the text.
void put_in_area(Session& session, int row, int column, std::string_view text, int attribute = -1);
// The display string padded with blanks or cut to `width` cells.
std::string fitted(std::string_view text, int width, bool right_aligned);
// UTF-8 as a display string: characters beyond the internal page as 16-bit characters.
std::string display_from_utf8(std::string_view utf8);

// A line into the current area at its cursor row, then the cursor goes to
// the next row; at the bottom the area scrolls up.
void window_line(Session& session, std::string_view text);

// Closes open windows from the top down to and including index `index`.
void close_from(Session& session, std::size_t index);
// Draws the frame and title of an open window.
void draw_frame(Session& session, const OpenWindow& w, std::string_view title);
// Opens a defined window (16 for sides outside the screen; 32 when no number is left).
OpenWindow& open_definition(Session& session, int number, const WindowDefinition& d);

// A question of a procedure (`.ask`, `.asks`, ...) asked in the current
// window: its prompt as a line, the answer typed after it; nullopt when no
// window is open (the question goes to the command rows).
std::optional<std::string> window_question(Session& session, std::string_view prompt);

// Registration of the families.
void register_positioned_output();
void register_window_statements();
void register_user_statements();

}  // namespace tarvo::screen_statements
