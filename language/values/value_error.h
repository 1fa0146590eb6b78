#pragma once
// Error numbers raised by the value routines. Failures that the system shows
// by their text alone (typed-input messages, arithmetic overflow) carry
// kMessageError with the text as the detail; the message routines show the
// detail in the message line.
namespace tarvo {

inline constexpr int kMessageError = 0;

// Texts of the arithmetic failures (internal code page is applied by the
// message routines; these are the system's own words).
inline constexpr const char* kOverflowAdd = "Operace + přetečení";
inline constexpr const char* kOverflowMultiply = "Operace * přetečení";
inline constexpr const char* kOverflowDivide = "Operace / přetečení";

}  // namespace tarvo
