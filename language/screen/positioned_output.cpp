// Positioned output and screen editing: the `.xy` family, clearing, the
// attribute table, line characters, case of texts and listing variables.
//   .xy R,C,TEXT           TEXT at row R, column C of the current area
//   .xyz R,C,A,TEXT        ... with attribute number A (0 the area's, 1-94 the table)
//   .xyzl R,C,A,W,VALUE    ... padded or cut to W cells
//   .xyzn R,C,A,W,VALUE    ... right-aligned in W cells (numbers)
//   .xyx R,C,KEYS          pseudo-graphics keys drawn as line characters
//   .xyr .xyzr .xyzlr .xyznr .xyrx: the same with R,C counted from the cursor
//   .xywr R,C,TEXT         UTF-8 text from the cursor (characters beyond the page as 16-bit)
#include <cctype>

#include "host/messages/tarvo_error.h"
#include "host/runtime/builtin_prompt.h"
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
using vocabulary::kFacilities;
using vocabulary::kSettings;

enum class Fit { none, left, right };

struct Place {
    int row = 0, column = 0;
};

// R,C as written, or counted from the area's cursor.
Place place(Interpreter& in, const std::vector<std::string>& args, bool relative) {
    Place p{cell_argument(in, args[0]), cell_argument(in, args[1])};
    if (relative) {
        Area a = current_area(in.session());
        p.row += *a.row;
        p.column += *a.column;
    }
    return p;
}

void xy(Interpreter& in, const Statement& st, bool relative) {
    auto args = split_arguments(st.args);
    need(args, 2);
    if (args.size() < 3) throw TarvoError(kErrorArgument, std::string(st.args));
    Place p = place(in, args, relative);
    put_in_area(in.session(), p.row, p.column, text_argument(in, args[2]));
}

void xyz(Interpreter& in, const Statement& st, bool relative, Fit fit) {
    auto args = split_arguments(st.args);
    const std::size_t text_at = fit == Fit::none ? 3 : 4;
    need(args, text_at);
    if (args.size() <= text_at) throw TarvoError(kErrorArgument, std::string(st.args));
    Place p = place(in, args, relative);
    const std::uint16_t attr = attribute_of(in.session(), number_argument(in, args[2]));
    std::string text = text_argument(in, args[text_at]);
    if (fit != Fit::none) {
        std::int64_t width = number_argument(in, args[3]);
        if (width < 0 || width > 1000) throw TarvoError(kErrorArgument, args[3]);
        text = fitted(text, static_cast<int>(width), fit == Fit::right);
    }
    put_in_area(in.session(), p.row, p.column, text, attr);
}

// The line form of `.line_char` for pseudo-graphics keys; other characters stay.
std::string line_characters(Session& session, std::string_view keys) {
    const int form = windows(session).line_form;
    std::string out;
    for (char k : keys) {
        int b = pseudo_graphic(k, form, -1);
        out += b < 0 ? k : char(b);
    }
    return out;
}

void xyx(Interpreter& in, const Statement& st, bool relative) {
    auto args = split_arguments(st.args);
    need(args, 3);
    Place p = place(in, args, relative);
    put_in_area(in.session(), p.row, p.column, line_characters(in.session(), text_argument(in, args[2])));
}

void xywr(Interpreter& in, const Statement& st) {
    auto args = split_arguments(st.args);
    need(args, 3);
    Place p = place(in, args, true);
    put_in_area(in.session(), p.row, p.column, display_from_utf8(text_argument(in, args[2])));
}

// Clears the current area to blanks in `attribute`; the cursor goes home.
void clear_area(Session& session, std::uint16_t attribute) {
    Area a = current_area(session);
    if (a.window) a.window->attribute = attribute;
    if (session.screen) {
        TextScreen& s = *session.screen;
        if (!a.window) {
            // the whole screen: the command rows start again at the top
            s.clear(attribute);
            s.set_attribute(attribute);
            auto& lines = session.part<BuiltinConsole>().lines;
            lines.resize(lines.rows(), lines.columns());
        } else {
            const std::string blank(static_cast<std::size_t>(a.columns), ' ');
            for (int r = 0; r < a.rows; ++r)
                s.put_text((a.top + r) * s.cell_height10(), a.left * s.cell_width10(), attribute, blank);
        }
    }
    *a.row = 0;
    *a.column = 0;
}

// `.upper NAME`, `.lower NAME`, `.uplow NAME`: the text variable in another case.
void change_case(Interpreter& in, const Statement& st, int how) {
    std::string name(split_arguments(st.args).empty() ? "" : split_arguments(st.args)[0]);
    auto* v = name.empty() ? nullptr : in.variables().find_variable(name);
    if (!v || v->kind != vars::Kind::string) throw TarvoError(kErrorArgument, name);
    bool first = true;
    for (char& c : v->text) {
        const int ch = static_cast<unsigned char>(c);
        const std::uint8_t bits = class_bits(ch);
        const bool upper = how == 1 || (how == 2 && first);
        if ((bits & kClassLetter) && (upper ? (bits & kClassLower) : (bits & kClassUpper))) c = char(case_partner(ch));
        else if (ch < 128 && std::isalpha(ch)) c = char(upper ? std::toupper(ch) : std::tolower(ch));
        // a word starts after anything that is no letter
        first = !((bits & kClassLetter) || (ch < 128 && std::isalpha(ch)));
    }
    in.variables().names_changed();
}

// `.showall`, `.showstr`, `.shownum`, `.showlog`: the variables of a kind, one a line.
void show_variables(Interpreter& in, int which) {
    for (const vars::Variable* v : in.variables().all()) {
        std::string value;
        switch (v->kind) {
            case vars::Kind::string:
                if (which != 0 && which != 1) continue;
                value = "\"" + v->text + "\"";
                break;
            case vars::Kind::number:
                if (which != 0 && which != 2) continue;
                value = v->number.to_string();
                break;
            case vars::Kind::flag:
                if (which != 0 && which != 3) continue;
                value = v->text;
                break;
            default:
                continue;
        }
        if (!v->has_value) value.clear();
        in.write_line(v->name + " = " + value);
    }
}

}  // namespace

void register_positioned_output() {
    using interp::register_executor;
    register_executor(kSettings, 36, [](Interpreter& in, const Statement& st) { xy(in, st, false); });
    register_executor(kSettings, 42, [](Interpreter& in, const Statement& st) { xy(in, st, true); });
    register_executor(kSettings, 87, [](Interpreter& in, const Statement& st) { xyx(in, st, false); });
    register_executor(kSettings, 88, [](Interpreter& in, const Statement& st) { xyx(in, st, true); });
    register_executor(kSettings, 35, [](Interpreter& in, const Statement& st) { xyz(in, st, false, Fit::none); });
    register_executor(kSettings, 41, [](Interpreter& in, const Statement& st) { xyz(in, st, true, Fit::none); });
    register_executor(kSettings, 39, [](Interpreter& in, const Statement& st) { xyz(in, st, false, Fit::left); });
    register_executor(kSettings, 58, [](Interpreter& in, const Statement& st) { xyz(in, st, true, Fit::left); });
    register_executor(kSettings, 33, [](Interpreter& in, const Statement& st) { xyz(in, st, false, Fit::right); });
    register_executor(kSettings, 57, [](Interpreter& in, const Statement& st) { xyz(in, st, true, Fit::right); });
    register_executor(kFacilities, 44, xywr);

    // `.show TEXT`: at the cursor, no new line.
    register_executor(kSettings, 61, [](Interpreter& in, const Statement& st) {
        Area a = current_area(in.session());
        put_in_area(in.session(), *a.row, *a.column, text_argument(in, st.args));
    });
    register_executor(kSettings, 44, [](Interpreter& in, const Statement&) { show_variables(in, 0); });
    register_executor(kSettings, 47, [](Interpreter& in, const Statement&) { show_variables(in, 1); });
    register_executor(kSettings, 46, [](Interpreter& in, const Statement&) { show_variables(in, 2); });
    register_executor(kSettings, 45, [](Interpreter& in, const Statement&) { show_variables(in, 3); });

    // `.erase` and `.page`: the current area cleared in its attribute.
    auto erase = [](Interpreter& in, const Statement&) {
        clear_area(in.session(), current_area(in.session()).attribute);
    };
    register_executor(kSettings, 8, erase);
    register_executor(kSettings, 40, erase);
    // `cls`, `clr`: the same; `cls(A)` with attribute number A, which the area keeps.
    register_executor(kCommands, 6, erase);
    register_executor(kCommands, 41, [](Interpreter& in, const Statement& st) {
        auto args = split_arguments(inside_parentheses(st.args));
        need(args, 1);
        clear_area(in.session(), attribute_of(in.session(), number_argument(in, args[0])));
    });

    // `.set_attr N,COLOUR` or `.set_attr N,FOREGROUND,BACKGROUND`: entry N (1-94) of the attribute table.
    register_executor(kSettings, 89, [](Interpreter& in, const Statement& st) {
        auto args = split_arguments(st.args);
        need(args, 2);
        const std::int64_t n = number_argument(in, args[0]);
        std::int64_t colour = number_argument(in, args[1]);
        if (args.size() >= 3) {
            const std::int64_t background = number_argument(in, args[2]);
            if (colour < 0 || colour > 15 || background < 0 || background > 15) throw TarvoError(kErrorArgument, std::string(st.args));
            colour = background * 16 + colour;
        }
        if (n < 1 || n > 94 || colour < 0 || colour > 255) throw TarvoError(kErrorArgument, std::string(st.args));
        if (in.session().screen) {
            auto& table = in.session().screen->attribute_table();
            // the font byte of the entry stays
            table.set(static_cast<int>(n), static_cast<std::uint16_t>((table.get(static_cast<int>(n)) & 0xFF00) | colour));
        }
    });
    // `.line_char F`: the line form of `.xyx` and of frames drawn with form 0 (0 single, 1 double, 2 double across).
    register_executor(kSettings, 69, [](Interpreter& in, const Statement& st) {
        const std::int64_t form = number_argument(in, st.args);
        if (form < 0 || form > 2) throw TarvoError(kErrorArgument, std::string(st.args));
        windows(in.session()).line_form = static_cast<int>(form);
    });
    // `.defn NAME,DECIMALS`: a number variable with its decimal places, value 0.
    register_executor(kSettings, 32, [](Interpreter& in, const Statement& st) {
        auto args = split_arguments(st.args);
        need(args, 1);
        const std::int64_t decimals = args.size() > 1 ? number_argument(in, args[1]) : 0;
        if (decimals < 0 || decimals > 9) throw TarvoError(kErrorArgument, std::string(st.args));
        auto& v = in.variables().define(args[0], vars::Kind::number);
        v.decimals = static_cast<int>(decimals);
        v.number = Number(0, static_cast<int>(decimals));
        v.has_value = true;
    });
    register_executor(kSettings, 91, [](Interpreter& in, const Statement&) {  // .refresh
        if (in.session().screen) in.session().screen->refresh();
    });
    // `.fix_output 1`: lines of procedures stay on the command rows while a window is open; 0 undoes it.
    register_executor(kSettings, 92, [](Interpreter& in, const Statement& st) {
        windows(in.session()).fixed_output = number_argument(in, st.args) != 0;
    });
    // `.setwtext TEXT`: the title of the main window.
    register_executor(kSettings, 99, [](Interpreter& in, const Statement& st) {
        std::string title = text_argument(in, st.args);
        if (in.session().host) in.session().host->set_title(to_utf8(title));
    });
    register_executor(kSettings, 13, [](Interpreter& in, const Statement& st) { change_case(in, st, 1); });
    register_executor(kSettings, 12, [](Interpreter& in, const Statement& st) { change_case(in, st, 0); });
    register_executor(kSettings, 38, [](Interpreter& in, const Statement& st) { change_case(in, st, 2); });
}

}  // namespace tarvo::screen_statements
