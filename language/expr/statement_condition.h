#pragma once
// Conditions of the procedure statements `.if`, `.ifnot`, `.do(` and of the
// preprocessor lines `#if(` / `#ifnot(`: they compare values (variables,
// literals, fields of the current record), read from the statement text each
// time the statement runs.
#include <cstdint>

#include "language/expr/field_access.h"
#include "language/expr/line_cursor.h"

namespace tarvo::expr {

struct ConditionEnv {
    VariableSource* variables = nullptr;
    const FieldSource* relation = nullptr;  // optional: field references
    const std::uint8_t* record = nullptr;
};

// Reads and evaluates one condition from the cursor; the cursor is left after
// it. AND binds more tightly than OR; evaluation goes left to right and stops
// fetching operands once the outcome is fixed. Errors throw ExprError:
// 22 string compared with a number, 23 unclosed group, 100 flag neither y nor n,
// 121 a `)` with no open group, 268 a lone `=` or `!`.
bool evaluate_statement_condition(LineCursor& in, ConditionEnv& env);

}  // namespace tarvo::expr
