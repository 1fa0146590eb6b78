#pragma once
// Evaluation of a compiled print or count block for one record: conditions
// through the selection evaluator, statements through the arithmetic
// machine, print lines handed to the owner's print hook.
#include <cstdint>
#include <functional>
#include <string_view>

#include "language/blocks/compiled_block.h"
#include "language/expr/selection.h"

namespace tarvo::blocks {

struct BlockContext {
    expr::SelectionContext* selection = nullptr;  // relation, variables and machine for the conditions
    expr::ArithMachine* arith = nullptr;          // runs statements and arithmetic conditions
    // Writes one print line (its print items); a block with print lines and
    // no hook stops with error 68.
    std::function<void(std::string_view items)> print;
    // Called on every pass back to a loop head; throws to stop the block
    // (see LoopGuard).
    std::function<void()> loop_pass;
};

void run_block(const CompiledBlock& block, std::uint8_t* record, BlockContext& context);

}  // namespace tarvo::blocks
