// Menus that procedures define and open, numbered 1-21 like the menu stack:
//   .bigmen(N,ROW,COLUMN[,TITLE[,TOPIC[,FLAGS]]]) [VAR[,MARKS]]
//                         defines menu N from the following lines up to `$`:
//                         one item a line, "[K]" before it a hot key (a
//                         character or a key name), "~" before its help text;
//                         with VAR the menu opens at once and VAR gets the
//                         chosen item. TOPIC: the help topic of item 1 (F1
//                         shows TOPIC + item - 1); FLAGS 1: the covered
//                         screen is also kept in the station's file
//                         "bigSSSNN.men", 2: items can be marked (Alt+T,
//                         Alt+U), MARKS gets their numbers ("1;3")
//   .txtmen(N,ROW,COLUMN,TEXT[,TITLE[,TOPIC[,FLAGS]]]) [VAR[,MARKS]]
//                         the same with the items in TEXT, separated by `;`
//   .opnmen(N) [VAR[,MARKS]]  opens menu N over the others; with VAR it chooses
//   .wmenu(N) VAR[,MARKS] chooses again in open menu N (the menus opened
//                         after it close first): VAR gets the item, 0 for Esc
//   .setmen(N,ITEM)       the item the next choice in menu N starts at
//   .clsmen(N)            closes menu N and every menu opened after it
//   .remmen(N)            the same, and forgets menu N
//   .exmenu               closes the menu on top
//   .endmen               closes every menu and forgets them all (the held
//                         compiled menu too)
//   .setmenw NORMAL,HIGHLIGHTED,TITLE[,HELP]  colours of the menus defined
//                         from now on
//   .frame [TITLE[,STYLE]] a menu frame (STYLE 1 titled, 2 boxed) drawn in
//                         the current window, whose text then goes inside it
//   .grdmen(NAME)         the compiled menu the next grid shows as its main
//                         menu (error 44 when it is not there)
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepages/code_page.h"
#include "host/menus/grid_main_menu.h"
#include "host/menus/menu_file.h"
#include "host/menus/menu_stack.h"
#include "host/menus/run_menu_file.h"
#include "host/menus/selection_engine.h"
#include "host/messages/messages.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/builtin_prompt.h"
#include "host/runtime/help_request.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "language/interpreter/interpreter.h"
#include "language/screen/screen_areas.h"
#include "language/statements/statement_arguments.h"
#include "language/statements/statements.h"
#include "language/vocabulary/vocabulary.h"

#include <unistd.h>

namespace tarvo::statements {
namespace {

using interp::Interpreter;
using interp::Statement;

struct MenuDefinition {
    int row = 0, column = 0;
    std::string title;
    std::vector<std::string> items;     // text with "~help"
    std::vector<std::string> hot_keys;  // one per item, may be empty
    int topic = 0;
    bool save = false;
    bool marking = false;
    int current = 1;
    int normal = 0x70, highlighted = 0x1F, title_colour = 0x1F, help = 0x70;
};

// A Session part: the definitions and the item areas of the open ones.
struct ProcedureMenus {
    std::map<int, MenuDefinition> definitions;
    std::map<int, MenuArea> areas;
    int normal = 0x70, highlighted = 0x1F, title_colour = 0x1F, help = 0x70;
    bool prompt_hooked = false;
};

ProcedureMenus& menus(Interpreter& in) { return in.session().part<ProcedureMenus>(); }

// Menus a procedure left open close before "TI:" asks again, over the
// procedure's windows (which close after them), and the command rows show
// what was written while they covered them.
void close_before_prompt(Interpreter& in) {
    auto& all = menus(in);
    if (all.prompt_hooked) return;
    all.prompt_hooked = true;
    screen_statements::windows(in.session());  // the windows' own hook first, so that this one wraps it
    Session* session = &in.session();
    auto& console = session->part<BuiltinConsole>();
    console.before_prompt = [session, windows = console.before_prompt] {
        if (session->part<MenuStack>().open_count() > 0) {
            close_all_menus(*session);
            session->part<BuiltinConsole>().lines.redraw();
        }
        if (windows) windows();
    };
}

// The arguments inside the parentheses and what follows the closing one.
std::pair<std::vector<std::string>, std::string> call_arguments(const Statement& st) {
    std::string_view args = st.args;
    int depth = 0;
    bool quoted = false;
    std::size_t close = std::string_view::npos;
    for (std::size_t i = 0; i < args.size() && close == std::string_view::npos; ++i) {
        char c = args[i];
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == '(') ++depth;
        else if (!quoted && c == ')' && depth-- == 0) close = i;
    }
    if (close == std::string_view::npos) throw TarvoError(kErrorBadSubmenuRequest, std::string(st.keyword) + std::string(args));
    return {comma_arguments(args.substr(0, close)), std::string(trimmed(args.substr(close + 1)))};
}

int menu_number(Interpreter& in, const std::string& text) {
    if (trimmed(text).empty()) throw TarvoError(kErrArguments, "missing menu number");
    Value v = in.evaluate(trimmed(text));
    if (v.is_text()) throw TarvoError(kErrArguments, text);
    std::int64_t n = v.number.integer_part();
    if (n < 1 || n > kMaxMenus) throw TarvoError(kErrorBadSubmenuRequest, text);
    return static_cast<int>(n);
}

std::int64_t optional_integer(Interpreter& in, const std::vector<std::string>& args, std::size_t i, std::int64_t low,
                              std::int64_t high, std::int64_t otherwise) {
    return i < args.size() && !trimmed(args[i]).empty() ? integer_argument(in, args[i], low, high) : otherwise;
}

void add_item(MenuDefinition& menu, std::string_view line) {
    std::string text(trimmed(line));
    std::string hot;
    if (text.size() > 2 && text[0] == '[') {
        auto close = text.find(']');
        if (close != std::string::npos && close > 1) {
            hot = text.substr(1, close - 1);
            text = std::string(trimmed(std::string_view(text).substr(close + 1)));
        }
    }
    if (text.empty()) return;
    menu.items.push_back(std::move(text));
    menu.hot_keys.push_back(std::move(hot));
}

// Position (arguments 1 and 2), then the title, topic and flags from `title_at` on.
MenuDefinition new_definition(Interpreter& in, const std::vector<std::string>& args, std::size_t title_at) {
    const ProcedureMenus& all = menus(in);
    MenuDefinition menu;
    TextScreen* screen = in.session().screen;
    const int rows = screen ? screen->rows() : 25, columns = screen ? screen->columns() : 80;
    menu.row = static_cast<int>(integer_argument(in, args.size() > 1 ? args[1] : "", 0, rows - 1));
    menu.column = static_cast<int>(integer_argument(in, args.size() > 2 ? args[2] : "", 0, columns - 1));
    if (title_at < args.size() && !trimmed(args[title_at]).empty()) menu.title = text_argument(in, args[title_at]);
    menu.topic = static_cast<int>(optional_integer(in, args, title_at + 1, 0, 99999999, 0));
    const std::int64_t flags = optional_integer(in, args, title_at + 2, 0, 3, 0);
    menu.save = flags & 1;
    menu.marking = flags & 2;
    menu.normal = all.normal;
    menu.highlighted = all.highlighted;
    menu.title_colour = all.title_colour;
    menu.help = all.help;
    return menu;
}

void open_defined(Interpreter& in, int number) {
    close_before_prompt(in);
    auto& all = menus(in);
    auto it = all.definitions.find(number);
    if (it == all.definitions.end()) throw TarvoError(kErrorBadSubmenuRequest, "menu " + std::to_string(number));
    const MenuDefinition& menu = it->second;
    if (in.session().part<MenuStack>().find(number)) close_menus(in.session(), 0, number);
    bool help_line = menu.marking;
    int width = std::max(static_cast<int>(menu.title.size()), 4);
    if (menu.marking) width = std::max(width, static_cast<int>(builtin_message(kMessageMarkHelp).size()));
    for (const auto& item : menu.items) {
        width = std::max(width, static_cast<int>(item_label(item).size()) + 2);
        help_line = help_line || item.find('~') != std::string::npos;
    }
    for (const auto& item : menu.items)
        if (help_line) width = std::max(width, static_cast<int>(item_help(item).size()));
    TextScreen* screen = in.session().screen;
    if (screen) width = std::min(width, std::max(screen->columns() - menu.column - 2, 4));
    MenuWindowRequest window;
    window.number = number;
    window.top = menu.row;
    window.left = menu.column;
    window.height = std::max(static_cast<int>(menu.items.size()), 1) + (help_line ? 1 : 0);
    if (screen) window.height = std::min(window.height, std::max(screen->rows() - menu.row - 2, 1));
    window.width = width;
    window.title = menu.title;
    window.colour = menu.normal;
    window.title_colour = menu.title_colour;
    window.save_to_file = menu.save;
    MenuArea area;
    open_menu(in.session(), window, &area);
    all.areas[number] = area;
    if (auto* d = in.session().part<MenuStack>().find(number)) d->current_item = menu.current;
    // The items show before the first key.
    if (screen) {
        const int ch = screen->cell_height10(), cw = screen->cell_width10();
        for (int i = 0; i < area.height - (help_line ? 1 : 0) && i < static_cast<int>(menu.items.size()); ++i) {
            std::string row = " " + std::string(item_label(menu.items[static_cast<std::size_t>(i)]));
            row.resize(static_cast<std::size_t>(area.width), ' ');
            screen->put_text((area.top + i) * ch, area.left * cw, menu.normal, row);
        }
    }
}

// The choice in open menu `number`: the item from 1 (0 for Esc) and the marked ones.
ChooseResult choose_in(Interpreter& in, int number) {
    Session& session = in.session();
    auto& all = menus(in);
    MenuDescriptor* d = session.part<MenuStack>().find(number);
    auto def = all.definitions.find(number);
    if (!d || def == all.definitions.end()) throw TarvoError(kErrorBadSubmenuRequest, "menu " + std::to_string(number));
    // The menus opened after this one belong to its earlier choice.
    const auto& order = session.part<MenuStack>().order();
    auto at = std::find(order.begin(), order.end(), number);
    if (at != order.end() && at + 1 != order.end()) close_menus(session, 0, *(at + 1));
    MenuDefinition& menu = def->second;
    const MenuArea& area = all.areas[number];
    bool help_line = menu.marking;
    for (const auto& item : menu.items) help_line = help_line || item.find('~') != std::string::npos;
    ChooseRequest request;
    if (menu.marking) {
        request.flags = kListMultiple;
        request.help_line = builtin_message(kMessageMarkHelp);
    }
    request.top = area.top;
    request.left = area.left;
    request.width = area.width;
    request.height = area.height;
    request.has_help_line = help_line;
    request.colours = {menu.normal, menu.highlighted, menu.normal, menu.help};
    request.start_item = std::max(d->current_item, 1);
    const std::vector<std::string>& items = menu.items;
    request.items = [&items](int n, bool) -> std::optional<std::string> {
        if (n < 1 || n > static_cast<int>(items.size())) return std::nullopt;
        return items[static_cast<std::size_t>(n - 1)];
    };
    const std::vector<std::string>& hot = menu.hot_keys;
    request.hot_key = [&hot](int key) {
        for (std::size_t i = 0; i < hot.size(); ++i) {
            int code = hot_key_code(hot[i]);
            if (code != 0 && (code == key || (key < 256 && code == char_class(key, kToLower))))
                return static_cast<int>(i) + 1;
        }
        return 0;
    };
    if (menu.topic > 0)
        request.help = [&session, topic = menu.topic](int n) {
            session.part<HelpRequests>().request(session, "", std::to_string(topic + n - 1));
        };
    ChooseResult r = choose(session, request);
    if (r.item > 0) menu.current = d->current_item = r.item;
    return r;
}

// "VAR[,MARKS]" after the closing parenthesis gets the choice.
void store_choice(Interpreter& in, const std::string& variables, const ChooseResult& r) {
    auto names = comma_arguments(variables);
    if (names.empty()) throw TarvoError(kErrArguments, "missing variable");
    in.variables().set_number(variable_argument(names[0]), Number::integer(r.item));
    if (names.size() < 2) return;
    std::string marks;
    for (int n : r.marked) marks += (marks.empty() ? "" : ";") + std::to_string(n);
    in.variables().set_text(variable_argument(names[1]), marks);
}

void define_and_maybe_choose(Interpreter& in, int number, MenuDefinition menu, const std::string& variable) {
    if (menu.items.empty()) throw TarvoError(kErrorBadSubmenuRequest, "menu " + std::to_string(number) + " has no items");
    auto& all = menus(in);
    if (in.session().part<MenuStack>().find(number)) close_menus(in.session(), 0, number);
    all.definitions[number] = std::move(menu);
    if (variable.empty()) return;
    open_defined(in, number);
    store_choice(in, variable, choose_in(in, number));
}

void bigmen(Interpreter& in, const Statement& st) {
    auto [args, variable] = call_arguments(st);
    // The item lines are read first, so that none of them runs as a statement whatever fails.
    std::vector<std::string> lines;
    while (auto line = in.next_definition_line()) lines.push_back(*line);
    int number = menu_number(in, args.empty() ? "" : args[0]);
    MenuDefinition menu = new_definition(in, args, 3);
    for (const auto& line : lines) add_item(menu, line);
    define_and_maybe_choose(in, number, std::move(menu), variable);
}

void txtmen(Interpreter& in, const Statement& st) {
    auto [args, variable] = call_arguments(st);
    int number = menu_number(in, args.empty() ? "" : args[0]);
    MenuDefinition menu = new_definition(in, args, 4);
    std::string text = text_argument(in, args.size() > 3 ? args[3] : "");
    for (std::size_t from = 0; from <= text.size();) {
        std::size_t semicolon = text.find(';', from);
        if (semicolon == std::string::npos) semicolon = text.size();
        add_item(menu, std::string_view(text).substr(from, semicolon - from));
        from = semicolon + 1;
    }
    define_and_maybe_choose(in, number, std::move(menu), variable);
}

void opnmen(Interpreter& in, const Statement& st) {
    auto [args, variable] = call_arguments(st);
    int number = menu_number(in, args.empty() ? "" : args[0]);
    open_defined(in, number);
    if (!variable.empty()) store_choice(in, variable, choose_in(in, number));
}

void wmenu(Interpreter& in, const Statement& st) {
    auto [args, variable] = call_arguments(st);
    int number = menu_number(in, args.empty() ? "" : args[0]);
    store_choice(in, variable, choose_in(in, number));
}

void setmen(Interpreter& in, const Statement& st) {
    auto [args, rest] = call_arguments(st);
    int number = menu_number(in, args.empty() ? "" : args[0]);
    auto& all = menus(in);
    auto it = all.definitions.find(number);
    if (it == all.definitions.end()) throw TarvoError(kErrorBadSubmenuRequest, "menu " + std::to_string(number));
    int item = static_cast<int>(
        integer_argument(in, args.size() > 1 ? args[1] : "", 1, static_cast<std::int64_t>(it->second.items.size())));
    it->second.current = item;
    if (auto* d = in.session().part<MenuStack>().find(number)) d->current_item = item;
}

void clsmen(Interpreter& in, const Statement& st, bool forget) {
    auto [args, rest] = call_arguments(st);
    int number = menu_number(in, args.empty() ? "" : args[0]);
    if (in.session().part<MenuStack>().find(number)) close_menus(in.session(), 0, number);
    if (forget) menus(in).definitions.erase(number);
}

void setmenw(Interpreter& in, const Statement& st) {
    auto args = comma_arguments(st.args);
    if (args.size() < 3) throw TarvoError(kErrArguments, std::string(st.args));
    auto& all = menus(in);
    all.normal = static_cast<int>(integer_argument(in, args[0], 0, 0xFFFF));
    all.highlighted = static_cast<int>(integer_argument(in, args[1], 0, 0xFFFF));
    all.title_colour = static_cast<int>(integer_argument(in, args[2], 0, 0xFFFF));
    all.help = args.size() > 3 ? static_cast<int>(integer_argument(in, args[3], 0, 0xFFFF)) : all.normal;
}

// The frame goes around the inside of the procedure's current window (the
// whole screen when none is open), and the window's text goes inside it.
void frame(Interpreter& in, const Statement& st) {
    TextScreen* screen = in.session().screen;
    auto args = comma_arguments(st.args);
    MenuWindowRequest window;
    if (!args.empty() && !trimmed(args[0]).empty()) window.title = text_argument(in, args[0]);
    int style = static_cast<int>(optional_integer(in, args, 1, 1, 2, 1));
    window.frame = style == 2 ? MenuFrame::boxed : MenuFrame::titled;
    window.colour = menus(in).normal;
    window.title_colour = menus(in).title_colour;
    if (!screen) return;
    screen_statements::Area area = screen_statements::current_area(in.session());
    if (area.rows < 3 || area.columns < 6) throw TarvoError(kErrArguments, "window too small for a frame");
    MenuArea inside = draw_menu_frame(*screen, window, area.top, area.left, area.rows, area.columns);
    if (screen_statements::OpenWindow* w = area.window) {
        w->top = inside.top;
        w->left = inside.left;
        w->rows = inside.height;
        w->columns = inside.width;
        w->row = w->column = 0;
    }
}

void grdmen(Interpreter& in, const Statement& st) {
    auto [args, rest] = call_arguments(st);
    if (args.empty() || trimmed(args[0]).empty()) throw TarvoError(kErrArguments, std::string(st.args));
    std::string name(trimmed(args[0]));
    if (name.front() == '"') name = text_argument(in, name);
    std::string file = name.find('.') == std::string::npos ? name + ".xmn" : name;
    std::string path = in.session().part<MessageSettings>().find_procedure_file
                           ? in.session().part<MessageSettings>().find_procedure_file(file)
                           : std::string();
    if (path.empty()) path = working_file(in.session().part<MessageSettings>(), file);
    if (::access(path.c_str(), R_OK) != 0) throw TarvoError(kErrorMenuFileMissing, file);
    in.session().part<GridMainMenu>().file = path;
}

}  // namespace

void register_procedure_menus() {
    using vocabulary::kControl;
    using vocabulary::kFacilities;
    using vocabulary::kSettings;
    using vocabulary::kWindows;
    interp::register_executor(kFacilities, 5, bigmen);
    interp::register_executor(kFacilities, 6, setmen);
    interp::register_executor(kFacilities, 7, txtmen);
    interp::register_executor(kFacilities, 11, frame);
    interp::register_executor(kWindows, 10, opnmen);
    interp::register_executor(kWindows, 13, [](Interpreter& in, const Statement& st) { clsmen(in, st, false); });
    interp::register_executor(kWindows, 14, [](Interpreter& in, const Statement& st) { clsmen(in, st, true); });
    interp::register_executor(kWindows, 28, wmenu);
    interp::register_executor(kWindows, 39, setmenw);
    interp::register_executor(kWindows, 84, grdmen);
    interp::register_executor(kSettings, 9, [](Interpreter& in, const Statement&) {  // .exmenu
        close_menus(in.session(), 1);
    });
    interp::register_executor(kControl, 6, [](Interpreter& in, const Statement&) {  // .endmen
        close_all_menus(in.session());
        in.session().part<ProcedureMenus>().definitions.clear();
        in.session().part<ProcedureMenus>().areas.clear();
        in.session().part<HeldMenu>().items.clear();
        in.session().part<HeldMenu>().name.clear();
    });
}

}  // namespace tarvo::statements
