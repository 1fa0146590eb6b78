// Talking to the user from procedures.
//   .messagebox CAPTION,TEXT[,ICON[,BUTTONS[,DEFAULT]]]  the answer (1 OK ... 7 No) into $strlen
//   .asks(ROW,COLUMN,NAME[,WIDTH])  a text typed into a field of the current area
//   .askn(ROW,COLUMN,NAME[,WIDTH])  a number, asked again until it is one
//   .password NAME[,PROMPT]  a masked line: only asterisks are shown, nothing is kept
//   .beep  .delay N (hundredths of a second)  .enbreak/.nobreak (Esc ends runaway loops)
//   .stop/.nostop (Ctrl+Z abandons the command)
// The fields take printable characters, Backspace, Enter (accepts) and Esc
// (leaves the variable as it was); the key that ended the field goes to $strlen.
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include "host/input/shown_caret.h"
#include "host/messages/message_line.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/builtin_prompt.h"
#include "host/runtime/session.h"
#include "host/screen/display_string.h"
#include "host/screen/text_screen.h"
#include "language/interpreter/interpreter.h"
#include "language/screen/screen_areas.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::screen_statements {

namespace {

using interp::Interpreter;
using interp::Statement;
using vocabulary::kFacilities;
using vocabulary::kSettings;
using vocabulary::kWindows;

constexpr int kEnter = 13, kEsc = 27, kBackspace = 8;
constexpr std::int64_t kLongestDelay = 360000;  // an hour

using FieldDraw = std::function<void(std::string_view shown, int cursor)>;

// Reads a line of at most `width` characters. `what` names the request for
// the host; a masked field names a password, so that no key recording keeps its keys.
std::optional<std::string> read_field(Session& s, std::string text, int width, bool masked, const FieldDraw& draw,
                                      int& ended_by) {
    if (!s.host) throw TarvoError(kErrorArgument, "");
    auto shown = [&] { return masked ? std::string(text.size(), '*') : text; };
    ShownCaret caret(s, true);
    draw(shown(), static_cast<int>(text.size()));
    for (;;) {
        const int key = s.host->wait_key(masked ? "heslo" : "pole", false);
        if (key == kEnter || key == kEsc) {
            ended_by = key;
            if (key == kEsc) return std::nullopt;
            return text;
        }
        if (key == kBackspace) {
            if (!text.empty()) text.pop_back();
        } else if (key >= 32 && key <= 255 && static_cast<int>(text.size()) < width) {
            text += char(key);
        } else {
            continue;
        }
        draw(shown(), static_cast<int>(text.size()));
    }
}

// A field at (row, column) of the current area.
FieldDraw area_field(Session& session, int row, int column, int width) {
    return [&session, row, column, width](std::string_view shown, int cursor) {
        put_in_area(session, row, column, fitted(shown, width, false));
        Area a = current_area(session);
        if (session.screen && row >= 0 && row < a.rows)
            session.screen->set_cursor(a.top + row, a.left + std::min(column + cursor, a.columns - 1));
    };
}

// A number as typed: sign, digits, one decimal point or comma.
std::optional<Number> typed_number(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::int64_t scaled = 0;
    int decimals = -1, digits = 0;
    for (char c : s) {
        if ((c == '.' || c == ',') && decimals < 0) {
            decimals = 0;
        } else if (c >= '0' && c <= '9' && ++digits <= 18) {
            scaled = scaled * 10 + (c - '0');
            if (decimals >= 0) ++decimals;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    return Number(negative ? -scaled : scaled, std::max(decimals, 0));
}

// A line on the next row of the current window after `prompt`.
std::optional<std::string> read_after_prompt(Session& s, std::string_view prompt, bool masked, int& ended_by) {
    window_line(s, prompt);
    Area a = current_area(s);
    const int row = *a.row - 1, column = std::min<int>(visible_length(prompt), a.columns - 1);
    const int width = std::max(a.columns - column, 1);
    return read_field(s, {}, width, masked, area_field(s, row, column, width), ended_by);
}

void ask_in_area(Interpreter& in, const Statement& st, bool number) {
    auto args = split_arguments(inside_parentheses(st.args));
    need(args, 3);
    Session& s = in.session();
    Area a = current_area(s);
    const int row = cell_argument(in, args[0]);
    const int column = cell_argument(in, args[1]);
    int width = args.size() > 3 ? cell_argument(in, args[3]) : a.columns - column;
    if (row < 0 || row >= a.rows || column < 0 || column >= a.columns || width < 1)
        throw TarvoError(kErrorArgument, std::string(st.args));
    width = std::min(width, a.columns - column);
    const std::string& name = args[2];
    std::string start;
    if (auto v = in.variables().value(name)) start = shown_value(*v);
    if (static_cast<int>(start.size()) > width) start.resize(static_cast<std::size_t>(width));
    int ended_by = 0;
    for (;;) {
        in.keys_read();
        auto typed = read_field(s, start, width, false, area_field(s, row, column, width), ended_by);
        if (!typed) break;
        if (!number) {
            in.variables().set_text(name, *typed);
            break;
        }
        if (auto n = typed_number(*typed)) {
            in.variables().set_number(name, *n);
            break;
        }
        start = *typed;  // not a number: asked again
    }
    in.variables().set_system_number("$strlen", ended_by);
}

void password(Interpreter& in, const Statement& st) {
    auto args = split_arguments(st.args);
    need(args, 1);
    Session& s = in.session();
    const std::string prompt = (args.size() > 1 ? text_argument(in, args[1]) : std::string("Heslo")) + ": ";
    int ended_by = 0;
    std::optional<std::string> typed;
    in.keys_read();
    if (!windows(s).open.empty() && s.screen) {
        typed = read_after_prompt(s, prompt, true, ended_by);
    } else {
        auto& lines = s.part<BuiltinConsole>().lines;
        lines.new_line(prompt);
        const int start = lines.cursor_column();
        std::size_t drawn = 0;
        typed = read_field(s, {}, std::max(lines.columns() - start - 1, 1), true,
                           [&](std::string_view shown, int cursor) {
                               lines.erase_back(drawn);
                               lines.append(shown);
                               drawn = shown.size();
                               if (s.screen) s.screen->set_cursor(lines.cursor_row(), start + cursor);
                           },
                           ended_by);
    }
    if (typed) in.variables().set_text(args[0], *typed);
    in.variables().set_system_number("$strlen", ended_by);
}

void messagebox(Interpreter& in, const Statement& st) {
    auto args = split_arguments(st.args);
    need(args, 2);
    auto optional_number = [&](std::size_t i, int low, int high, int otherwise) {
        if (args.size() <= i || args[i].empty()) return otherwise;
        const std::int64_t n = number_argument(in, args[i]);
        if (n < low || n > high) throw TarvoError(kErrorArgument, args[i]);
        return static_cast<int>(n);
    };
    const int icon = optional_number(2, 1, 4, 1), buttons = optional_number(3, 1, 6, 1), chosen = optional_number(4, 1, 4, 1);
    in.keys_read();
    const int answer = message_box(in.session(), text_argument(in, args[0]), text_argument(in, args[1]), icon, buttons, chosen);
    in.variables().set_system_number("$strlen", answer);
}

}  // namespace

std::optional<std::string> window_question(Session& session, std::string_view prompt) {
    if (windows(session).open.empty() || !session.screen || !session.host) return std::nullopt;
    int ended_by = 0;
    // Esc gives an empty answer, as at the command rows
    return read_after_prompt(session, prompt, false, ended_by).value_or(std::string());
}

void register_user_statements() {
    using interp::register_executor;
    register_executor(kWindows, 27, messagebox);
    register_executor(kWindows, 12, [](Interpreter& in, const Statement& st) { ask_in_area(in, st, false); });
    register_executor(kWindows, 11, [](Interpreter& in, const Statement& st) { ask_in_area(in, st, true); });
    register_executor(kFacilities, 14, password);
    register_executor(kSettings, 1, [](Interpreter& in, const Statement&) {
        if (in.session().host) in.session().host->beep();
    });
    register_executor(kSettings, 34, [](Interpreter& in, const Statement& st) {  // .delay N
        const std::int64_t n = number_argument(in, st.args);
        if (n < 0 || n > kLongestDelay) throw TarvoError(kErrorArgument, std::string(st.args));
        in.pause_for(std::chrono::milliseconds(10 * n));
    });
    register_executor(kSettings, 2, [](Interpreter& in, const Statement&) { in.settings().esc_interrupts = true; });
    register_executor(kSettings, 3, [](Interpreter& in, const Statement&) { in.settings().esc_interrupts = false; });
    register_executor(kSettings, 26, [](Interpreter& in, const Statement&) {
        if (in.session().host) in.session().host->set_ctrl_z_abandons(true);
    });
    register_executor(kSettings, 27, [](Interpreter& in, const Statement&) {
        if (in.session().host) in.session().host->set_ctrl_z_abandons(false);
    });
}

}  // namespace tarvo::screen_statements
