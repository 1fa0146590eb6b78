/*
 * Reads marked-up text leniently and reports it to a DocumentHandler as start, text and end
 * events. Reader::run walks from one '<' to the next, skipping comments, processing instructions
 * and declarations. CDATA and character data collect in a Pending buffer that flush hands over,
 * decoded, just before the next start or end tag. LexLimits bound nesting depth and attribute
 * count, and exceeding either throws error 57 with a line:column position. Reading stops when the
 * first top-level element closes, and elements still open at the end of the text are closed.
 */
#include "relations/xmldoc/document_lexer.h"

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"
#include "relations/xmldoc/document_text.h"

namespace tarvo::xmldoc {
namespace {

// Every lexing failure carries this error number.
constexpr int kErrorDocument = 57;

// Any byte up to and including space counts as blank, so control characters also separate names
// and attributes.
bool blank(unsigned char c) { return c <= ' '; }

// The end of a name: a blank, a control character, "/", "=", ">".
bool name_end(unsigned char c) { return c <= ' ' || c == '>' || c == '/' || c == '='; }

std::string trim(const std::string& s) { return std::string(trim_blanks(s)); }

// Whether a value decodes to itself: no reference, no control character.
bool plain(std::string_view raw) {
    for (char ch : raw)
        if (static_cast<unsigned char>(ch) < ' ' || ch == '&') return false;
    return true;
}

// A plain value without its blanks at either end (it holds no in-line control).
std::string_view trim_plain(std::string_view raw) {
    std::size_t begin = 0, end = raw.size();
    while (begin < end && raw[begin] == ' ') ++begin;
    while (end > begin && raw[end - 1] == ' ') --end;
    return raw.substr(begin, end - begin);
}

// An element's text gathered from its pieces: a single piece stays a view
// into the document, only a second one is copied together.
class Pending {
public:
    // joined_ tells which member holds the text: before a second piece arrives, text_ is unused
    // and view_ points into the document.
    bool empty() const { return joined_ ? text_.empty() : view_.empty(); }
    std::string_view text() const { return joined_ ? std::string_view(text_) : view_; }
    void append(std::string_view piece) {
        // The first piece costs no copy. The second copies the first into text_, and later pieces
        // are appended there.
        if (!joined_ && view_.empty()) {
            view_ = piece;
            return;
        }
        if (!joined_) {
            text_.assign(view_);
            joined_ = true;
        }
        text_ += piece;
    }
    void clear() {
        view_ = {};
        text_.clear();
        joined_ = false;
    }

private:
    std::string_view view_;
    std::string text_;
    bool joined_ = false;
};

class Reader {
public:
    Reader(std::string_view t, DocumentHandler& h, const LexLimits& l) : t_(t), h_(h), limits_(l) {}

    void run() {
        std::size_t at = t_.find('<');
        int depth = 0;
        std::vector<XmlAttribute> attributes;
        Pending pending;  // the open element's text not yet handed over
        while (at != std::string_view::npos && at < t_.size()) {
            // at: a '<'; what follows it tells the constructs apart.
            const char next = at + 1 < t_.size() ? t_[at + 1] : '\0';
            // Only "<!", "<?" and "</" need the string tests below; any other '<', even one
            // followed by a blank, is taken as an element start.
            const bool markup = next == '!' || next == '?' || next == '/';
            if (markup && starts(at, "<!--")) {
                // An unterminated comment makes after return npos, which ends the loop.
                at = after(at + 4, "-->");
                continue;
            }
            if (markup && starts(at, "<![CDATA[")) {
                std::size_t end = t_.find("]]>", at + 9);
                if (end == std::string_view::npos) end = t_.size();
                // CDATA content joins the pending text only inside an element. Like other text, it
                // is trimmed when flushed and decoded if it holds '&' or a control byte.
                if (depth > 0) pending.append(t_.substr(at + 9, end - at - 9));
                // Text after "]]>" up to the next tag belongs to the same element. If "]]>" is
                // missing or ends the text, reading stops.
                at = end + 3 < t_.size() ? next_tag(end + 3, depth, pending) : std::string_view::npos;
                continue;
            }
            if (markup && starts(at, "<!")) {
                at = skip_declaration(at + 2);
                continue;
            }
            if (markup && starts(at, "<?")) {
                at = after(at + 2, "?>");
                continue;
            }
            if (markup && starts(at, "</")) {
                std::size_t gt = t_.find('>', at + 2);
                if (depth == 0) {  // an end tag before the document element
                    // A stray top-level end tag is skipped to the next '<' without changing depth.
                    at = gt == std::string_view::npos ? gt : t_.find('<', gt + 1);
                    continue;
                }
                // Pending text goes out before end(), so the handler sees it inside its element.
                flush(pending);
                h_.end();
                --depth;
                if (depth == 0) return;  // the document element is complete
                at = gt == std::string_view::npos ? std::string_view::npos : next_tag(gt + 1, depth, pending);
                continue;
            }
            // An element start.
            flush(pending);
            // The parent's collected text was flushed just before, so it precedes this start
            // event. The name runs to the first blank, '/', '=' or '>'.
            std::size_t p = at + 1;
            std::size_t n0 = p;
            while (p < t_.size() && !name_end(static_cast<unsigned char>(t_[p]))) ++p;
            XmlName name = split_name(t_.substr(n0, p - n0));
            attributes.clear();
            bool empty = false;
            for (;;) {
                while (p < t_.size() && blank(static_cast<unsigned char>(t_[p]))) ++p;
                if (p >= t_.size()) break;
                char c = t_[p];
                if (c == '>') {
                    ++p;
                    break;
                }
                // A '/' not followed by '>' is dropped and scanning goes on, so "<a / b>" reads
                // attribute b.
                if (c == '/') {
                    ++p;
                    if (p < t_.size() && t_[p] == '>') {
                        empty = true;
                        ++p;
                        break;
                    }
                    continue;
                }
                if (c == '=') {  // a value without a name
                    ++p;
                    continue;
                }
                std::size_t a0 = p;
                while (p < t_.size() && !name_end(static_cast<unsigned char>(t_[p]))) ++p;
                XmlAttribute a;
                a.name = split_name(t_.substr(a0, p - a0));
                std::size_t q = p;
                while (q < t_.size() && blank(static_cast<unsigned char>(t_[q]))) ++q;
                // Without '=', the attribute keeps its default value and p stays just after its
                // name.
                if (q < t_.size() && t_[q] == '=') {
                    ++q;
                    while (q < t_.size() && blank(static_cast<unsigned char>(t_[q]))) ++q;
                    if (q < t_.size() && (t_[q] == '"' || t_[q] == '\'')) {
                        char quote = t_[q];
                        std::size_t e = t_.find(quote, q + 1);
                        // A missing closing quote takes the value to the end of the text.
                        if (e == std::string_view::npos) e = t_.size();
                        a.value = decode_value(t_.substr(q + 1, e - q - 1));
                        p = e + 1;
                    } else {
                        std::size_t e = q;
                        while (e < t_.size() && !blank(static_cast<unsigned char>(t_[e])) && t_[e] != '>') ++e;
                        // In "<a x=1/>", the '/' is left out of the value, so the loop still sees
                        // "/>" and marks the element empty.
                        if (e > q && t_[e - 1] == '/' && e < t_.size() && t_[e] == '>') --e;
                        a.value = decode_value(t_.substr(q, e - q));
                        p = e;
                    }
                }
                // The limit is checked before the push, so with a limit of 3 the fourth attribute
                // throws.
                if (static_cast<int>(attributes.size()) >= limits_.attributes)
                    fail(a0, "more than " + std::to_string(limits_.attributes) + " attributes");
                attributes.push_back(std::move(a));
            }
            // With a depth limit of 2, a start tag inside two open elements throws before its
            // start event.
            if (depth >= limits_.depth) fail(at, "elements nested deeper than " + std::to_string(limits_.depth));
            ++depth;
            h_.start(name, attributes);
            // An empty element gets its end event at once; if it is the document element, reading
            // stops there.
            if (empty) {
                h_.end();
                --depth;
                if (depth == 0) return;
            }
            // Text after '>' up to the next '<' goes to the element just opened or, after an empty
            // element, to its parent.
            at = p < t_.size() ? next_tag(p, depth, pending) : std::string_view::npos;
        }
        // A document that ends inside elements: they end with it.
        flush(pending);
        // Open elements are closed innermost first, after any pending text.
        for (; depth > 0; --depth) h_.end();
    }

private:
    bool starts(std::size_t at, std::string_view s) const { return t_.substr(at, s.size()) == s; }
    std::size_t after(std::size_t from, std::string_view end) const {
        std::size_t e = t_.find(end, from);
        if (e == std::string_view::npos) return e;
        // Returns the next '<' after the terminator, or npos when the terminator or a following
        // '<' is missing.
        return t_.find('<', e + end.size());
    }
    // "<!DOCTYPE ... [ ... ]>": an internal subset is skipped whole, never read.
    std::size_t skip_declaration(std::size_t from) const {
        // Brackets are counted so that a '>' inside an internal subset does not end the
        // declaration.
        int brackets = 0;
        for (std::size_t p = from; p < t_.size(); ++p) {
            char c = t_[p];
            if (c == '[') ++brackets;
            else if (c == ']' && brackets > 0) --brackets;
            else if (c == '>' && brackets == 0) return t_.find('<', p + 1);
        }
        return std::string_view::npos;
    }
    // Text from `from` to the next '<' belongs to the open element.
    std::size_t next_tag(std::size_t from, int depth, Pending& pending) const {
        // Each piece loses its leading blanks, and a piece added after earlier text gets one space
        // before it: "<x>a<![CDATA[b]]> c</x>" gives "ab c".
        std::size_t lt = t_.find('<', from);
        std::size_t end = lt == std::string_view::npos ? t_.size() : lt;
        // Text outside every element is dropped.
        if (depth > 0) {
            std::string_view piece = t_.substr(from, end - from);
            std::size_t k = 0;
            while (k < piece.size() && blank(static_cast<unsigned char>(piece[k]))) ++k;
            if (k < piece.size()) {
                if (!pending.empty()) pending.append(" ");
                pending.append(piece.substr(k));
            }
        }
        return lt;
    }
    void flush(Pending& pending) {
        if (pending.empty()) return;
        std::string_view raw = pending.text();
        // Text with no '&' and no control byte only loses its outer spaces. Other text is decoded
        // first and then trimmed by trim_blanks. An empty result sends no event.
        std::string v = plain(raw) ? std::string(trim_plain(raw)) : trim(decode_value(raw));
        pending.clear();
        if (!v.empty()) h_.text(std::move(v));
    }
    [[noreturn]] void fail(std::size_t at, const std::string& what) const {
        // position_of turns the byte offset into the line and column shown in the message.
        TextPosition pos = position_of(t_, at);
        throw TarvoError(kErrorDocument,
                         std::to_string(pos.line) + ":" + std::to_string(pos.column) + ": " + what);
    }

    std::string_view t_;
    DocumentHandler& h_;
    LexLimits limits_;
};

// Returns -1 for anything that is not a hexadecimal digit.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The prefix is what precedes the first colon, so "a:b:c" gives prefix "a" and local name "b:c".
// Without a colon, the prefix is empty.
XmlName split_name(std::string_view name) {
    std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return {{}, std::string(name)};
    return {std::string(name.substr(0, colon)), std::string(name.substr(colon + 1))};
}

TextPosition position_of(std::string_view text, std::size_t at) {
    TextPosition p;
    // Counts bytes: a newline raises the line and resets the column to 1, and any other byte adds
    // one. In "ab\ncd", offset 4 lies one line below the start, at column 2.
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++p.line;
            p.column = 1;
        } else {
            ++p.column;
        }
    }
    return p;
}

std::string decode_value(std::string_view raw) {
    // The internal form of U+20AC is built once, on the first call, and reused for every "&euro;".
    static const std::string euro = [] {
        std::string s;
        append_internal(s, 0x20AC);
        return s;
    }();
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A run of characters that stand for themselves goes over at once.
        std::size_t run = i;
        while (run < raw.size() && static_cast<unsigned char>(raw[run]) >= ' ' && raw[run] != '&') ++run;
        if (run > i) {
            out.append(raw.substr(i, run - i));
            i = run;
            if (i == raw.size()) break;
        }
        auto c = static_cast<unsigned char>(raw[i]);
        // The in-line control of a character outside the page is kept whole.
        if (c == 2 && i + 3 < raw.size() && static_cast<unsigned char>(raw[i + 1]) == 0xFD) {
            // All four bytes go over unchanged, and the loop's ++i moves past the last of them.
            out.append(raw.substr(i, 4));
            i += 3;
            continue;
        }
        // Any other control byte becomes one space.
        if (c < ' ') {
            out += ' ';
            continue;
        }
        if (c != '&') {
            out += static_cast<char>(c);
            continue;
        }
        std::size_t semi = raw.find(';', i + 1);
        // An '&' with no ';' within the next ten bytes is kept literally, and scanning resumes
        // after it.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        std::string_view ref = raw.substr(i + 1, semi - i - 1);
        std::string replaced;
        // Numeric references may be decimal ("&#65;") or hexadecimal ("&#x41;"); one bad digit
        // rejects the whole reference.
        if (ref.size() >= 2 && ref[0] == '#') {
            char32_t cp = 0;
            bool ok = true;
            if (ref[1] == 'x' || ref[1] == 'X') {
                ok = ref.size() > 2;
                for (std::size_t k = 2; ok && k < ref.size(); ++k) {
                    int d = hex_digit(ref[k]);
                    if (d < 0) ok = false;
                    else cp = cp * 16 + static_cast<char32_t>(d);
                }
            } else {
                for (std::size_t k = 1; ok && k < ref.size(); ++k) {
                    if (ref[k] < '0' || ref[k] > '9') ok = false;
                    else cp = cp * 10 + static_cast<char32_t>(ref[k] - '0');
                }
            }
            // Only code points 1..0xFFFF are accepted, and those below space become one space,
            // like raw control bytes.
            if (ok && cp > 0 && cp <= 0xFFFF) {
                if (cp < ' ') replaced = " ";
                else append_internal(replaced, cp);
            }
        } else if (ref == "amp") replaced = "&";
        else if (ref == "lt") replaced = "<";
        else if (ref == "gt") replaced = ">";
        else if (ref == "quot") replaced = "\"";
        else if (ref == "apos") replaced = "'";
        else if (ref == "euro") replaced = euro;
        // A rejected or unknown reference keeps its '&', and the rest, such as "foo;" in "&foo;",
        // is copied as ordinary text.
        if (replaced.empty()) {
            out += '&';
            continue;
        }
        out += replaced;
        // The loop's ++i then resumes just after the ';'.
        i = semi;
    }
    return out;
}

void read_document_text(std::string_view text, DocumentHandler& handler, const LexLimits& limits) {
    // Each call builds a fresh Reader, so no state carries over between documents.
    Reader(text, handler, limits).run();
}

}  // namespace tarvo::xmldoc
