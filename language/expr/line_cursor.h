#pragma once
// The current line and its read position, as the compilers consume it:
// characters one at a time, blanks skipped where the grammar allows,
// keywords matched case-insensitively and consumed only on a match.
#include <cstddef>
#include <string_view>

namespace tarvo::expr {

struct LineCursor {
    std::string_view text;
    std::size_t pos = 0;

    bool at_end() const { return pos >= text.size(); }
    // The byte `k` places ahead, or 0 past the end.
    unsigned char peek(std::size_t k = 0) const {
        return pos + k < text.size() ? static_cast<unsigned char>(text[pos + k]) : 0;
    }
    void skip_blanks() {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    }
    // Matches `kw` (ASCII, case-insensitive) at the read position; blanks
    // before it are skipped unless `kw` itself begins with a blank.
    bool match(std::string_view kw) {
        std::size_t save = pos;
        if (!kw.empty() && kw[0] != ' ') skip_blanks();
        if (pos + kw.size() > text.size()) {
            pos = save;
            return false;
        }
        for (std::size_t i = 0; i < kw.size(); ++i) {
            char a = text[pos + i], b = kw[i];
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
            if (a != b) {
                pos = save;
                return false;
            }
        }
        pos += kw.size();
        return true;
    }
};

}  // namespace tarvo::expr
