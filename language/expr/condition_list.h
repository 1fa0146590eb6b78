#pragma once
// The compiled selection expression. `terms` is the condition list: flat, one
// element per comparison, with the flags that describe connectives and
// groups (what the step-by-step walk reads). `on_true`/`on_false` are the same
// list resolved into jumps at compile time (what the fast evaluator runs).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "language/expr/field_access.h"

namespace tarvo::expr {

class ArithBlock;

// Comparison codes of a term (bit 32 may be added and is kept).
enum : std::uint8_t {
    kCmpEqual = 0,
    kCmpLessEqual = 2,
    kCmpLess = 3,
    kCmpGreaterEqual = 4,
    kCmpGreater = 5,
    kCmpEqualCase = 6,   // ~=
    kCmpEqualPlain = 7,  // ~~
    kCmpBit32 = 32,
};

// Term flags; the low five bits hold the field's type code.
enum : std::uint16_t {
    kTermTypeMask = 0x1F,
    kTermNegate = 1u << 5,
    kTermOr = 1u << 6,
    kTermContains = 1u << 7,
    kTermIndexed = 1u << 8,
    kTermOpen = 1u << 9,
    kTermClose = 1u << 10,
    kTermVariable = 1u << 11,
    kTermArith = 1u << 12,     // the term is an arithmetic sub-expression
    kTermWildcards = 1u << 13, // `?` in a text value matches any character
    kTermHash = 1u << 14,      // `#` was written after the left side
};

// How the fast evaluator fetches and compares a term, fixed at compile time.
enum class TermEval : std::uint8_t {
    TextEqual,    // internal 8-bit text, one plain value, `==` over the value's length
    TextDirect,   // internal 8-bit text read in place
    TextDecoded,  // other page, 16-bit, UTF-8 or custom: decoded into scratch
    NumberInt16,
    NumberInt32,
    NumberInt64,
    NumberCustom,
    VariableText,
    VariableNumber,
    Arith,
};

struct TermValue {
    bool range = false;
    // Text: offsets and lengths into ConditionList::text_pool (already folded
    // for codes 6 and 7). Number: scaled to the term's scale.
    std::uint32_t from_at = 0, from_len = 0, to_at = 0, to_len = 0;
    std::int64_t from = 0, to = 0;
    // Numbers: the comparison as a closed interval, so that evaluation is two
    // compares whatever the operator.
    std::int64_t lo = 0, hi = 0;
    bool blank = false;  // the blank value (`?`, xb): the whole field is blank / zero
};

struct Term {
    std::uint16_t flags = 0;
    std::uint8_t code = kCmpEqual;
    // Groups opened before this term (outermost first) and closed after it.
    std::uint8_t opens = 0, closes = 0;
    // Bit i: the i-th group opened here (0 = outermost) is negated.
    std::uint16_t open_negate = 0;
    TermEval eval = TermEval::TextDirect;
    FieldRef field;
    const FieldSource* source = nullptr;  // decodes the field's custom storage
    int relation = -1;      // a field of another open relation: its variable
    int variable = -1;      // variable id (VARIABLE terms)
    int arith = -1;         // index into ConditionList::arith (Arith terms)
    int scale = 0;          // decimals at which numbers are compared
    std::int64_t field_factor = 1;  // field value * factor = value at `scale`
    std::uint32_t first_value = 0, value_count = 0;
};

inline constexpr std::int32_t kAccept = -1;
inline constexpr std::int32_t kReject = -2;

struct ConditionList {
    std::vector<Term> terms;
    std::vector<TermValue> values;
    std::string text_pool;
    std::vector<std::shared_ptr<ArithBlock>> arith;
    // Jumps: the next term to test after a term holds / fails, or kAccept / kReject.
    std::vector<std::int32_t> on_true, on_false;
    std::int32_t entry = kAccept;
    bool empty_holds = true;     // result of a list without terms (`.ifnot()` holds never)
    bool binary_search = false;  // every term to be answered through the index
    std::size_t scratch_size = 0;  // largest decoded field, for the evaluator's buffer
};

}  // namespace tarvo::expr
