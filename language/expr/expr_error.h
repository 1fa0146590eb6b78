#pragma once
// Errors of the expression compilers and evaluators. A syntax error carries
// the read position so that the error report can put its `^` under it.
#include <cstddef>
#include <string>

#include "host/messages/tarvo_error.h"

namespace tarvo::expr {

namespace err {
inline constexpr int kMessage = 0;            // text only (the detail is the message)
inline constexpr int kBadOperand = 16;        // malformed operand
inline constexpr int kStringVsNumber = 22;    // statement condition: string compared with a number
inline constexpr int kUnclosedGroup = 23;     // a group opened by `(` is not closed
inline constexpr int kNesting = 7;            // arithmetic groups nested deeper than 10
inline constexpr int kAssignOperator = 33;    // target followed by no assignment operator
inline constexpr int kArgumentCount = 54;     // wrong function argument count or missing `)`
inline constexpr int kBadValue = 57;          // malformed value (unterminated text, bad number)
inline constexpr int kUnknownName = 71;       // unknown field or variable in a selection expression
inline constexpr int kOperator = 80;          // missing/unknown comparison operator, unquoted text value
inline constexpr int kSingleBar = 84;         // a single `|`
inline constexpr int kStringCompare = 85;     // string comparison where none is allowed
inline constexpr int kOperandKind = 90;       // number where a string is required or the reverse
inline constexpr int kFlagValue = 100;        // flag variable holding neither y nor n
inline constexpr int kNameTooLong = 102;      // name longer than the longest field name
inline constexpr int kDoubleClose = 121;      // `))` at the outer level of a statement condition
inline constexpr int kDotAfterPlus = 227;     // `.` right after `+` in a selection expression
inline constexpr int kBadDate = 238;          // malformed date literal
inline constexpr int kLoneSign = 268;         // lone `=` or `!` in a statement condition
inline constexpr int kBadSubstring = 307;     // invalid substring positions
inline constexpr int kBinaryOrdering = 319;   // ordering comparison in binary-search mode
inline constexpr int kBinaryNegated = 320;    // negated term in binary-search mode
inline constexpr int kMixedFieldList = 369;   // field list mixing text and non-text fields
inline constexpr int kStringOperator = 399;   // unknown string comparison operator
}  // namespace err

// Message texts shown without a number.
inline constexpr const char* kUndefinedVariable = "Nedefinovaná proměnná!";
inline constexpr const char* kAuxTextUndeclared = "Pomocné řetězcové proměnné musí být deklarovány";
inline constexpr const char* kAuxCountTooSmall = "Zvyšte deklaraci pom.proměnných na:";
inline constexpr const char* kNegativePowerBase = "Základ pw() záporný";
inline constexpr const char* kVariableMemoryFull = "Paměť proměnných přeplněna";

class ExprError : public TarvoError {
public:
    ExprError(int number, std::size_t position, std::string detail = {})
        : TarvoError(number, std::move(detail)), position_(position) {}
    // Read position in the line where the error was found.
    std::size_t position() const noexcept { return position_; }

private:
    std::size_t position_;
};

}  // namespace tarvo::expr
