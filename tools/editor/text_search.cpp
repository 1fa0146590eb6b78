/*
 * Searches the editor's buffer for text and finds how far a construct reaches from the cursor.
 * find_text compares line by line through matches_at, either byte for byte or with fold_plain
 * applied to both sides. match_construct first moves to the first non-blank character. At a line's
 * first non-blank '#' or '.', it tries the statement pairs through match_statement, which walks
 * the later lines keeping a nesting level. Otherwise it scans with step and char_at to a closing
 * delimiter or a matching bracket.
 */
#include "tools/editor/text_search.h"

#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "language/expr/collation.h"
#include "platform/codepages/code_page.h"

namespace tarvo::editor {

unsigned char fold_plain(unsigned char c) { return expr::kFoldPlain[c]; }

bool is_word_char(unsigned char c) {
    if (c == '#' || c == '$' || c == '_') return true;
    if (c >= '0' && c <= '9') return true;
    if (c < 128) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Bytes above 127 are letters only when the code page's class bits mark them so.
    return (class_bits(c) & kClassLetter) != 0;
}

namespace {

bool matches_at(const std::string& line, std::size_t at, std::string_view needle, bool folded) {
    // Checked first so the loop never indexes past the line; a match that would run over the line
    // end is refused.
    if (at + needle.size() > line.size()) return false;
    for (std::size_t i = 0; i < needle.size(); ++i) {
        auto a = static_cast<unsigned char>(line[at + i]), b = static_cast<unsigned char>(needle[i]);
        if (folded ? fold_plain(a) != fold_plain(b) : a != b) return false;
    }
    return true;
}

}  // namespace

std::optional<Position> find_text(const EditBuffer& text, std::string_view needle, Position from, bool forwards,
                                  bool folded) {
    if (needle.empty()) return std::nullopt;
    from = text.clamp(from);
    if (forwards) {
        for (int n = from.line; n < text.line_count(); ++n) {
            const std::string& line = text.line(n);
            // Only the starting line begins at from.column, and a match may start exactly at from,
            // so searching again from a returned position returns it again.
            for (std::size_t c = n == from.line ? std::size_t(from.column) : 0; c + needle.size() <= line.size(); ++c)
                if (matches_at(line, c, needle, folded)) return Position{n, int(c)};
        }
        return std::nullopt;
    }
    for (int n = from.line; n >= 0; --n) {
        const std::string& line = text.line(n);
        // Skipped before the subtraction below, which would wrap for a line shorter than the
        // needle.
        if (line.size() < needle.size()) continue;
        long last = long(line.size() - needle.size());
        // On the starting line a match must begin before from.column, and with column 0 last is
        // -1, so that line gives nothing. E.g. line "abab", needle "ab", column 2: last = min(2,
        // 1) = 1, so the match at 0 is found.
        if (n == from.line) last = std::min<long>(last, long(from.column) - 1);
        for (long c = last; c >= 0; --c)
            if (matches_at(line, std::size_t(c), needle, folded)) return Position{n, int(c)};
    }
    return std::nullopt;
}

namespace {

std::string_view trim_left(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

bool starts_word(std::string_view s, std::string_view word) {
    if (s.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != word[i]) return false;
    // A closing word followed by '_' (".end_do" for ".end") is another word.
    if (s.size() > word.size() && word.back() != '(') {
        unsigned char next = static_cast<unsigned char>(s[word.size()]);
        if (next == '_' || std::isalnum(next)) return false;
    }
    return true;
}

struct StatementPair {
    std::vector<const char*> openers;  // the opening words
    std::vector<const char*> inner;    // words that raise the level too
    std::vector<const char*> closers;  // words that end the construct at level 0
    std::vector<const char*> lowers;   // words that lower the level
};

// The middle words ("#else", ".else") are both openers and closers, so a construct can run from
// one branch to the next, and an opened block ends at its branch.
const std::vector<StatementPair>& statement_pairs() {
    static const std::vector<StatementPair> pairs = {
        {{"#ifdef", "#ifndef", "#if(", "#ifnot(", "#else"}, {"#ifdef", "#ifndef", "#if(", "#ifnot("}, {"#else", "#endif"},
         {"#endif"}},
        {{".begin", ".else"}, {".begin"}, {".else", ".end"}, {".end"}},
        {{".do("}, {".do("}, {".end_do"}, {".end_do"}},
        {{".bpr"}, {".bpr"}, {".epr"}, {".epr"}},
        {{".bpl"}, {".bpl"}, {".epl"}, {".epl"}},
        {{".edt"}, {".edt"}, {".ddt"}, {".ddt"}},
        {{".btb"}, {".btb"}, {".etb"}, {".etb"}},
        {{".bpco"}, {".bpco"}, {".epco"}, {".epco"}},
        {{".bco"}, {".bco"}, {".eco"}, {".eco"}},
        {{".macro"}, {".macro"}, {".end_macro"}, {".end_macro"}},
    };
    return pairs;
}

const char* word_at(std::string_view s, const std::vector<const char*>& words) {
    for (const char* w : words)
        if (starts_word(s, w)) return w;
    return nullptr;
}

// Only the first pair whose opener starts the line is tried; when it has no closer the result is
// nothing, without trying later pairs.
std::optional<Span> match_statement(const EditBuffer& text, int line, std::size_t lead) {
    std::string_view first = std::string_view(text.line(line)).substr(lead);
    for (const auto& pair : statement_pairs()) {
        if (!word_at(first, pair.openers)) continue;
        char head = first.front();
        int level = 0;
        for (int n = line + 1; n < text.line_count(); ++n) {
            std::string_view s = text.line(n);
            std::size_t at = s.size() - trim_left(s).size();
            s.remove_prefix(at);
            if (s.empty() || s.front() != head) continue;
            // Closers count only at level 0 and are checked before the inner words. E.g. .begin,
            // .begin, .end, .end: the inner .begin raises the level to 1, the first .end lowers it
            // back to 0, and the second .end closes the construct, the span ending just after its
            // ".end".
            if (level == 0)
                if (const char* w = word_at(s, pair.closers)) return Span{{line, int(lead)}, {n, int(at + std::strlen(w))}};
            if (word_at(s, pair.inner)) {
                ++level;
                continue;
            }
            if (word_at(s, pair.lowers) && level > 0) --level;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The position after `p` in the text ("\n" counted as one step), false at the end.
bool step(const EditBuffer& text, Position& p) {
    if (p.column < text.line_length(p.line)) {
        ++p.column;
        return true;
    }
    if (p.line + 1 >= text.line_count()) return false;
    ++p.line;
    p.column = 0;
    return true;
}

int char_at(const EditBuffer& text, Position p) {
    if (p.column >= text.line_length(p.line)) return '\n';
    return static_cast<unsigned char>(text.line(p.line)[std::size_t(p.column)]);
}

}  // namespace

std::optional<Span> match_construct(const EditBuffer& text, Position at) {
    Position p = text.clamp(at);
    // The first non-blank character at or after the cursor.
    for (;;) {
        int c = char_at(text, p);
        if (c != ' ' && c != '\t' && c != '\n') break;
        if (!step(text, p)) return std::nullopt;
    }
    const std::string& line = text.line(p.line);
    std::string_view rest = std::string_view(line).substr(std::size_t(p.column));
    std::size_t lead = line.size() - trim_left(line).size();
    // Statements count only when the cursor's character is the line's first non-blank; when none
    // matches, control falls on to the delimiter checks, where '#' and '.' match nothing.
    if (std::size_t(p.column) == lead && !rest.empty() && (rest.front() == '#' || rest.front() == '.'))
        if (auto s = match_statement(text, p.line, lead)) return s;

    Position begin = p;
    auto scan_to = [&](std::string_view close, bool line_end_only) -> std::optional<Span> {
        Position q = begin;
        // The opening delimiter is stepped over first (two characters for "<*"), so a '%' or '"'
        // does not close itself.
        for (std::size_t skip = rest.substr(0, 2) == "<*" ? 2 : 1; skip > 0; --skip)
            if (!step(text, q)) return std::nullopt;
        for (;;) {
            const std::string& l = text.line(q.line);
            // The column check keeps the line-end position from matching; with line_end_only the
            // close must be the last characters of its line, so a '%' inside a line is passed
            // over.
            if (std::string_view(l).substr(std::size_t(q.column)).substr(0, close.size()) == close &&
                q.column < int(l.size()) &&
                (!line_end_only || q.column + int(close.size()) == int(l.size())))
                return Span{begin, {q.line, q.column + int(close.size())}};
            if (!step(text, q)) return std::nullopt;
        }
    };
    if (rest.substr(0, 2) == "<*") return scan_to("*>", false);
    char open = rest.front();
    if (open == '%') return scan_to("%", true);
    if (open == '"') return scan_to("\"", false);
    static constexpr std::array<std::pair<char, char>, 4> kPairs{{{'(', ')'}, {'[', ']'}, {'{', '}'}, {'<', '>'}}};
    for (auto [o, c] : kPairs) {
        if (open != o) continue;
        int depth = 0;
        Position q = begin;
        // Depth starts at 0 and counts the opening character under begin, so "(a(b)c)" gives
        // depths 1, 2, 1, 0 and ends at column 7; quotes and other bracket kinds are not
        // considered.
        do {
            int ch = char_at(text, q);
            if (ch == o) ++depth;
            else if (ch == c && --depth == 0) return Span{begin, {q.line, q.column + 1}};
        } while (step(text, q));
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tarvo::editor
