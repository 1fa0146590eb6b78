#pragma once
// Block answers of the operations: a print or count block written in its
// block form (`.bco` ... `.eco`, `.bpr` ... `.epr`) spans several answer
// lines. The decorator hands such a block to the step that asked for it as
// one answer whose lines are joined by '\n'; every other answer passes
// through unchanged.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "relations/operations/steps.h"

namespace tarvo::ops {

class BlockAnswers final : public AnswerSource {
public:
    explicit BlockAnswers(AnswerSource& inner) : inner_(inner) {}
    std::optional<std::string> next(const StepText& step) override;
    bool typed() const override { return inner_.typed(); }

private:
    AnswerSource& inner_;
};

// Whether an answer opens a block form that ends on a later line.
bool opens_block(std::string_view answer);

// The pass hook of count-block loops for the command running on this thread
// (Esc and the time limit end a loop that never breaks); null outside a
// command. Each runtime thread runs one command at a time, so the hook is
// per thread.
class LoopPassScope {
public:
    explicit LoopPassScope(std::function<void()> pass);
    ~LoopPassScope();
    LoopPassScope(const LoopPassScope&) = delete;
    LoopPassScope& operator=(const LoopPassScope&) = delete;

private:
    std::function<void()> pass_;
    const std::function<void()>* previous_;
};
const std::function<void()>* current_loop_pass();

}  // namespace tarvo::ops
