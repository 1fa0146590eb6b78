#pragma once
// The pieces of PDF syntax the writer builds objects from.
#include <string>
#include <string_view>

namespace tarvo::pdf {

// A number as content streams and dictionaries take it: up to four decimals,
// trailing zeros and a trailing point removed, no leading zero ("12.5", ".64").
std::string number(double v);

// A literal string "( ... )" with "(", ")", "\" and every byte outside the
// printable ASCII range escaped.
std::string literal_string(std::string_view bytes);
// A hexadecimal string "< ... >".
std::string hex_string(std::string_view bytes);
// A UTF-8 text as a PDF text string's bytes: ASCII as it is, anything else as
// UTF-16BE with its byte order mark.
std::string text_string_bytes(std::string_view utf8);

// zlib's deflate at the best compression; throws std::runtime_error with the
// zlib code when it fails.
std::string deflate(std::string_view data);

// The code points of a UTF-8 text (a malformed byte stands for itself).
std::u32string utf8_code_points(std::string_view utf8);

}  // namespace tarvo::pdf
