#pragma once
// The answers of a command given as a statement: first from the statement's
// own text (separated by `|`), then the procedure's following lines up to a
// `%` line, or the line the user types at the command's question.
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "relations/operations/steps.h"

namespace tarvo::interp {
class Interpreter;
}

namespace tarvo::ops {

class StatementAnswers final : public AnswerSource {
public:
    StatementAnswers(interp::Interpreter& in, std::string_view args);
    std::optional<std::string> next(const StepText& step) override;
    bool typed() const override { return typed_; }
    // An answer asked with its own question (steps without numbers).
    std::optional<std::string> ask(std::string_view question, std::string_view usage = {});
    // An answer taken before those still to come.
    void push_front(std::string answer) { given_.push_front(std::move(answer)); }

private:
    interp::Interpreter& in_;
    std::deque<std::string> given_;
    bool typed_ = false;
};

}  // namespace tarvo::ops
