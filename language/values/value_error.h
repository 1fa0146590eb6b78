#pragma once
// Error numbers raised by the value routines. Failures that the system shows
// by their text alone (typed-input messages, arithmetic overflow) carry
// kMessageError with the text as the detail; the message routines show the
// detail in the message line.
#include <string_view>

namespace tarvo {

inline constexpr int kMessageError = 0;

// Throws kMessageError with `utf8` converted to the internal code page, the
// page every error detail is kept in.
[[noreturn]] void throw_message_error(std::string_view utf8);

// Texts of the arithmetic failures, in UTF-8 (converted where they are thrown).
inline constexpr const char* kOverflowAdd = "Operace + přetečení";
inline constexpr const char* kOverflowMultiply = "Operace * přetečení";
inline constexpr const char* kOverflowDivide = "Operace / přetečení";

}  // namespace tarvo
