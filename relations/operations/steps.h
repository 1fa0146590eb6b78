#pragma once
// Reading an operation's parameters step by step: each step announces its
// question and usage prompt, then takes one answer from the procedure lines
// or the keyboard line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relations/operations/step_table.h"

namespace tarvo::ops {

// Where answers come from. nullopt: the answers have ended (`%` line, end of
// the keyboard answers); the step then takes its default.
class AnswerSource {
public:
    virtual ~AnswerSource() = default;
    virtual std::optional<std::string> next(const StepText& step) = 0;
    // Whether the last answer was typed by the user at the prompt (a failed
    // answer is then asked again), not read from a procedure or given with
    // the command.
    virtual bool typed() const { return false; }
};

// Thrown when a required step is answered with an empty line: the command
// ends without effect.
struct CommandDropped {};

class Steps {
public:
    explicit Steps(AnswerSource& source) : source_(source) {}
    // A step that must be answered: an empty answer ends the command
    // (CommandDropped); answers that have ended are "Málo parametrů".
    std::string required(int step);
    // A step whose empty answer or missing answer means `fallback`.
    std::string optional(int step, std::string_view fallback = {});
    // A step that may be answered empty (a list ended by an empty line);
    // nullopt for an empty or missing answer.
    std::optional<std::string> until_empty(int step);
    // The steps announced so far (for traces and tests).
    const std::vector<int>& asked() const { return asked_; }

private:
    std::optional<std::string> take(int step);
    AnswerSource& source_;
    std::vector<int> asked_;
    int width_ = kDefaultWidth;
};

// Answers from a list (tests and the keyboard line's `|` answers); nullopt
// after the last.
class ListAnswers final : public AnswerSource {
public:
    explicit ListAnswers(std::vector<std::string> answers) : answers_(std::move(answers)) {}
    std::optional<std::string> next(const StepText& step) override;
    std::vector<StepText> shown;  // every step announced, in order

private:
    std::vector<std::string> answers_;
    std::size_t at_ = 0;
};

// Splits a trimmed answer into its text and trailing flag characters out of
// `flags` (e.g. "KLIENT+" with "+!" -> "KLIENT", "+").
std::pair<std::string, std::string> split_flags(std::string_view answer, std::string_view flags);

// The same for an answer that names a relation: the flags out of `flags`
// written at its end and those written directly after the definition name
// (`zbozi+ zbozi.rda`). The text keeps the flags after the name, which the
// reference reads past.
std::pair<std::string, std::string> relation_flags(std::string_view answer, std::string_view flags);

}  // namespace tarvo::ops
