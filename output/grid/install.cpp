/*
 * Turns the grid statements into interpreter executors that either start a grid or change the
 * session's GridSettings, which the next grids read. `grd` collects its answers through Answers.
 * Answers take them from the text after the word first, then from the procedure's following lines,
 * and only then ask the user. run reads the answers in a fixed order into a GridRequest and hands
 * it to run_grid. Whether run ends normally, returns early or throws, it skips the procedure's
 * remaining answer lines, so the procedure goes on after them. The window, texts and key
 * statements change settings only and draw nothing.
 */
#include "output/grid/install.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "host/input/private_file.h"
#include "host/messages/checked_number.h"
#include "host/messages/messages.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/vocabulary/vocabulary.h"
#include "output/grid/grid_browser.h"
#include "output/grid/grid_keys.h"
#include "relations/operations/switch_list.h"

namespace tarvo::grid {
namespace {

constexpr int kGridCode = 34;      // `%grd`, `grd`
constexpr int kGridWindowCode = 65;  // `grdwin(`
constexpr int kGridTextsCode = 87;   // `.grdtxt(`
constexpr int kMenuKeyCode = 72;     // `.grdmenset`
constexpr int kAltKeysCode = 73;     // `.grdaltset`
constexpr int kCtrlKeysCode = 74;    // `.grdctrlset`
constexpr int kPlainKeysCode = 75;   // `.grdnoneset`
constexpr int kShiftKeysCode = 76;   // `.grdshiftset`
constexpr int kErrorArgument = 57;
constexpr std::int64_t kLargestGridCell = 32767;  // a grid's corner cells, on any screen

// Returns the text between the first '(' and the last ')'. For example, "(1,2,3,4)" gives
// "1,2,3,4" and "()" gives "". With no '(' open is the largest size_t, so open + 1 wraps to zero
// and the text starts at the beginning. With no ')' the text runs to the end.
std::string inside_parentheses(std::string_view args) {
    std::size_t open = args.find('(');
    std::size_t close = args.rfind(')');
    if (open == std::string_view::npos) open = static_cast<std::size_t>(-1);
    std::string_view inner = args.substr(open + 1, close == std::string_view::npos || close <= open + 1
                                                       ? std::string_view::npos
                                                       : close - open - 1);
    // When ')' comes right after '(' or before it, the substring above runs to the end; clearing
    // it here makes "()" yield empty text.
    if (close != std::string_view::npos && close <= open + 1) inner = {};
    return std::string(inner);
}

// The answers of `grd`: given after the word (split at '|'), else the
// procedure's following lines, else asked on the command line.
class Answers {
public:
    Answers(interp::Interpreter& in, std::string_view args) : in_(in) {
        // Blank text gives no answers here, so every answer comes from the procedure or from the
        // prompt.
        if (args.find_first_not_of(' ') == std::string_view::npos) return;
        // Splits at each '|' and keeps empty pieces, so "a||b" gives "a", "", "b". Because the
        // loop also runs when i equals the size, a trailing '|' adds a final empty answer.
        for (std::size_t i = 0; i <= args.size();) {
            std::size_t e = args.find('|', i);
            if (e == std::string_view::npos) e = args.size();
            given_.emplace_back(args.substr(i, e - i));
            i = e + 1;
        }
    }
    // Given answers are used first, in order. Inside a procedure the next answer line comes next,
    // or an empty string when there is none. The user is asked with the prompt only outside a
    // procedure.
    std::string next(std::string_view prompt) {
        if (!given_.empty()) {
            std::string a = std::move(given_.front());
            given_.pop_front();
            return a;
        }
        if (in_.in_procedure()) return in_.next_answer_line().value_or(std::string());
        return in_.ask(prompt);
    }
    // The next of the remaining answers, never asked; nullopt after the last.
    std::optional<std::string> more() {
        if (!given_.empty()) return next("");
        if (in_.in_procedure()) return in_.next_answer_line();
        return std::nullopt;
    }

private:
    interp::Interpreter& in_;
    // The answers split from the statement text, taken from the front.
    std::deque<std::string> given_;
};

// The numbers of a key statement: "N[,M]" (blanks allowed, parentheses
// optional); error 57 for anything else.
std::vector<int> key_numbers(const interp::Statement& st) {
    // Everything from a ';' on is dropped before trimming, and one pair of outer parentheses is
    // removed. For example, " ( 3, 120 ) ;x" gives {3, 120}.
    std::string text(st.args);
    std::size_t semicolon = text.find(';');
    if (semicolon != std::string::npos) text.erase(semicolon);
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty() && text.front() == '(' && text.back() == ')') text = text.substr(1, text.size() - 2);
    std::vector<int> numbers;
    // An empty operand, or "()", gives no numbers, which callers treat as taking back every
    // assignment.
    if (text.find_first_not_of(' ') == std::string::npos) return numbers;
    std::size_t at = 0;
    for (;;) {
        std::size_t e = text.find(',', at);
        std::string part = text.substr(at, e == std::string::npos ? std::string::npos : e - at);
        part.erase(0, part.find_first_not_of(' '));
        part.erase(part.find_last_not_of(' ') + 1);
        // Each part must be one to four digits, so atoi cannot overflow. "12345", "-1" or an empty
        // part between commas is error 57.
        if (part.empty() || part.size() > 4 || part.find_first_not_of("0123456789") != std::string::npos)
            throw TarvoError(kErrorArgument, std::string(st.args));
        numbers.push_back(std::atoi(part.c_str()));
        if (e == std::string::npos) break;
        at = e + 1;
    }
    if (numbers.size() > 2) throw TarvoError(kErrorArgument, std::string(st.args));
    return numbers;
}

// .grdnoneset/.grdshiftset/.grdctrlset/.grdaltset FKEY,CODE: the function key
// (1-12) with that modifier runs the main menu's command CODE in the next
// grids; CODE 0 or FKEY alone takes the assignment back, no operand all of
// that modifier's.
void assign_key(interp::Interpreter& in, const interp::Statement& st, KeyModifier modifier) {
    std::vector<int> n = key_numbers(st);
    GridSettings& g = in.session().part<GridSettings>();
    // No operand erases the codes of all twelve keys with this modifier from the shared key table.
    if (n.empty()) {
        for (int f = 1; f <= 12; ++f) g.key_commands.erase(*function_key_code(modifier, f));
        return;
    }
    std::optional<int> key = function_key_code(modifier, n[0]);
    if (!key) throw TarvoError(kErrorArgument, std::string(st.args));
    // A lone FKEY counts as CODE 0, so ".grdshiftset 5" and ".grdshiftset 5,0" both remove the
    // assignment.
    const int code = n.size() > 1 ? n[1] : 0;
    if (code == 0) {
        g.key_commands.erase(*key);
        return;
    }
    // A nonzero code must be a grid command. It then replaces or adds the key's entry.
    if (!is_grid_command_code(code)) throw TarvoError(kErrorArgument, std::string(st.args));
    g.key_commands[*key] = code;
}

// The grid's procedure block (option `pb`): written to the station's private
// procedure file and called as a procedure, the grid's statement going on after it.
void run_block(interp::Interpreter& in, const std::string& block) {
    const MessageSettings& m = in.session().part<MessageSettings>();
    char station[8];
    // Keeps only the station's last three digits, zero-padded: station 1234 gives the name
    // "grdpb234" and station 7 gives "grdpb007".
    std::snprintf(station, sizeof station, "%03d", m.station % 1000);
    const std::string name = std::string("grdpb") + station;
    const std::string path = working_file(m, name + ".cmd");
    if (!replace_private_file(path, block)) throw TarvoError(kErrorArgument, path);
    // Deletes the written file when run_block leaves, whether the procedure finished or threw.
    struct Remove {
        const std::string& path;
        ~Remove() { std::remove(path.c_str()); }
    } remove{path};
    in.run_from_expression(name, 0);
}

bool has(const ops::SwitchSlots& s, const char* code) { return s.has(code, kOptionTable); }

// Reads the answers in this order: an optional switch list, a target when `zp` or `et` is set, the
// relation, then the extra answers each switch asks for.
void run(interp::Interpreter& in, const interp::Statement& st) {
    Answers answers(in, st.args);
    // Taken before any answer is read, because it decides on every exit whether leftover answer
    // lines are skipped.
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
        // A blank relation ends the statement without a grid, and the remaining answer lines are
        // still skipped.
        if (request.relation.find_first_not_of(' ') == std::string::npos) {
            if (from_procedure) in.skip_answer_lines();
            return;
        }
        if (has(switches, "po")) request.initial_selection = answers.next("Podmínka:");
        if (has(switches, "uo")) {
            request.window_line = answers.next("Okno:");
            request.colour_line = answers.next("Barvy:");
        }
        if (has(switches, "pb")) {
            std::string block;
            while (std::optional<std::string> line = answers.more()) block += *line + "\n";
            // The block is copied into the lambda. An empty block sets no after_store at all.
            if (!block.empty()) request.after_store = [&in, block] { run_block(in, block); };
        }
        run_grid(in.session(), request);
    } catch (...) {
        if (from_procedure) in.skip_answer_lines();
        throw;
    }
    if (from_procedure) in.skip_answer_lines();
}

}  // namespace

// The static flag means repeated calls register nothing further.
void register_statements() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    // `grd` is registered under both the operation and the operation-word groups, with the same
    // executor.
    interp::register_executor(vocabulary::kOperations, kGridCode, run);
    interp::register_executor(vocabulary::kOperationWords, kGridCode, run);
    // grdwin(TOP,LEFT,BOTTOM,RIGHT): the cells the next grid takes; grdwin() the whole screen.
    interp::register_executor(vocabulary::kCommands, kGridWindowCode, [](interp::Interpreter& in, const interp::Statement& st) {
        std::string inner = inside_parentheses(st.args);
        GridSettings& g = in.session().part<GridSettings>();
        // A blank operand zeroes all four fields, which the comment above reads as the whole
        // screen.
        if (inner.find_first_not_of(' ') == std::string::npos) {
            g.left = g.top = g.width = g.height = 0;
            return;
        }
        int v[4] = {0, 0, 0, 0};
        std::size_t at = 0;
        // Each of the four parts must be a whole number from 0 to 32767. Any failure is reported
        // with the full operand rather than the single part.
        for (int i = 0; i < 4; ++i) {
            std::size_t e = inner.find(',', at);
            std::string part = inner.substr(at, e == std::string::npos ? std::string::npos : e - at);
            try {
                v[i] = static_cast<int>(whole_number(part, 0, kLargestGridCell, kErrorArgument));
            } catch (const TarvoError&) {
                throw TarvoError(kErrorArgument, std::string(st.args));
            }
            // Fewer than four comma-separated parts is error 57.
            if (e == std::string::npos && i < 3) throw TarvoError(kErrorArgument, std::string(st.args));
            at = e + 1;
        }
        // The window must span at least five rows and eleven columns. grdwin(2,5,10,40) passes and
        // stores top 2, left 5, height 9 and width 36, while grdwin(2,5,5,40) fails.
        if (v[2] < v[0] + 4 || v[3] < v[1] + 10) throw TarvoError(kErrorArgument, std::string(st.args));
        g.top = v[0];
        g.left = v[1];
        g.height = v[2] - v[0] + 1;
        g.width = v[3] - v[1] + 1;
    });
    // .grdtxt(NAME): the menu texts file the next grid reads in place of "grd4"; .grdtxt() goes back to it.
    interp::register_executor(vocabulary::kWindows, kGridTextsCode, [](interp::Interpreter& in, const interp::Statement& st) {
        std::string inner = inside_parentheses(st.args);
        // The name is trimmed, and an empty name is stored as empty, which the comment above reads
        // as the default texts file.
        inner.erase(0, inner.find_first_not_of(' '));
        inner.erase(inner.find_last_not_of(' ') + 1);
        in.session().part<GridSettings>().texts_file = inner;
    });
    // .grdmenset FKEY: the function key (1-12) that also opens the next grids' main
    // menu; .grdmenset alone: only the key table's.
    interp::register_executor(vocabulary::kControl, kMenuKeyCode, [](interp::Interpreter& in, const interp::Statement& st) {
        std::vector<int> n = key_numbers(st);
        GridSettings& g = in.session().part<GridSettings>();
        // No operand sets the extra menu key to 0.
        if (n.empty()) {
            g.menu_key = 0;
            return;
        }
        std::optional<int> key = function_key_code(KeyModifier::none, n[0]);
        // Only an unmodified function key is accepted, and only one number.
        if (!key || n.size() > 1) throw TarvoError(kErrorArgument, std::string(st.args));
        g.menu_key = *key;
    });
    const std::pair<int, KeyModifier> key_statements[] = {{kPlainKeysCode, KeyModifier::none},
                                                          {kShiftKeysCode, KeyModifier::shift},
                                                          {kCtrlKeysCode, KeyModifier::ctrl},
                                                          {kAltKeysCode, KeyModifier::alt}};
    // The four modifier statements share assign_key, and each lambda captures its own modifier by
    // value.
    for (const auto& [code, modifier] : key_statements)
        interp::register_executor(vocabulary::kControl, code, [modifier](interp::Interpreter& in, const interp::Statement& st) {
            assign_key(in, st, modifier);
        });
}

// The setup is not used; installing only registers the statements.
void install(RuntimeSetup&) { register_statements(); }

}  // namespace tarvo::grid
