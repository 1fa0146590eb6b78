/*
 * Feeds a command's answers from `|`-separated statement text first, then from the interpreter's
 * procedure lines or a typed question.
 */
#include "relations/operations/statement_answers.h"

#include "language/interpreter/interpreter.h"

namespace tarvo::ops {

StatementAnswers::StatementAnswers(interp::Interpreter& in, std::string_view args) : in_(in) {
    // Blank args give no answers. Otherwise pieces are split on `|`, untrimmed, and empty ones are
    // kept: "a||b" gives "a", "", "b", and "a|" gives "a", "". The <= lets the piece after the
    // last bar be taken.
    if (args.find_first_not_of(' ') == std::string_view::npos) return;
    for (std::size_t i = 0; i <= args.size();) {
        std::size_t e = args.find('|', i);
        if (e == std::string_view::npos) e = args.size();
        given_.emplace_back(args.substr(i, e - i));
        i = e + 1;
    }
}

std::optional<std::string> StatementAnswers::next(const StepText& step) {
    typed_ = false;
    if (!given_.empty()) {
        std::string a = std::move(given_.front());
        given_.pop_front();
        return a;
    }
    // From a procedure the answers are its following lines up to a `%` line.
    if (in_.in_procedure()) return in_.next_answer_line();
    // typed_ is set only on this path, after the usage line is printed.
    if (!step.usage.empty()) in_.write_line(step.usage);
    typed_ = true;
    return in_.ask(step.question);
}

std::optional<std::string> StatementAnswers::ask(std::string_view question, std::string_view usage) {
    return next(StepText{std::string(question), std::string(usage)});
}

}  // namespace tarvo::ops
