/*
 * Finds the statement at the start of a procedure line in the keyword table and maps statement
 * codes back to their primary spellings. The table is included as data in its stored order. A
 * MatchIndex, built on first use, re-sorts the table by written form and records the range of
 * entries for each first byte. lookup folds the text, narrows that range one byte at a time,
 * gathers each entry equal to a prefix, and keeps the longest one whose complete-word rule holds.
 * It then refuses assignments and applies the '!' remapping, while find_code answers from its own
 * table indexed by group and code.
 */
#include "language/vocabulary/vocabulary.h"

#include <algorithm>
#include <array>

namespace tarvo::vocabulary {
namespace {

constexpr Keyword kTable[] = {
#include "language/vocabulary/keyword_table.inc"
};
// The fixed-size arrays of MatchIndex and the loops over kTable rely on this count.
static_assert(std::size(kTable) == kKeywordCount);

// Keywords as they are matched: the spelling without a final '^', in byte
// order. Dropping '^' can reorder neighbours ("cd^" before "cd+^"), so the
// match order is built once from the stored order, with the range of entries
// that start with each byte.
struct MatchIndex {
    std::array<std::uint16_t, kKeywordCount> order{};
    std::array<std::string_view, kKeywordCount> form{};  // written form, in match order
    std::array<std::uint16_t, 257> first{};               // entries starting with byte b: [first[b], first[b+1])
    // The longest stored spelling, '^' included; lookup never folds more bytes than this.
    std::size_t longest = 0;
    MatchIndex() {
        for (std::size_t i = 0; i < kKeywordCount; ++i) {
            order[i] = static_cast<std::uint16_t>(i);
            longest = std::max(longest, kTable[i].spelling.size());
        }
        std::sort(order.begin(), order.end(), [](std::uint16_t a, std::uint16_t b) {
            return less(written_form(kTable[a]), written_form(kTable[b]));
        });
        for (std::size_t i = 0; i < kKeywordCount; ++i) form[i] = written_form(kTable[order[i]]);
        std::size_t e = 0;
        // first[b] is the first entry whose first byte is b or more, so first[256] is
        // kKeywordCount. A byte that starts no entry gets an empty range. form[e][0] is read, so
        // every written form must be non-empty.
        for (unsigned b = 0; b <= 256; ++b) {
            while (e < kKeywordCount && static_cast<unsigned char>(form[e][0]) < b) ++e;
            first[b] = static_cast<std::uint16_t>(e);
        }
    }
    // Bytes compare as unsigned, as std::string does, so the test's byte order and this one agree.
    static bool less(std::string_view a, std::string_view b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(),
            [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
    }
};

const MatchIndex& match_index() {
    // Built on the first call; C++ runs the initialisation of a function-local static once, even
    // when several threads call it.
    static const MatchIndex index;
    return index;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Letters compare lower-cased; a tab stands for the blank of a spelling.
char fold(char c) {
    if (c == '\t') return ' ';
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

// Checked on the original text, not the folded copy; the end of the text also ends a word.
bool ends_word(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return true;
    char c = text[pos];
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\0';
}

}  // namespace

std::span<const Keyword> keywords() { return {kTable, kKeywordCount}; }

std::size_t count_in_group(int group) {
    return static_cast<std::size_t>(std::count_if(std::begin(kTable), std::end(kTable),
                                                  [group](const Keyword& k) { return k.group == group; }));
}

// Only one final '^' is dropped; a trailing blank or '(' stays part of the form that is matched.
std::string_view written_form(const Keyword& k) {
    std::string_view s = k.spelling;
    if (!s.empty() && s.back() == '^') s.remove_suffix(1);
    return s;
}

Match lookup(std::string_view text) {
    Match m;
    std::size_t start = 0;
    while (start < text.size() && is_blank(text[start])) ++start;
    bool bang = false;
    // start moves onto the '.', so the keyword is matched without the '!', and the assignment
    // check below still sees the '!' at start - 1.
    if (start + 1 < text.size() && text[start] == '!' && text[start + 1] == '.') {
        bang = true;
        ++start;
    }
    const MatchIndex& index = match_index();
    std::array<char, 64> folded{};
    // Bytes past the longest spelling could never match. With nothing after the blanks, n is 0 and
    // there is no match.
    std::size_t n = std::min({text.size() - start, index.longest, folded.size()});
    for (std::size_t i = 0; i < n; ++i) folded[i] = fold(text[start + i]);

    // One pass over the folded text: the range of entries sharing its first
    // `len` bytes narrows byte by byte (shorter entries sort first), and an
    // entry exactly `len` long heads the range. The longest that may stand
    // there wins.
    const Keyword* found = nullptr;
    std::size_t found_len = 0;
    if (n > 0) {
        // Each entry that equals a prefix of the text, in growing length, at most one per length,
        // so 64 slots are enough.
        std::array<std::uint16_t, 64> exact{};
        std::array<std::uint8_t, 64> exact_len{};
        std::size_t exacts = 0;
        std::size_t lo = index.first[static_cast<unsigned char>(folded[0])];
        std::size_t hi = index.first[static_cast<unsigned char>(folded[0]) + 1];
        for (std::size_t len = 1; len <= n && lo < hi; ++len) {
            if (len > 1) {
                const unsigned char c = static_cast<unsigned char>(folded[len - 1]);
                while (lo < hi && index.form[lo].size() < len) ++lo;
                auto byte = [&](std::size_t i) { return static_cast<unsigned char>(index.form[i][len - 1]); };
                std::size_t a = lo, b = hi;
                while (a < b) {
                    std::size_t mid = (a + b) / 2;
                    if (byte(mid) < c) a = mid + 1;
                    else b = mid;
                }
                lo = a;
                b = hi;
                while (a < b) {
                    std::size_t mid = (a + b) / 2;
                    if (byte(mid) <= c) a = mid + 1;
                    else b = mid;
                }
                hi = a;
            }
            if (lo < hi && index.form[lo].size() == len) {
                exact[exacts] = static_cast<std::uint16_t>(lo);
                exact_len[exacts++] = static_cast<std::uint8_t>(len);
            }
        }
        // Candidates are tried longest first. A '^' spelling followed by more word text is passed
        // over, so a shorter entry may still win; in the tests `.closex` finds none and stays
        // unmatched.
        while (exacts > 0 && !found) {
            --exacts;
            const Keyword& k = kTable[index.order[exact[exacts]]];
            if (k.spelling.back() == '^' && !ends_word(text, start + exact_len[exacts])) continue;
            found = &k;
            found_len = exact_len[exacts];
        }
    }
    if (!found) return m;

    std::size_t end = start + found_len;
    // With a '!' the byte checked is the '!' itself, so such lines are never refused as
    // assignments.
    char first = text[bang ? start - 1 : start];
    if (first != '.' && first != ';' && first != '!') {
        std::size_t p = end;
        // For a spelling with a trailing blank, end is already past that blank: `date 5` ends at 5
        // in the tests, so in `date = 5` the byte at end is '='.
        if (p < text.size() && text[p] == '=') return m;
        while (p < text.size() && is_blank(text[p])) ++p;
        if (p + 1 < text.size() && text[p] == ':' && text[p + 1] == '=') return m;
    }
    m.group = found->group;
    m.code = found->code;
    m.end = end;
    m.keyword = found;
    m.bang = bang;
    if (bang) {
        if (found->spelling == ".break^") {
            m.group = kSettings;
            m.code = 2;
        } else if (found->spelling == ".test ") {
            m.group = kControl;
            m.code = 43;
        }
        // Swapping in the primary spelling of the new code keeps keyword, group and code
        // consistent.
        if (m.group != found->group) m.keyword = find_code(m.group, m.code);
    }
    return m;
}

const Keyword* find_code(int group, int code) {
    struct ByCode {
        // Codes 0..255 cover every value of the uint8_t code; groups run from 0 to kGroupCount.
        std::array<std::array<const Keyword*, 256>, kGroupCount + 1> slot{};
        ByCode() {
            for (const Keyword& k : kTable)
                if (k.primary) slot[k.group][k.code] = &k;
        }
    };
    static const ByCode by_code;
    if (group < 0 || group > kGroupCount || code < 0 || code > 255) return nullptr;
    return by_code.slot[group][code];
}

}  // namespace tarvo::vocabulary
