// Menus of procedures:
//   .menu(NAME)          runs the compiled menu NAME ("*HOT": the sub-menu of
//                        the held menu; none: the station's "menSSS.xmn", as
//                        the menu compiler writes it); the chosen item's
//                        command runs as a command line would (a procedure
//                        and its arguments)
//   .menu(NAME) VAR      the chosen command goes into VAR instead (empty: Esc)
//   .winmenu             the menu bar from the following lines up to `$`
//   .waitwinmenu [VAR]   waits for a choice on the menu bar (Esc: none) and
//                        runs its command, or stores it in VAR; F1 shows the
//                        help of the screen (`.help`)
//   .dwinmenu            removes the menu bar
//   .stpmen              closes every open menu window
//   .askms(A,B,...) VAR  a pick list of the values A, B, ...: VAR gets the
//                        chosen value's text (before any `~help`), empty for Esc
//   .askmn(A,B,...) VAR  the same, VAR gets the value's number, 0 for Esc
//   %mnu                 the menu compiler; its answers, up to the `%` line:
//                        the source (".mnu", or "*"), the target (".xmn";
//                        an empty line or none: "menSSS.xmn"), and for "*"
//                        the menu text, up to a line starting with `$`
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepages/code_page.h"
#include "host/menus/menu_bar.h"
#include "host/menus/menu_compiler.h"
#include "host/menus/menu_file.h"
#include "host/menus/menu_stack.h"
#include "host/menus/pick_lists.h"
#include "host/menus/run_menu_file.h"
#include "host/menus/selection_engine.h"
#include "host/messages/messages.h"
#include "host/messages/tarvo_error.h"
#include "host/port/host_port.h"
#include "host/runtime/help_request.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statements.h"

namespace tarvo::statements {
namespace {

using interp::Interpreter;
using interp::Statement;

constexpr int kEsc = 27;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The chosen command: into `variable` when one is named, else run.
void deliver(Interpreter& in, std::string_view variable, const std::optional<std::string>& command) {
    if (!variable.empty()) {
        in.variables().set_text(variable, command ? *command : std::string());
        return;
    }
    if (command && !trim(*command).empty()) in.start_procedure(trim(*command));
}

void menu(Interpreter& in, const Statement& st) {
    std::string_view args = st.args;
    std::size_t close = args.find(')');
    if (close == std::string_view::npos) throw TarvoError(kErrorBadSubmenuRequest, std::string(st.keyword) + std::string(args));
    std::string name(trim(args.substr(0, close)));
    std::string variable(trim(args.substr(close + 1)));
    if (name.empty()) name = default_menu_file_name(in.session().part<MessageSettings>().station);
    deliver(in, variable, run_menu_file(in.session(), name));
}

void winmenu(Interpreter& in, const Statement&) {
    build_menu_bar(in.session(), [&] { return in.next_answer_line(); }, in.procedure_name());
}

void waitwinmenu(Interpreter& in, const Statement& st) {
    Session& session = in.session();
    std::string variable(trim(st.args));
    if (!session.part<MenuBar>().shown || !session.host) return deliver(in, variable, std::nullopt);
    for (;;) {
        KeyCode key = session.host->wait_key("a menu bar choice", false);
        if (key == kHelpKey) {
            session.part<HelpRequests>().request(session, "", "");
            continue;
        }
        if (key == kEsc) return deliver(in, variable, std::nullopt);
        if (auto command = menu_bar_command_for_key(session, key)) return deliver(in, variable, command);
    }
}

void ask_from_list(Interpreter& in, const Statement& st, bool number) {
    std::string_view args = st.args;
    std::size_t close = args.rfind(')');
    if (close == std::string_view::npos) throw TarvoError(kErrorBadSubmenuRequest, std::string(st.keyword) + std::string(args));
    std::string variable(trim(args.substr(close + 1)));
    if (variable.empty()) throw TarvoError(16, std::string(st.keyword) + std::string(args));
    std::vector<std::string> values;
    std::string_view list = args.substr(0, close);
    for (std::size_t from = 0;;) {
        std::size_t comma = list.find(',', from);
        values.emplace_back(trim(list.substr(from, comma == std::string_view::npos ? list.npos : comma - from)));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    auto chosen = choose_value_number(in.session(), values);
    if (number) return in.variables().set_number(variable, Number::integer(chosen ? *chosen : 0));
    in.variables().set_text(variable, chosen ? std::string(item_label(values[std::size_t(*chosen - 1)])) : std::string());
}

void mnu(Interpreter& in, const Statement&) {
    struct SkipRest {
        Interpreter& in;
        // No answer line may run as a statement, whatever happened.
        ~SkipRest() {
            try {
                in.skip_answer_lines();
            } catch (...) {
            }
        }
    } skip{in};
    auto source = in.next_answer_line();
    if (!source || trim(*source).empty()) throw TarvoError(0, from_utf8("Málo parametrů"));
    std::string name(trim(*source));
    auto answer = [&] { return in.next_answer_line(); };
    std::string target;
    if (auto t = in.next_answer_line()) target.assign(trim(*t));
    if (name[0] == '*') compile_menu(in.session(), name, target, answer);
    else compile_menu(in.session(), name, target);
}

}  // namespace

void register_menu_statements() {
    interp::register_executor(2, 4, menu);           // .menu(
    interp::register_executor(3, 59, winmenu);       // .winmenu
    interp::register_executor(3, 60, waitwinmenu);   // .waitwinmenu
    interp::register_executor(3, 61, [](Interpreter& in, const Statement&) { remove_menu_bar(in.session()); });
    interp::register_executor(6, 48, mnu);           // %mnu
    interp::register_executor(2, 9, [](Interpreter& in, const Statement& st) { ask_from_list(in, st, true); });
    interp::register_executor(2, 10, [](Interpreter& in, const Statement& st) { ask_from_list(in, st, false); });
    interp::register_executor(3, 15, [](Interpreter& in, const Statement&) { close_all_menus(in.session()); });
    register_procedure_menus();
    register_pick_list_statements();
}

}  // namespace tarvo::statements
