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

namespace tarvo::expr {
class ArithBlock;
}

namespace tarvo::interp {

struct CachedLine;

struct LoopStep {
    // guard: `.if(`/`.ifnot(` with a numeric condition; when it does not
    // hold, the `skip` steps of the rest of its line are passed over.
    enum class Kind : std::uint8_t { assign, increment, decrement, guard, guard_not };
    Kind kind = Kind::assign;
    std::uint16_t skip = 0;
    const expr::ArithBlock* block = nullptr;  // assign, guard: kept alive by the program
    vars::Variable* variable = nullptr;       // increment, decrement
    CachedLine* line = nullptr;               // where the statement stands
    std::uint32_t index = 0;                  // its place in line->statements
};

struct LoopProgram {
    std::uint64_t generation = 0;
    std::shared_ptr<expr::ArithBlock> condition;  // null: a `.rep` loop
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
