#pragma once
// Private to the interpreter: the body of a `.do(` loop whose statements are
// all resolved (a numeric condition, compiled assignments, `.inc`/`.dec` of a
// number) kept as one list of steps, so that a pass runs without reading
// lines or classifying statements. It holds while the variables' generation
// stays the same; anything else leaves it for the statement-by-statement run.
#include <cstdint>
#include <memory>
#include <vector>

#include "language/variables/variable_store.h"
#include "language/values/number.h"

#include "language/expr/arith.h"

namespace tarvo::interp {

struct CachedLine;

// A comparison of two numbers read straight from the variables (or
// constants), in place of running its compiled block.
struct DirectComparison {
    const Number* left = nullptr;   // null: the constant
    const Number* right = nullptr;  // null: the constant
    expr::NumberComparison shape;
    bool holds() const {
        return shape.holds(left ? *left : shape.left.constant, right ? *right : shape.right.constant);
    }
};

struct LoopStep {
    // guard: `.if(`/`.ifnot(` with a numeric condition; when it does not
    // hold, the `skip` steps of the rest of its line are passed over.
    enum class Kind : std::uint8_t { assign, increment, decrement, guard, guard_not };
    Kind kind = Kind::assign;
    std::uint16_t skip = 0;
    bool direct = false;                      // guard: `compare` in place of the block
    DirectComparison compare;
    const expr::ArithBlock* block = nullptr;  // assign, guard: kept alive by the program
    vars::Variable* variable = nullptr;       // increment, decrement
    CachedLine* line = nullptr;               // where the statement stands
    std::uint32_t index = 0;                  // its place in line->statements
};

struct LoopProgram {
    std::uint64_t generation = 0;
    std::shared_ptr<expr::ArithBlock> condition;  // null: a `.rep` loop
    bool condition_direct = false;                // `condition_compare` in place of the block
    DirectComparison condition_compare;
    std::vector<LoopStep> steps;
    std::vector<std::shared_ptr<expr::ArithBlock>> blocks;
    CachedLine* head = nullptr;  // the line of the loop's `.do(`
    std::uint32_t head_index = 0;
};

// `.inc` / `.dec`: one unit of the number's last decimal place.
inline void step_number(vars::Variable& var, bool up) {
    std::int64_t one = 1;
    for (int d = 0; d < var.number.decimals(); ++d) one *= 10;
    var.number = Number(var.number.scaled() + (up ? one : -one), var.number.decimals());
    var.has_value = true;
}

}  // namespace tarvo::interp
