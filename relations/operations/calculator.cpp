/*
 * Runs the calculator's answers over a relation structure with no fields and a two-byte zeroed
 * record. The 99 auxiliary variables live as long as one Calculator, so they carry over between
 * answers. An answer that starts with '.' or spans lines is run as a count block. Otherwise it is
 * tried as a whole-line expression, then as statements. Any TarvoError becomes one output line,
 * and then every variable that differs from the snapshot taken before the answer is printed, even
 * after an error.
 */
#include "relations/operations/calculator.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "language/blocks/block_compiler.h"
#include "language/blocks/block_runner.h"
#include "language/expr/arith.h"
#include "language/expr/expr_error.h"
#include "relations/codecs/structure_fields.h"
#include "relations/operations/block_answers.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::ops {
namespace {

constexpr int kWorkVariables = 99;
constexpr int kErrorNesting = 7;  // parentheses nested too deep

std::string variable_name(int n) {
    // Numbers 1-26 give qa-qz (1 gives "qa", 26 gives "qz"); from 27 on the indexed form is used,
    // such as "q[27]".
    if (n <= 26) return std::string("q") + static_cast<char>('a' + n - 1);
    return "q[" + std::to_string(n) + "]";
}

// The message a failed answer shows.
std::string error_text(const TarvoError& e) {
    if (e.number() == blocks::err::kTooLong || e.number() == kErrorNesting) return from_utf8("Příliš složitá úloha");
    if (e.number() == 0) return e.detail();
    char number[8];
    // The number is printed modulo 1000 with three digits: 54 gives "Chyba číslo 054", followed by
    // ": " and the detail when there is one.
    std::snprintf(number, sizeof number, "%03d", e.number() % 1000);
    std::string text = from_utf8("Chyba číslo ") + number;
    return e.detail().empty() ? text : text + ": " + e.detail();
}

class Calculator {
public:
    // fields_ is built over empty_, which is declared before it and so is already constructed.
    // options_ and selection_ point at this object's own members.
    explicit Calculator(print::PrintOutput& out) : out_(out), fields_(empty_), machine_(&aux_) {
        aux_.declare(kWorkVariables);
        options_.relation = &fields_;
        options_.aux = &aux_;
        selection_.relation = &fields_;
        selection_.arith = &machine_;
    }

    void answer(const std::string& text) {
        // The snapshot is taken before the try so that changes made before a failure are still
        // shown.
        const std::vector<Number> before = aux_.numbers;
        try {
            if (text.front() == '.' || text.find('\n') != std::string::npos) run_count_block(text);
            else if (!run_expression(text)) run_statements(text);
        } catch (const TarvoError& e) {
            out_.line(error_text(e));
        }
        for (int n = 1; n <= kWorkVariables; ++n) {
            const auto k = static_cast<std::size_t>(n - 1);
            if (aux_.numbers[k] != before[k]) out_.line(variable_name(n) + " = " + aux_.numbers[k].to_string());
        }
    }

private:
    // An expression of the whole line shows its value; false when the line is
    // no expression (the error is kept for a line that is no block either).
    bool run_expression(const std::string& line) {
        // Parenthesized mode reads up to a closing parenthesis, so the added ")" has to be the one
        // that ends the read. For "1 + 2) + 3" the read stops at position 6 of 11, which gives
        // error 54.
        const std::string text = line + ")";
        expr::LineCursor in{text};
        std::shared_ptr<expr::ArithBlock> block;
        try {
            block = expr::compile_arithmetic(in, expr::ArithMode::Parenthesized, options_);
        } catch (const expr::ExprError& e) {
            // This error is kept so run_statements can compare it with its own error.
            expression_error_.emplace(e);
            return false;
        }
        if (in.pos != text.size()) {
            expression_error_.emplace(expr::ExprError(54, in.pos, ") expected"));
            return false;
        }
        machine_.run(*block, record_);
        out_.line(machine_.last_is_text() ? std::string(machine_.last_text()) : machine_.last_number().to_string());
        return true;
    }

    void run_statements(const std::string& line) {
        expr::LineCursor in{line};
        std::shared_ptr<expr::ArithBlock> block;
        try {
            block = expr::compile_arithmetic(in, expr::ArithMode::Statements, options_);
        } catch (const expr::ExprError& e) {
            // The reading that got further is the one the user meant.
            std::optional<expr::ExprError> other = std::move(expression_error_);
            expression_error_.reset();
            // If both readings fail at the same position, the statements error is the one thrown.
            if (other && other->position() > e.position()) throw *other;
            throw;
        }
        // The error is cleared so that it is not carried into a later answer's comparison.
        expression_error_.reset();
        machine_.run(*block, record_);
    }

    void run_count_block(const std::string& text) {
        blocks::BlockOptions o;
        o.relation = &fields_;
        o.aux = &aux_;
        blocks::CompiledBlock block = blocks::compile_block_lines(blocks::split_block_lines(text), false, o);
        blocks::BlockContext ctx;
        ctx.selection = &selection_;
        ctx.arith = &machine_;
        // Without a LoopPassScope on this thread, the context keeps its default loop_pass.
        if (const auto* pass = current_loop_pass()) ctx.loop_pass = *pass;
        blocks::run_block(block, record_, ctx);
    }

    print::PrintOutput& out_;
    rel::RelationStructure empty_;
    expr::StructureFields fields_;
    expr::AuxVariables aux_;
    expr::ArithMachine machine_;
    expr::ArithOptions options_;
    expr::SelectionContext selection_;
    std::optional<expr::ExprError> expression_error_;
    // This is the record every run works on; the structure that fields_ describes has no fields.
    std::uint8_t record_[2] = {0, 0};
};

}  // namespace

// One Calculator serves all answers of the command, so the work area carries over until the empty
// answer.
void run_calculator(Steps& steps, CommandEnvironment& env) {
    Calculator calculator(*env.output);
    while (std::optional<std::string> line = steps.until_empty(78)) calculator.answer(*line);
}

}  // namespace tarvo::ops
