// Questions: .ask/.askf (yes/no, empty is n), .askt (empty is y), .askn
// (a number), .asks (a text). The question is the rest of the statement.
#include "host/codepages/code_page.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statements.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::statements {
namespace {

using interp::Interpreter;
using interp::Statement;

struct Question {
    std::string name;
    std::string text;
};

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

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

void yes_no(Interpreter& in, const Statement& st, bool empty_is_yes) {
    Question q = parse(st.args);
    const std::string prompt = q.text + (empty_is_yes ? "? [a/n]: " : "? [n/a]: ");
    for (;;) {
        std::string answer = trimmed(in.ask(prompt));
        if (answer.empty()) return in.variables().set_flag(q.name, empty_is_yes);
        if (answer == "a" || answer == "A") return in.variables().set_flag(q.name, true);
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
    std::int64_t scaled = 0;
    int decimals = -1, digits = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '.' || c == ',') {
            if (decimals >= 0) return std::nullopt;
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        if (++digits > 18) return std::nullopt;
        scaled = scaled * 10 + (c - '0');
        if (decimals >= 0) ++decimals;
    }
    if (digits == 0) return std::nullopt;
    return Number(negative ? -scaled : scaled, decimals < 0 ? 0 : decimals);
}

}  // namespace

void register_questions() {
    using vocabulary::kControl;
    interp::register_executor(kControl, 1, [](Interpreter& in, const Statement& st) { yes_no(in, st, false); });
    interp::register_executor(kControl, 49, [](Interpreter& in, const Statement& st) { yes_no(in, st, true); });
    interp::register_executor(kControl, 2, [](Interpreter& in, const Statement& st) {
        Question q = parse(st.args);
        for (;;) {
            if (auto n = typed_number(trimmed(in.ask(q.text + "? [d]: ")))) return in.variables().set_number(q.name, *n);
        }
    });
    interp::register_executor(kControl, 3, [](Interpreter& in, const Statement& st) {
        Question q = parse(st.args);
        in.variables().set_text(q.name, in.ask(q.text + "? [s]: "));
    });
}

}  // namespace tarvo::statements
