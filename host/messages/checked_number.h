#pragma once
// Whole numbers read from a procedure's or a file's text. A value that does
// not fit where it goes is a numbered error, never a clamped or wrapped one.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/messages/tarvo_error.h"

namespace tarvo {

inline constexpr std::int64_t kInt32Low = -2147483647LL - 1;
inline constexpr std::int64_t kInt32High = 2147483647LL;
inline constexpr std::int64_t kInt64Bound = 999999999999999999LL;  // the widest number read

// The number at the start of `text`: blanks skipped, an optional sign, then
// digits; the first other character ends it and no digits read as 0. A value
// outside [low, high] is error `error` naming the text.
inline std::int64_t leading_number(std::string_view text, std::int64_t low, std::int64_t high, int error) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    std::uint64_t n = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        n = n * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (n > static_cast<std::uint64_t>(kInt64Bound)) throw TarvoError(error, std::string(text));
    }
    const std::int64_t value = negative ? -static_cast<std::int64_t>(n) : static_cast<std::int64_t>(n);
    if (value < low || value > high) throw TarvoError(error, std::string(text));
    return value;
}

// As leading_number, but the text (blanks around it aside) must be the number
// and nothing else.
inline std::int64_t whole_number(std::string_view text, std::int64_t low, std::int64_t high, int error) {
    std::size_t first = text.find_first_not_of(" \t");
    std::size_t last = text.find_last_not_of(" \t");
    std::string_view t = first == std::string_view::npos ? std::string_view() : text.substr(first, last - first + 1);
    std::size_t digits = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (digits == t.size() || t.find_first_not_of("0123456789", digits) != std::string_view::npos)
        throw TarvoError(error, std::string(text));
    return leading_number(t, low, high, error);
}

}  // namespace tarvo
