#include "output/grid/install.h"

#include <cstdlib>
#include <deque>
#include <string>

#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/vocabulary/vocabulary.h"
#include "output/grid/grid_browser.h"
#include "relations/operations/switch_list.h"

namespace tarvo::grid {
namespace {

constexpr int kGridCode = 34;      // `%grd`, `grd`
constexpr int kGridWindowCode = 65;  // `grdwin(`
constexpr int kGridTextsCode = 87;   // `.grdtxt(`
constexpr int kErrorArgument = 57;

std::string inside_parentheses(std::string_view args) {
    std::size_t open = args.find('(');
    std::size_t close = args.rfind(')');
    if (open == std::string_view::npos) open = static_cast<std::size_t>(-1);
    std::string_view inner = args.substr(open + 1, close == std::string_view::npos || close <= open + 1
                                                       ? std::string_view::npos
                                                       : close - open - 1);
    if (close != std::string_view::npos && close <= open + 1) inner = {};
    return std::string(inner);
}

// The answers of `grd`: given after the word (split at '|'), else the
// procedure's following lines, else asked on the command line.
class Answers {
public:
    Answers(interp::Interpreter& in, std::string_view args) : in_(in) {
        if (args.find_first_not_of(' ') == std::string_view::npos) return;
        for (std::size_t i = 0; i <= args.size();) {
            std::size_t e = args.find('|', i);
            if (e == std::string_view::npos) e = args.size();
            given_.emplace_back(args.substr(i, e - i));
            i = e + 1;
        }
    }
    std::string next(std::string_view prompt) {
        if (!given_.empty()) {
            std::string a = std::move(given_.front());
            given_.pop_front();
            return a;
        }
        if (in_.in_procedure()) return in_.next_answer_line().value_or(std::string());
        return in_.ask(prompt);
    }

private:
    interp::Interpreter& in_;
    std::deque<std::string> given_;
};

bool has(const ops::SwitchSlots& s, const char* code) { return s.has(code, kOptionTable); }

void run(interp::Interpreter& in, const interp::Statement& st) {
    Answers answers(in, st.args);
    const bool from_procedure = in.in_procedure();
    try {
        GridRequest request;
        std::string first = answers.next("Relace:");
        ops::SwitchSlots switches;
        if (ops::looks_like_switch_list(first)) {
            request.switches = first;
            switches = ops::read_switch_list(first, kOptionTable);
            first = answers.next("Relace:");
        }
        if (has(switches, "zp") || has(switches, "et")) {
            request.target = first;
            first = answers.next("Relace:");
        }
        request.relation = first;
        if (request.relation.find_first_not_of(' ') == std::string::npos) {
            if (from_procedure) in.skip_answer_lines();
            return;
        }
        if (has(switches, "po")) request.initial_selection = answers.next("Podmínka:");
        if (has(switches, "uo")) {
            request.window_line = answers.next("Okno:");
            request.colour_line = answers.next("Barvy:");
        }
        run_grid(in.session(), request);
    } catch (...) {
        if (from_procedure) in.skip_answer_lines();
        throw;
    }
    if (from_procedure) in.skip_answer_lines();
}

}  // namespace

void register_statements() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    interp::register_executor(vocabulary::kOperations, kGridCode, run);
    interp::register_executor(vocabulary::kOperationWords, kGridCode, run);
    // grdwin(TOP,LEFT,BOTTOM,RIGHT): the cells the next grid takes; grdwin() the whole screen.
    interp::register_executor(vocabulary::kCommands, kGridWindowCode, [](interp::Interpreter& in, const interp::Statement& st) {
        std::string inner = inside_parentheses(st.args);
        GridSettings& g = in.session().part<GridSettings>();
        if (inner.find_first_not_of(' ') == std::string::npos) {
            g.left = g.top = g.width = g.height = 0;
            return;
        }
        int v[4] = {0, 0, 0, 0};
        std::size_t at = 0;
        for (int i = 0; i < 4; ++i) {
            std::size_t e = inner.find(',', at);
            std::string part = inner.substr(at, e == std::string::npos ? std::string::npos : e - at);
            char* end = nullptr;
            long n = std::strtol(part.c_str(), &end, 10);
            if (part.find_first_not_of(' ') == std::string::npos || (end && *end != 0 && *end != ' ') || n < 0)
                throw TarvoError(kErrorArgument, std::string(st.args));
            v[i] = static_cast<int>(n);
            if (e == std::string::npos && i < 3) throw TarvoError(kErrorArgument, std::string(st.args));
            at = e + 1;
        }
        if (v[2] < v[0] + 4 || v[3] < v[1] + 10) throw TarvoError(kErrorArgument, std::string(st.args));
        g.top = v[0];
        g.left = v[1];
        g.height = v[2] - v[0] + 1;
        g.width = v[3] - v[1] + 1;
    });
    // .grdtxt(NAME): the menu texts file the next grid reads in place of "grd4"; .grdtxt() goes back to it.
    interp::register_executor(vocabulary::kWindows, kGridTextsCode, [](interp::Interpreter& in, const interp::Statement& st) {
        std::string inner = inside_parentheses(st.args);
        inner.erase(0, inner.find_first_not_of(' '));
        inner.erase(inner.find_last_not_of(' ') + 1);
        in.session().part<GridSettings>().texts_file = inner;
    });
}

void install(RuntimeSetup&) { register_statements(); }

}  // namespace tarvo::grid
