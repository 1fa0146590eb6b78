#pragma once
// The arithmetic block: assignments, compound assignments and tests over
// fields, auxiliary variables and named variables. Compiled once into a flat
// postfix program; the machine runs it per record on preallocated stacks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "language/expr/field_access.h"
#include "language/expr/functions.h"
#include "language/expr/line_cursor.h"
#include "language/values/number.h"

namespace tarvo::expr {

// The numbered scratch variables of an operation: q1 (qa) .. qN.
struct AuxVariables {
    int count = 0;                  // declared count
    std::vector<bool> is_text;      // declared string variables (index n-1)
    std::vector<Number> numbers;
    std::vector<std::string> texts;

    void declare(int n, std::vector<int> text_numbers = {});
};

enum class ArithMode : int {
    Statements = 0,  // mode 0/1: assignments
    Condition = 2,   // inside a selection expression: the result is a truth value
    Parenthesized = 3,  // an expression up to the closing `)`
};

struct ArithOptions {
    const FieldSource* relation = nullptr;
    VariableSource* variables = nullptr;
    const AuxVariables* aux = nullptr;  // declarations checked at compile time
    const FunctionTable* functions = nullptr;  // default: builtin_functions()
    bool wide = false;                  // 64-bit numbers
};

struct ArithOp;  // one instruction (arith.cpp)

class ArithBlock {
public:
    ArithBlock();
    ~ArithBlock();
    ArithBlock(ArithBlock&&) noexcept;
    ArithBlock& operator=(ArithBlock&&) noexcept;

    ArithMode mode = ArithMode::Statements;
    bool wide = false;
    const FieldSource* relation = nullptr;
    VariableSource* variables = nullptr;
    const FunctionTable* functions = nullptr;

    std::vector<ArithOp> code;
    std::vector<Number> numbers;       // constants
    std::vector<std::string> texts;    // constants
    std::vector<FieldRef> fields;      // referenced fields
    std::vector<const FieldSource*> field_sources;  // per field: who decodes it
    std::size_t max_stack = 0;
    // `variable = variable` and constants added, subtracted or multiplied,
    // all numbers: run without the machine's stack.
    bool number_chain = false;
    // `variable = variable[a:b]` over texts: the part copied without the stack.
    bool text_part = false;
};

// A block that only compares two numbers, each a named variable or a
// constant (`[i] < 1000`, `[a] >= [b]`): its caller may compare them itself.
struct NumberComparison {
    struct Side {
        int variable = -1;  // the variable's id, -1: the constant
        Number constant;
    };
    Side left, right;
    int relation = 0;  // 0 == 1 != 2 < 3 <= 4 >= 5 >
    bool holds(Number a, Number b) const {
        auto c = a <=> b;
        switch (relation) {
            case 0: return c == 0;
            case 1: return c != 0;
            case 2: return c < 0;
            case 3: return c <= 0;
            case 4: return c >= 0;
            default: return c > 0;
        }
    }
};
std::optional<NumberComparison> plain_number_comparison(const ArithBlock& block);

// True when the block reads and writes nothing but the record it runs on and
// its own constants (no function, auxiliary or named variable): records may
// then be done in any order, on several machines at once.
bool touches_only_the_record(const ArithBlock& block);

// Compiles from the cursor. Returns the block; `*end_char` gets the character
// that ended it (0 at the end of the line). Errors throw ExprError.
std::shared_ptr<ArithBlock> compile_arithmetic(LineCursor& in, ArithMode mode, const ArithOptions& options,
                                               char* end_char = nullptr);

// Runs compiled blocks. One machine per thread of evaluation; it keeps its
// stacks between runs so that a run allocates nothing once warmed up.
class ArithMachine {
public:
    ArithMachine();
    ~ArithMachine();
    explicit ArithMachine(AuxVariables* aux) : ArithMachine() { aux_ = aux; }
    void set_aux(AuxVariables* aux) { aux_ = aux; }

    // Performs the block on `record` (may be null when no field is used).
    // Statements mode: returns false when a test in the block failed (the rest
    // of the block was skipped). Condition mode: the expression's truth value.
    bool run(const ArithBlock& block, std::uint8_t* record);

    // The value left by the last run of a Parenthesized block.
    bool last_is_text() const;
    Number last_number() const;
    std::string_view last_text() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    AuxVariables* aux_ = nullptr;
};

}  // namespace tarvo::expr
