/*
 * Replaces each apostrophe-delimited item of a line with text. run walks the line one unit at a
 * time, copying plain text and passing each item to substitution_item_text. That function parses
 * an optional `{w,...}` prefix, a body and a `%` format, gets a variable or expression value from
 * the ReaderEnvironment, and renders it to the width asked for. With double substitution the
 * inserted text is scanned again, up to a fixed depth. Each parse failure or unknown variable
 * throws TarvoError, which substitute_line catches to replace the whole line with the error text.
 */
#include "language/reader/substitution.h"

#include <exception>

#include "host/messages/tarvo_error.h"
#include "language/format/value_format.h"
#include "language/reader/line_text.h"
#include "language/reader/reader_environment.h"

namespace tarvo {

namespace {

// Every failure throws with code 0 and the item's text; substitute_line catches TarvoError, so
// these never leave a line substitution.
[[noreturn]] void malformed(std::string_view item) { throw TarvoError(0, "substitution: " + std::string(item)); }

// Bytes 0xC0 and above count as name characters, along with letters, digits, '_', '$' and '#'.
bool is_name_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '#' || c >= 0xC0;
}

// Only blanks are stripped, and an all-blank view yields an empty one.
std::string_view trim(std::string_view s) {
    std::size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    std::size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

bool parse_int(std::string_view s, int& out) {
    s = trim(s);
    // At most nine digits, so the value fits an int (999999999 is the largest accepted); longer
    // digit runs, signs and any other character return false.
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// An index or width: digits, else an expression whose value is a number.
int index_value(std::string_view text, ReaderEnvironment& env, std::string_view item) {
    int v = 0;
    if (parse_int(text, v)) return v;
    // Blank text, as in "[:3]", fails the item and is not evaluated.
    if (trim(text).empty()) malformed(item);
    Value value = env.evaluate(trim(text));
    // A value that is not numeric or is negative fails the item; otherwise only its integer part
    // is used.
    if (!value.is_numeric() || value.number.integer_part() < 0) malformed(item);
    return static_cast<int>(value.number.integer_part());
}

// The first '%' that is not inside parentheses, brackets or quotes.
std::size_t format_start(std::string_view s) {
    // A '%' inside brackets or double quotes belongs to an expression, so in "(a%b)%5" the format
    // starts at the second '%', index 5.
    int depth = 0;
    char quote = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"') {
            quote = c;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        } else if (c == '%' && depth == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The format letters after '%', with a width of digits or `{expression}`.
void parse_format(std::string_view f, FormatSpec& fmt, ReaderEnvironment& env, std::string_view item) {
    ParsedFormat parsed = parse_format_letters(f);
    if (!parsed.ok) malformed(item);
    // Keeps the width set by the `{w}` prefix before the parsed spec replaces all of fmt.
    int width = fmt.width;
    fmt = parsed.spec;
    if (fmt.width < 0) fmt.width = width;  // the `{w}` prefix, unless the letters give one
    std::string_view rest = f.substr(parsed.used);
    // For "%{(7)}" the text between the braces, "(7)", is evaluated to the width 7, and nothing
    // but blanks may follow the '}'.
    if (parsed.width_follows) {
        std::size_t close = rest.find('}');
        if (close == std::string_view::npos) malformed(item);
        fmt.width = index_value(rest.substr(1, close - 1), env, item);
        rest = rest.substr(close + 1);
    }
    if (!trim(rest).empty()) malformed(item);
}

// A text set to `width` characters: padded with blanks or cut.
std::string to_width(std::string text, int width) {
    // A negative width leaves the text as it is; otherwise width counts characters, so a cut goes
    // through char_offset and never splits an escape group.
    if (width < 0) return text;
    std::size_t chars = line_text::char_count(text);
    auto w = static_cast<std::size_t>(width);
    if (chars > w) text.resize(line_text::char_offset(text, w));
    else text.append(w - chars, ' ');
    return text;
}

std::string substring(std::string_view text, int from, int to, std::string_view item) {
    // Positions are 1-based and inclusive, so [2:3] of "abc" is "bc"; a from below 1 or a to
    // before from fails the item.
    if (from < 1 || to < from) malformed(item);
    std::size_t a = line_text::char_offset(text, static_cast<std::size_t>(from - 1));
    std::size_t b = line_text::char_offset(text, static_cast<std::size_t>(to));
    return std::string(text.substr(a, b - a));
}

std::string render(const Value& v, const FormatSpec& fmt, ReaderEnvironment& env) {
    switch (v.kind) {
    case ValueKind::flag: {
        // A flag is true when its number is non-zero. flag_words picks the word pair; otherwise a
        // width of 3 or more picks the longer pair, and anything less gives one letter, so '{2}f'
        // gives "y ".
        bool yes = !v.number.is_zero();
        if (fmt.flag_words) return to_width(yes ? "true" : "false", fmt.width);
        if (fmt.width >= 3) return to_width(yes ? "Ano" : "Ne", fmt.width);
        return to_width(yes ? "y" : "n", fmt.width);
    }
    case ValueKind::text: {
        // Widths count characters: an escape group is one and is never split.
        if (fmt.width >= 0) return to_width(v.text, fmt.width);
        // With no width, trailing blanks are dropped: "abc  " renders as "abc".
        std::size_t end = v.text.find_last_not_of(' ');
        return end == std::string::npos ? std::string() : v.text.substr(0, end + 1);
    }
    default:
        return format_value(v, fmt, env.format_context());
    }
}

std::string run(std::string_view line, std::size_t from, const SubstitutionSettings& settings, ReaderEnvironment& env,
                int depth) {
    // Only apostrophes at or after from count, so a line whose apostrophes all lie in the kept
    // prefix comes back unchanged.
    if (line.find('\'', from) == std::string_view::npos) return std::string(line);
    // Once out reaches capacity + 8 bytes nothing more is stored; substitute_line then cuts the
    // result to the capacity.
    const std::size_t keep = settings.capacity + 8;
    std::string out(line.substr(0, from));
    std::size_t i = from;
    while (i < line.size()) {
        if (line[i] != '\'') {
            // unit_length treats an escape group as one unit, so an apostrophe byte inside a group
            // neither opens nor closes an item.
            std::size_t n = line_text::unit_length(line, i);
            if (out.size() < keep) out.append(line.substr(i, n));
            i += n;
            continue;
        }
        std::size_t j = i + 1;
        while (j < line.size() && line[j] != '\'') j += line_text::unit_length(line, j);
        if (j >= line.size()) {  // a lone apostrophe is plain text
            if (out.size() < keep) out.append(line.substr(i));
            break;
        }
        // The item is what lies between the pair; "''" gives an empty item, which fails.
        std::string text = substitution_item_text(line.substr(i + 1, j - i - 1), env);
        // Because depth + 1 must stay below kMaxSubstitutionRounds, the deepest run is at depth 9.
        // A value like "'self'" that yields itself is therefore inserted unchanged after the last
        // round.
        if (settings.double_substitution && depth + 1 < kMaxSubstitutionRounds)
            text = run(text, 0, settings, env, depth + 1);
        // Values past the buffer are still evaluated (a bad item must still fail
        // the line) but never stored.
        if (out.size() < keep) out.append(text.substr(0, keep - out.size()));
        // Scanning resumes in the line after the closing apostrophe, so apostrophes in inserted
        // text never pair with those of the line.
        i = j + 1;
    }
    return out;
}

}  // namespace

std::string substitution_item_text(std::string_view item, ReaderEnvironment& env) {
    std::string_view rest = trim(item);
    FormatSpec fmt;
    // Every entry of the `{w,p,...}` prefix must be plain digits and only the first sets the
    // width; "{x}" and an unclosed "{3" fail.
    if (!rest.empty() && rest[0] == '{') {
        std::size_t close = rest.find('}');
        if (close == std::string_view::npos) malformed(item);
        std::string_view list = rest.substr(1, close - 1);
        bool first = true;
        while (true) {
            std::size_t comma = list.find(',');
            int n = 0;
            if (!parse_int(list.substr(0, comma), n)) malformed(item);
            if (first) fmt.width = n;  // further numbers place the value in print output
            first = false;
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
        rest = trim(rest.substr(close + 1));
    }
    std::size_t pct = format_start(rest);
    std::string_view body = trim(rest.substr(0, pct));
    // The format, including any width expression, is parsed and evaluated before the check that
    // rejects an empty body.
    if (pct != std::string_view::npos) parse_format(rest.substr(pct + 1), fmt, env, item);
    if (body.empty()) malformed(item);

    char first = body[0];
    // A body starting with one of these characters goes whole to env.evaluate, so "-n" is an
    // expression, not a name.
    if (first == '(' || first == '*' || first == '+' || first == '-' || first == '/')
        return render(env.evaluate(body), fmt, env);

    SubstitutionRef ref;
    std::size_t p = 0;
    while (p < body.size() && is_name_char(static_cast<unsigned char>(body[p]))) ++p;
    if (p == 0) malformed(item);
    ref.name = std::string(body.substr(0, p));
    // A '.' must be followed by at least one name character, so "s." fails.
    if (p < body.size() && body[p] == '.') {
        std::size_t q = p + 1;
        while (q < body.size() && is_name_char(static_cast<unsigned char>(body[q]))) ++q;
        if (q == p + 1) malformed(item);
        ref.field = std::string(body.substr(p + 1, q - p - 1));
        p = q;
    }
    int sub_from = 0, sub_to = 0;
    bool has_substring = false;
    // A bracket with a colon gives a substring and one without gives an element. Any bracket after
    // a substring fails, and so does a second element once one is set.
    while (p < body.size() && body[p] == '[') {
        std::size_t close = body.find(']', p);
        if (close == std::string_view::npos || has_substring) malformed(item);
        std::string_view inner = body.substr(p + 1, close - p - 1);
        std::size_t colon = inner.find(':');
        if (colon != std::string_view::npos) {
            sub_from = index_value(inner.substr(0, colon), env, item);
            sub_to = index_value(inner.substr(colon + 1), env, item);
            has_substring = true;
        } else {
            if (ref.element) malformed(item);
            ref.element = index_value(inner, env, item);
        }
        p = close + 1;
    }
    // Anything left after the name and brackets, as in "s junk", fails the item.
    if (!trim(body.substr(p)).empty()) malformed(item);

    std::optional<Value> value = env.variable(ref);
    if (!value) throw TarvoError(0, "substitution: no variable " + ref.name);
    if (!has_substring) return render(*value, fmt, env);
    // A text value is cut before it is rendered, so the width applies to the cut piece; any other
    // kind is rendered with no width, cut by character, then padded or cut to the width.
    if (value->is_text()) {
        value->text = substring(value->text, sub_from, sub_to, item);
        return render(*value, fmt, env);
    }
    FormatSpec plain = fmt;
    plain.width = -1;
    return to_width(substring(render(*value, plain, env), sub_from, sub_to, item), fmt.width);
}

std::string substitute_line(std::string_view line, std::size_t from, const SubstitutionSettings& settings,
                            ReaderEnvironment& env) {
    // A from past the end is clamped to the line's length.
    if (from > line.size()) from = line.size();
    std::string out;
    try {
        out = run(line, from, settings, env, 0);
    } catch (const TarvoError&) {
        // The error is not raised further: the line says what happened. A
        // compiled line keeps a code that marks it as no statement.
        out = from > 0 ? std::string(2, '\0') : std::string();
        out += kSubstitutionErrorLine;
        return out;
    }
    // Cuts the result to settings.capacity on a character boundary.
    line_text::cut(out, settings.capacity, from);
    return out;
}

}  // namespace tarvo
