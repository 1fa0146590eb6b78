#pragma once
// The compiled form of print and count blocks: a sequence of 16-bit words
// that the owning operation walks for every record. Compiled selection
// expressions, arithmetic statements and print lines live in side tables
// that the segments name by index.
//
// Segment:   length (words, header included), kind, index[, body length]
//   kind 1   selection condition: index into `selections`, then the length
//            of the body it guards
//   kind 5   arithmetic condition: index into `arithmetic` (truth value), then
//            the length of the body it guards
//   kind 2   arithmetic statements: index into `arithmetic`
//   kind 4   print line: index into `print_lines`
// Special words:
//   -1         end of the block (or an empty block)
//   -2, n      `.else`: the n words of the alternative follow
//   -3, n      head of a `.do()` loop: the n words of the loop follow
//   -5, off    `.break`: leave the loop whose head lies off words back
//   -6, off    `.continue` (and `.end_do`): back to that loop's head
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "language/expr/arith.h"
#include "language/expr/condition_list.h"

namespace tarvo::blocks {

enum Word : std::int16_t {
    kEndWord = -1,
    kElseWord = -2,
    kLoopWord = -3,
    kBreakWord = -5,
    kContinueWord = -6,
};

enum Kind : std::int16_t {
    kSelectionCondition = 1,
    kStatements = 2,
    kPrintLine = 4,
    kArithmeticCondition = 5,
};
inline bool is_condition(std::int16_t kind) { return (kind & 1) != 0; }

struct CompiledBlock {
    std::vector<std::int16_t> words{kEndWord};
    std::vector<expr::ConditionList> selections;
    std::vector<std::shared_ptr<expr::ArithBlock>> arithmetic;
    std::vector<std::string> print_lines;

    // Length in words without the end word (0 for an empty block).
    std::size_t length() const { return words.empty() ? 0 : words.size() - 1; }
    bool empty() const { return length() == 0; }
};

// Error numbers of the block compilers.
namespace err {
inline constexpr int kOutsideBlock = 75;       // a block statement outside a block
inline constexpr int kEmptyCondition = 86;     // a condition that compiles to nothing
inline constexpr int kCloseParenthesis = 121;  // `)` where a statement is expected
inline constexpr int kBlockEnd = 171;          // the text ends inside an open block, group or loop
inline constexpr int kStatementForm = 217;     // `.se(` / `.sb(` / `.select` inside a count block
inline constexpr int kSecondElse = 219;        // a second `.else` for one group (or an `.else` with none)
inline constexpr int kLoopNesting = 289;       // more than 50 loops open
inline constexpr int kBreakOutside = 290;      // `.break` / `.continue` / `.end_do` outside a loop
inline constexpr int kNotInPrintBlock = 374;   // a statement a print block does not take
inline constexpr int kTooLong = 32;            // the block does not fit its 16-bit words
}  // namespace err

}  // namespace tarvo::blocks
