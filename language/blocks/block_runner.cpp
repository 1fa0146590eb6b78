/*
 * Interprets a block's words for one record as a jump machine: an ordinary instruction holds its
 * own length, its kind and an index into the block's selections, arithmetic or print lines.
 * Special words end the block, skip an else body or move within a loop. A condition sends control
 * either into its body or to what follows it, and each pass back to a loop head calls the
 * context's loop hook, which may throw to stop the block.
 */
#include "language/blocks/block_runner.h"

#include "host/messages/tarvo_error.h"

namespace tarvo::blocks {

void run_block(const CompiledBlock& block, std::uint8_t* record, BlockContext& ctx) {
    const std::int16_t* w = block.words.data();
    const std::size_t n = block.words.size();
    std::size_t pc = 0;
    while (pc < n) {
        const std::int16_t word = w[pc];
        switch (word) {
        case kEndWord: return;
        case kElseWord: pc += 2 + static_cast<std::size_t>(w[pc + 1]); continue;  // the taken body ended
        case kLoopWord: pc += 2; continue;
        case kBreakWord: {
            // The break's second word is the distance back to its loop head, whose own second word
            // is its body length: in {kLoopWord, 4, kBreakWord, 2, kContinueWord, 4, kEndWord} a
            // break at 2 goes to 0 + 2 + 4 = 6, the end word.
            std::size_t head = pc - static_cast<std::size_t>(w[pc + 1]);
            pc = head + 2 + static_cast<std::size_t>(w[head + 1]);
            continue;
        }
        case kContinueWord: {
            std::size_t head = pc - static_cast<std::size_t>(w[pc + 1]);
            if (ctx.loop_pass) ctx.loop_pass();
            pc = head + 2;
            continue;
        }
        default: break;
        }
        const std::int16_t kind = w[pc + 1];
        const std::size_t index = static_cast<std::size_t>(w[pc + 2]);
        if (is_condition(kind)) {
            bool holds;
            if (kind == kSelectionCondition) {
                const expr::ConditionList& list = block.selections[index];
                ctx.selection->prepare(list);
                holds = expr::evaluate_selection(list, record, *ctx.selection);
            } else {
                holds = ctx.arith->run(*block.arithmetic[index], record);
            }
            // A condition is four words (length, kind, index, body length): with {4,
            // kSelectionCondition, 0, 3, ...} the body starts at 4 and `after` is 7, and a false
            // condition steps over an else word found there into the else body.
            std::size_t body = pc + static_cast<std::size_t>(word);
            std::size_t after = body + static_cast<std::size_t>(w[pc + 3]);
            if (holds) pc = body;
            else pc = w[after] == kElseWord ? after + 2 : after;
            continue;
        }
        if (kind == kStatements) {
            ctx.arith->run(*block.arithmetic[index], record);
        } else if (kind == kPrintLine) {
            if (!ctx.print) throw TarvoError(68, "print line");
            ctx.print(block.print_lines[index]);
        }
        pc += static_cast<std::size_t>(word);
    }
}

}  // namespace tarvo::blocks
