#pragma once
// Text to number, for data read from foreign files (CSV, dBase, XML cells).
#include <string_view>

#include "language/values/number.h"

namespace tarvo {

struct TextNumberOptions {
    bool wide = false;           // 64-bit numbers, at most 19 digits
    bool decimal_comma = false;  // ',' is a decimal point too
};

// Leading and trailing blanks and any no-break space (0xA0) are skipped. A
// text "DD.MM.YYYY hh..." (hour digit 0-2) is read as a date-time value. Otherwise an optional
// '-', digits and a decimal point; the first other character ends the
// number. The result keeps the decimal places read (at most 18). A value
// beyond the active width is reported ("Překročen rozsah čísla"), never
// wrapped.
Number text_to_number(std::string_view text, TextNumberOptions options = {});

// The number made of the digits and the characters ',', '-' and '.' of the
// text, all other characters skipped (',' is a decimal point).
Number digits_to_number(std::string_view text, bool wide);

}  // namespace tarvo
