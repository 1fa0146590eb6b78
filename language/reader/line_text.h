#pragma once
// Character steps in a delivered line. A line may hold in-line groups that
// stand for one unit and must never be split or scanned inside:
//   0x02 0xFD lo hi   a 16-bit character with no internal code
//   0x01 b1 b2        a two-byte binary value
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::line_text {

inline constexpr unsigned char kBinaryMark = 0x01;
inline constexpr unsigned char kEscapeMark = 0x02;
inline constexpr unsigned char kEscapeWide = 0xFD;

// Bytes of the unit that starts at `i` (1, 3 or 4); a group cut short by the
// end of the text counts as the bytes that remain.
inline std::size_t unit_length(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 1;
    if (b == kEscapeMark && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == kEscapeWide) n = 4;
    else if (b == kBinaryMark) n = 3;
    return n <= s.size() - i ? n : s.size() - i;
}

// The longest prefix of `s` from `from` on that fits in `capacity` bytes
// without splitting a unit; returns its end.
inline std::size_t fit_end(std::string_view s, std::size_t capacity, std::size_t from = 0) {
    std::size_t i = from;
    while (i < s.size()) {
        std::size_t n = unit_length(s, i);
        if (i + n > capacity) break;
        i += n;
    }
    return i;
}

// Cuts `s` to at most `capacity` bytes on a unit boundary; the first `from`
// bytes (a compiled line's statement code) are kept whole.
inline void cut(std::string& s, std::size_t capacity, std::size_t from = 0) {
    if (s.size() > capacity) s.resize(fit_end(s, capacity < from ? from : capacity, from < s.size() ? from : s.size()));
}

// Number of characters (units) in `s`.
inline std::size_t char_count(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); i += unit_length(s, i)) ++count;
    return count;
}

// Byte offset of character number `index` (0-based), or s.size() past the end.
inline std::size_t char_offset(std::string_view s, std::size_t index) {
    std::size_t i = 0;
    while (index > 0 && i < s.size()) { i += unit_length(s, i); --index; }
    return i;
}

}  // namespace tarvo::line_text
