#pragma once
// The built-in functions as the arithmetic block sees them: a name of up to
// four characters, an arity, which arguments must be strings and whether the
// result is a string. The formatting module's table stands behind it
// (FormatFunctions); tests may put their own table in its place.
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
    std::uint32_t either_args = 0;  // bit i: argument i may be a string or a number (prnt)
};

// What a number (or flag text) argument read from a field or variable holds,
// for the arguments a function takes in either kind (prnt formats by it).
enum class ValueHint : std::uint8_t { none, day, month, flag, date_time };

// One evaluated argument or result.
struct FunctionValue {
    bool is_text = false;
    ValueHint hint = ValueHint::none;
    Number number;
    std::string_view text;
};

class FunctionTable {
public:
    virtual ~FunctionTable() = default;
    // Lookup by the first four characters (shorter names padded with blanks);
    // the first entry of a duplicated name wins.
    virtual const FunctionInfo* find(std::string_view name) const = 0;
    // Calls function `id`. Bit i of `reference_mask`: argument i is a variable
    // or field, not an expression. A text result is written to `text_out`
    // (its storage is reused between calls) and `result.text` points into it.
    virtual void call(int id, std::span<const FunctionValue> args, std::uint32_t reference_mask,
                      FunctionValue& result, std::string& text_out, bool wide) const = 0;
};

}  // namespace tarvo::expr

namespace tarvo {
struct FormatContext;
}

namespace tarvo::expr {

// The formatting module's function table with the settings and hooks of one
// session (radian option, calendar, variables by name, keys, procedures).
// Without a context it takes, at each call, the context of the session
// running on the calling thread (running_format_context()).
class FormatFunctions final : public FunctionTable {
public:
    FormatFunctions() = default;
    explicit FormatFunctions(FormatContext& ctx) : ctx_(&ctx) {}
    const FunctionInfo* find(std::string_view name) const override;
    void call(int id, std::span<const FunctionValue> args, std::uint32_t reference_mask, FunctionValue& result,
              std::string& text_out, bool wide) const override;

private:
    FormatContext* ctx_ = nullptr;
};

// The table over the running session's context: what a block uses when its
// options name no table.
const FunctionTable& builtin_functions();

}  // namespace tarvo::expr
