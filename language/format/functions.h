#pragma once
// The table of built-in functions of the arithmetic-block language. Each
// entry has a name of up to four characters, an arity, the arguments that
// must be strings, whether it gives a string, and an evaluator that takes the
// already evaluated arguments. The expression compiler finds a function by
// name once, checks the argument count and kinds, and later calls it.
#include <cstdint>
#include <span>
#include <string_view>

#include "language/format/format_context.h"
#include "language/values/value.h"

namespace tarvo {

struct FunctionCall {
    std::span<const Value> args;
    // Bit i set: argument i is a variable or field, not an expression (prnt).
    std::uint32_t reference_mask = 0;
    FormatContext& ctx;
};

using FunctionEvaluator = Value (*)(const FunctionCall& call);

struct BuiltinFunction {
    const char* name;
    std::uint8_t arity;
    std::uint8_t string_args;  // bit i: argument i must be a string
    bool returns_string;
    FunctionEvaluator evaluate;

    bool must_be_string(int i) const { return (string_args >> i) & 1; }
};

// The whole table, in its fixed order (121 entries).
std::span<const BuiltinFunction> builtin_functions();

// The first entry whose name matches on the first four characters (shorter
// names padded with blanks; letter case ignored), or nullptr.
const BuiltinFunction* find_function(std::string_view name);

// Error numbers of the built-in functions.
inline constexpr int kErrTanRange = 245;
inline constexpr int kErrArcRange = 246;
inline constexpr int kErrLnDomain = 248;
inline constexpr int kErrLogDomain = 249;
inline constexpr int kErrPowDomain = 250;
inline constexpr int kErrSqrtNegative = 267;
// A function whose subsystem is not connected in this session, or whose
// meaning is not defined in this system (detail names the function).
inline constexpr int kErrFunctionUnavailable = 403;
// An argument outside the function's domain (char(300), a layout text...).
inline constexpr int kErrBadArgument = 405;
// dll(): the library is outside the configured directories or cannot be used.
inline constexpr int kErrDllRefused = 404;

// Whether argument i of f accepts a text as well as a number (the first
// argument of prnt and of txnb); the compiler checks kinds the same way.
bool takes_either_kind(const BuiltinFunction& f, int i);

// Calls an entry with checked arity (54) and argument kinds (90: a number
// where a string is required, or the reverse).
Value call_function(const BuiltinFunction& f, const FunctionCall& call);

}  // namespace tarvo
