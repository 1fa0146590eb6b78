#pragma once
// Selection expressions: compiled from the current line into a condition list
// once, evaluated record by record.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "language/expr/arith.h"
#include "language/expr/condition_list.h"
#include "language/expr/field_access.h"
#include "language/expr/line_cursor.h"

namespace tarvo::expr {

struct SelectionOptions {
    const FieldSource* relation = nullptr;
    VariableSource* variables = nullptr;
    const AuxVariables* aux = nullptr;
    const FunctionTable* functions = nullptr;
    bool old_syntax = false;      // operator mode of the system's syntax setting
    bool value_marks = false;     // the condition builder's mode: `-`/`+` marks and `?` wildcards
    bool wildcards = false;       // `?` in text values matches any character
    bool search_inside = false;   // equality on text searches the whole field (CONTAINS)
    bool statement_forms = false; // accept `.if(`, `.se(`, `.sb(`, `.select` ... at the start
    bool binary_search = false;   // every term through the index (also `~`, `.sb(`, `_binary`)
    bool wide = false;
    // Continue on the next line: called when the line ends inside an open
    // group or after a connective. It appends the next line (after a blank) to
    // the caller's buffer, sets `text` to the whole buffer and returns true; or
    // returns false when there is no further line.
    std::function<bool(std::string_view& text)> next_line;
};

// Compiles a selection expression from the cursor, which is left after the
// expression (past a closing `)` of a statement form, at a `;`, or at the end).
// Errors throw ExprError with the read position.
ConditionList compile_selection(LineCursor& in, const SelectionOptions& options);

// Everything an evaluation needs besides the list and the record.
struct SelectionContext {
    const FieldSource* relation = nullptr;
    VariableSource* variables = nullptr;
    ArithMachine* arith = nullptr;
    std::vector<std::uint8_t> scratch;  // decoded fields; sized by prepare()

    void prepare(const ConditionList& list) {
        if (scratch.size() < list.scratch_size) scratch.resize(list.scratch_size);
    }
};

// The fast evaluator: follows the jumps; allocates nothing.
bool evaluate_selection(const ConditionList& list, const std::uint8_t* record, SelectionContext& ctx);

// The plain evaluator: the left-to-right walk over the flags with a running
// value and a stack of groups. Slow; kept as the definition the fast one is
// checked against.
bool evaluate_selection_walk(const ConditionList& list, const std::uint8_t* record, SelectionContext& ctx);

// The walk with the trace setting on: writes each step as it goes ("Log (",
// "Log )", "Or", "And", the term as FIELD==(values), then "TRUE " or
// "FALSE") to `sink`, one item per call.
bool evaluate_selection_traced(const ConditionList& list, const std::uint8_t* record, SelectionContext& ctx,
                               const std::function<void(std::string_view)>& sink);

// The trace text of one term: its left side, comparison symbol and values.
std::string describe_term(const ConditionList& list, const Term& term);

// Whether one term's comparison holds (NEGATE not applied).
bool term_holds(const ConditionList& list, const Term& term, const std::uint8_t* record, SelectionContext& ctx);

}  // namespace tarvo::expr
