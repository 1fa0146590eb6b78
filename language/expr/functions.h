#pragma once
// The built-in functions as the arithmetic block sees them: a name of up to
// four characters, an arity, which arguments must be strings and whether the
// result is a string. The formatting module provides the full table; the
// engine only needs this interface.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "language/values/number.h"

namespace tarvo::expr {

struct FunctionInfo {
    int id = -1;
    std::string_view name;
    int arity = 0;
    std::uint32_t string_args = 0;  // bit i: argument i (0-based) must be a string
    bool returns_text = false;
    bool any_kind_args = false;     // arguments of either kind are accepted (prnt)
};

// One evaluated argument or result.
struct FunctionValue {
    bool is_text = false;
    Number number;
    std::string_view text;
};

class FunctionTable {
public:
    virtual ~FunctionTable() = default;
    // Lookup by the first four characters (shorter names padded with blanks);
    // the first entry of a duplicated name wins.
    virtual const FunctionInfo* find(std::string_view name) const = 0;
    // Calls function `id`. A text result is written to `text_out` (its storage
    // is reused between calls) and `result.text` points into it.
    virtual void call(int id, std::span<const FunctionValue> args, FunctionValue& result, std::string& text_out,
                      bool wide) const = 0;
};

// The engine's own table: every name with its arity and argument kinds, and
// the mathematical, bitwise, string and date functions computed here. A
// function that needs another subsystem (calendar files, keys, procedures)
// reports that it is not available.
const FunctionTable& builtin_functions();

}  // namespace tarvo::expr
