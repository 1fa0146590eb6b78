// Questions: .ask/.askf (yes/no, empty is n), .askt (empty is y), .askn
// (a number), .asks (a text). The question is the rest of the statement.
// A pending pull-down menu answers .asks (the item's text) and .askn (its number).
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/codepages/code_page.h"
#include "host/menus/popup_menu.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statements.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::statements {
namespace {

using interp::Interpreter;
using interp::Statement;

// The variable's name and the question shown to the user, as split by parse.
struct Question {
    std::string name;
    std::string text;
};

// Splits at the first space or tab: the name is what comes before it, and the text is the rest
// after the blanks. For example, "OK Continue now" gives name "OK" and text "Continue now". Empty
// arguments, or arguments that start with a blank, leave no name and raise error 16.
Question parse(std::string_view args) {
    Question q;
    std::size_t i = 0;
    while (i < args.size() && args[i] != ' ' && args[i] != '\t') ++i;
    q.name.assign(args.substr(0, i));
    while (i < args.size() && (args[i] == ' ' || args[i] == '\t')) ++i;
    q.text.assign(args.substr(i));
    if (q.name.empty()) throw TarvoError(16, "no variable");
    return q;
}

// Returns a copy with leading and trailing spaces removed; tabs are kept.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

// Asks until the answer is empty, "a", "A", "y" or "n". Any other answer, such as "Y" or "x", asks
// again. An empty answer stores empty_is_yes, so the default is the letter shown first in the
// brackets.
void yes_no(Interpreter& in, const Statement& st, bool empty_is_yes) {
    Question q = parse(st.args);
    const std::string prompt = q.text + (empty_is_yes ? "? [a/n]: " : "? [n/a]: ");
    for (;;) {
        std::string answer = trimmed(in.ask(prompt));
        if (answer.empty()) return in.variables().set_flag(q.name, empty_is_yes);
        if (answer == "a" || answer == "A") return in.variables().set_flag(q.name, true);
        // Lowercase "y" and "n" do not go through set_flag. Instead the variable is defined as a
        // flag that keeps the typed letter as its text.
        if (answer == "y" || answer == "n") {
            auto& v = in.variables().define(q.name, vars::Kind::flag);
            v.text = answer;
            v.has_value = true;
            return;
        }
    }
}

// A number as typed: sign, digits, one decimal point or comma.
std::optional<Number> typed_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    std::size_t i = 0;
    if (s[0] == '-' || s[0] == '+') {
        negative = s[0] == '-';
        ++i;
    }
    // scaled collects every digit as one integer. decimals stays -1 until a separator is seen,
    // then counts the digits after it. For example, "-12,5" gives scaled 125 and decimals 1, so
    // the result is Number(-125, 1).
    std::int64_t scaled = 0;
    int decimals = -1, digits = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '.' || c == ',') {
            // A second decimal point or comma rejects the whole input.
            if (decimals >= 0) return std::nullopt;
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        // Capping the input at 18 digits keeps scaled below 10^18, inside the int64 range.
        if (++digits > 18) return std::nullopt;
        scaled = scaled * 10 + (c - '0');
        if (decimals >= 0) ++decimals;
    }
    // Input with no digits, such as "+", "." or "-,", is rejected.
    if (digits == 0) return std::nullopt;
    return Number(negative ? -scaled : scaled, decimals < 0 ? 0 : decimals);
}

// The pull-down menu that `.pdmenc` (items on the following lines up to a
// `$` line) or `.pdmen` (items on the line) leaves pending: the next `.asks`
// or `.askn` shows it instead of its prompt, and uses it up.
struct PendingMenu {
    // Set only when a definition left at least one item, and cleared by pending_choice before the
    // menu is shown.
    bool pending = false;
    std::vector<std::string> items;
    int top = -1, left = -1;  // `.pdmenxy ROW,COLUMN`; -1: below the current row
    bool centred = false;     // `.pdmenw`: in the middle of the screen
};

// Splits at commas that are outside double quotes, drops the quote characters and trims each item.
// For example, a, "b,c" gives {"a", "b,c"}.
std::vector<std::string> comma_list(std::string_view s) {
    std::vector<std::string> out;
    bool quoted = false;
    std::string item;
    for (char c : s) {
        if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) out.push_back(trimmed(std::exchange(item, {})));
        else item.push_back(c);
    }
    // A last item is added when it is non-empty or when a comma came before it. So "" gives no
    // items, while "a," gives {"a", ""}.
    if (!trimmed(item).empty() || !out.empty()) out.push_back(trimmed(item));
    return out;
}

// The chosen item (from 1) of the pending menu, 0 for Esc; nullopt when none is pending.
std::optional<int> pending_choice(Interpreter& in, const std::string& title, std::string* text) {
    auto& menu = in.session().part<PendingMenu>();
    if (!menu.pending) return std::nullopt;
    menu.pending = false;
    PopupMenu popup;
    popup.title = title;
    popup.items = menu.items;
    popup.return_keys = false;
    if (menu.top >= 0) popup.top = menu.top;
    if (menu.left >= 0) popup.left = menu.left;
    // Centring overrides any .pdmenxy position. The width is the longer of the title and each
    // label plus 2. For example, 25 rows with 5 items gives top (25-5-2)/2 = 9, and 80 columns
    // with width 20 gives left 29.
    if (menu.centred && in.session().screen) {
        int width = static_cast<int>(title.size());
        for (const auto& item : menu.items) width = std::max(width, static_cast<int>(item_label(item).size()) + 2);
        popup.top = std::max((in.session().screen->rows() - static_cast<int>(menu.items.size()) - 2) / 2, 0);
        popup.left = std::max((in.session().screen->columns() - width - 2) / 2, 0);
    }
    ChooseResult r = popup_menu(in.session(), popup);
    // Any result outside 1..items, Esc included, becomes 0.
    int n = r.item >= 1 && r.item <= static_cast<int>(menu.items.size()) ? r.item : 0;
    // text receives the item's label only, or an empty string for 0.
    if (text) *text = n ? std::string(item_label(menu.items[static_cast<std::size_t>(n - 1)])) : std::string();
    return n;
}

}  // namespace

void register_questions() {
    using vocabulary::kControl;
    interp::register_executor(kControl, 1, [](Interpreter& in, const Statement& st) { yes_no(in, st, false); });
    interp::register_executor(kControl, 49, [](Interpreter& in, const Statement& st) { yes_no(in, st, true); });
    // .askn: with a pending menu it stores the chosen number. Otherwise it asks until typed_number
    // accepts the trimmed answer.
    interp::register_executor(kControl, 2, [](Interpreter& in, const Statement& st) {
        Question q = parse(st.args);
        // An optional holding 0 still tests true, so Esc stores 0 rather than falling through to
        // the prompt.
        if (auto n = pending_choice(in, q.text, nullptr)) return in.variables().set_number(q.name, Number::integer(*n));
        for (;;) {
            if (auto n = typed_number(trimmed(in.ask(q.text + "? [d]: ")))) return in.variables().set_number(q.name, *n);
        }
    });
    interp::register_executor(kControl, 3, [](Interpreter& in, const Statement& st) {
        Question q = parse(st.args);
        std::string chosen;
        // Esc also counts as an answer here and stores an empty text.
        if (pending_choice(in, q.text, &chosen)) return in.variables().set_text(q.name, chosen);
        // The typed answer is stored as given, without trimming.
        in.variables().set_text(q.name, in.ask(q.text + "? [s]: "));
    });
    // `.pdmenc` (below the current row) and `.pdmenw` (in the middle of the screen).
    auto definition_menu = [](Interpreter& in, bool centred) {
        // Lines are read up to the end of the definition. Each is trimmed and blank ones are
        // dropped. The position from .pdmenxy is left unchanged.
        auto& menu = in.session().part<PendingMenu>();
        menu.items.clear();
        while (auto line = in.next_definition_line()) {
            std::string item = trimmed(*line);
            if (!item.empty()) menu.items.push_back(std::move(item));
        }
        // With no items, nothing is left pending, so the next question prompts as usual.
        menu.pending = !menu.items.empty();
        menu.centred = centred;
    };
    interp::register_executor(kControl, 39, [definition_menu](Interpreter& in, const Statement&) { definition_menu(in, false); });
    interp::register_executor(vocabulary::kWindows, 40,
                              [definition_menu](Interpreter& in, const Statement&) { definition_menu(in, true); });
    interp::register_executor(kControl, 40, [](Interpreter& in, const Statement& st) {  // .pdmen A,B,...
        auto& menu = in.session().part<PendingMenu>();
        menu.items.clear();
        for (auto& item : comma_list(in.take_rest_of_line()))
            if (!item.empty()) menu.items.push_back(item.size() >= 2 && item.front() == '"' ? item.substr(1, item.size() - 2) : item);
        (void)st;
        menu.pending = !menu.items.empty();
        menu.centred = false;
    });
    interp::register_executor(kControl, 41, [](Interpreter& in, const Statement&) {  // .pdreset
        // Also clears the .pdmenxy position and centring, not just the pending items.
        in.session().part<PendingMenu>() = PendingMenu{};
    });
    interp::register_executor(kControl, 61, [](Interpreter& in, const Statement& st) {  // .pdmenxy ROW,COLUMN
        auto& menu = in.session().part<PendingMenu>();
        auto items = comma_list(st.args);
        // The arguments must be exactly two parts, and each must evaluate to a number.
        if (items.size() != 2) throw TarvoError(16, std::string(st.args));
        Value row = in.evaluate(items[0]), column = in.evaluate(items[1]);
        if (row.is_text() || column.is_text()) throw TarvoError(16, std::string(st.args));
        // Only the integer parts are kept. A negative value keeps the default position, because
        // pending_choice applies only values of 0 or more.
        menu.top = static_cast<int>(row.number.integer_part());
        menu.left = static_cast<int>(column.number.integer_part());
    });
}

}  // namespace tarvo::statements
