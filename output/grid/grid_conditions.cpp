/*
 * Builds the texts the grid gives the relational engine: conditions, sort keys and the selection
 * line. A cell or typed value passes through written_value before it joins a condition.
 * compose_condition puts the name, an optional part qualifier and the operator before it.
 * grid_condition, joined_column_conditions and index_selection_line gather the visible columns'
 * conditions into one text. request_sort and reset_sort keep sort priorities a run from 1 upward,
 * which sort_key_line reads in order. expand_date_parts rewrites part-qualified date terms into
 * plain day ranges before the engine sees them.
 */
#include "output/grid/grid_conditions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tarvo::grid {
namespace {

constexpr char kNotSign = static_cast<char>(0xAC);  // "¬" in the internal page

// Only bytes below 0x20 and 0x7F count; bytes from 0x80 up pass, so accented letters of the
// internal page are kept.
bool has_control(std::string_view v) {
    return std::any_of(v.begin(), v.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

std::string trimmed_right(std::string_view v) {
    // Only trailing blanks go; an all-blank value becomes empty.
    std::size_t e = v.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(v.substr(0, e + 1));
}

bool plain_value(std::string_view v) {
    // An empty or all-blank value is refused. Otherwise "1.5" or "-3,2" passes, while "1e5" is
    // refused.
    if (v.find_first_not_of(' ') == std::string_view::npos) return false;
    return std::all_of(v.begin(), v.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == ',' || c == ':' || c == '+' || c == '-' || c == ' ';
    });
}

}  // namespace

const char* operator_text(int op) {
    static const char* const kOps[] = {"==", "==", "!=", "<", "<=", ">", ">="};
    // Numbers outside 1-6 fall back to "==": 4 gives "<=", 0 or 9 gives "==".
    return kOps[op >= 1 && op <= 6 ? op : 0];
}

namespace {

int days_in(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The leap rule: a year divisible by 100 but not by 400 keeps 28 days. `month` must be 1-12,
    // since it indexes the table directly.
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return kDays[month - 1];
}

std::string date_text(int d, int m, int y) {
    char buf[16];
    // Day and month get two digits and the year four, separated by dots, the form the range terms
    // below are written in.
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
    return buf;
}

bool compare(int a, const std::string& op, int b) {
    if (op == "==") return a == b;
    if (op == "!=") return a != b;
    if (op == "<") return a < b;
    if (op == "<=") return a <= b;
    if (op == ">") return a > b;
    // Any operator not matched above is taken as ">=". Callers pass only the six checked
    // operators.
    return a >= b;
}

bool name_char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    // Name characters are ASCII letters, digits, '_' and every byte from 0xC0 up.
    return (u | 0x20) >= 'a' && (u | 0x20) <= 'z' ? true : (u >= '0' && u <= '9') || u == '_' || u >= 0xC0;
}

// The term for one qualified comparison; empty when it cannot be written out.
std::string written_out(const std::string& name, int q, const std::string& op, const std::string& digits,
                        std::pair<int, int> years) {
    // Reads a fixed slice of the value's digits as a number. For qualifier 5 the digits are
    // MMYYYY: "022024" gives month 2 and a last day of 29.
    auto num = [&](std::size_t at, std::size_t n) { return std::atoi(digits.substr(at, n).c_str()); };
    // Year (3) and month-and-year (5) become one comparison against the period's first or last
    // day. "==" and "!=" take the whole range, "<" and ">=" compare with the first day, "<=" and
    // ">" with the last.
    if (q == 3 || q == 5) {
        const int y = q == 3 ? num(0, 4) : num(2, 4);
        const int m1 = q == 3 ? 1 : num(0, 2), m2 = q == 3 ? 12 : m1;
        // A year of 0 or a month outside 1-12 returns empty, so the caller copies the term
        // unchanged.
        if (y < 1 || m1 < 1 || m1 > 12) return {};
        const std::string first = date_text(1, m1, y), last = date_text(days_in(y, m2), m2, y);
        if (op == "==") return name + " == " + first + "/" + last;
        if (op == "!=") return name + " != " + first + "/" + last;
        if (op == "<") return name + " < " + first;
        if (op == "<=") return name + " <= " + last;
        if (op == ">") return name + " > " + last;
        return name + " >= " + first;
    }
    // Day (1), month (2), day and month (4): every day of the years that passes, in ranges.
    const int wanted = q == 4 ? num(2, 2) * 100 + num(0, 2) : num(0, 2);
    std::string list;
    for (int y = years.first; y <= years.second; ++y) {
        int open_m = 0, open_d = 0, last_m = 0, last_d = 0;
        // Appends the run of passing days opened so far as "first/last" and marks none open;
        // open_m 0 means no run is open.
        auto close = [&] {
            if (!open_m) return;
            list += (list.empty() ? "" : ", ") + date_text(open_d, open_m, y) + "/" + date_text(last_d, last_m, y);
            open_m = 0;
        };
        // Every day of every year in the range is tested, and each run of consecutive passing days
        // becomes one range. "Day == 15" gives twelve one-day ranges a year, while "month >= 11"
        // gives one range from the first day of month 11 to the year's end.
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= days_in(y, m); ++d) {
                const int part = q == 1 ? d : q == 2 ? m : m * 100 + d;
                if (compare(part, op, wanted)) {
                    if (!open_m) open_m = m, open_d = d;
                    last_m = m, last_d = d;
                } else {
                    close();
                }
            }
        // Closing at each year's end keeps every range inside one year, even when the last and
        // first days of adjacent years both pass.
        close();
    }
    if (list.empty()) list = "01.01.1830/01.01.1830";  // no day passes
    return name + " == " + list;
}

}  // namespace

std::string expand_date_parts(const std::string& text, const rel::RelationStructure& s,
                              const std::function<std::pair<int, int>(int field)>& years) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A quote, '@', the "¬" sign or '{' opens a run copied unchanged up to its closing sign
        // ('{' pairs with '}'). An unclosed run takes the rest of the text, so names inside quoted
        // values are never rewritten.
        if (c == '"' || c == '@' || c == 0xAC || c == '{') {
            const char closing = c == '{' ? '}' : static_cast<char>(c);
            std::size_t e = text.find(closing, i + 1);
            e = e == std::string::npos ? text.size() : e + 1;
            out += text.substr(i, e - i);
            i = e;
            continue;
        }
        // Only the first character of a name starts a lookup. Other characters, and characters
        // after a name character, are copied one by one.
        if (!name_char(text[i]) || (i > 0 && name_char(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        std::size_t e = i;
        while (e < text.size() && name_char(text[e])) ++e;
        const std::string name = text.substr(i, e - i);
        const int field = s.index_of(name);
        std::size_t at = e;
        // A word that names no field, or is not followed directly by ':', is copied as written.
        if (field >= 0 && at < text.size() && text[at] == ':') {
            const int kind = s.fields[static_cast<std::size_t>(field)].kind();
            std::size_t q_end = at + 1;
            while (q_end < text.size() && text[q_end] >= '0' && text[q_end] <= '9') ++q_end;
            // A qualifier has one or two digits; a longer run is no qualifier and
            // the term stays as written (the condition's reader refuses it).
            const std::size_t q_digits = q_end - at - 1;
            const int q = q_digits >= 1 && q_digits <= 2 ? std::stoi(text.substr(at + 1, q_digits)) : 0;
            std::size_t o = q_end;
            while (o < text.size() && text[o] == ' ') ++o;
            std::size_t o_end = o;
            while (o_end < text.size() && std::string_view("=!<>").find(text[o_end]) != std::string_view::npos) ++o_end;
            const std::string op = text.substr(o, o_end - o);
            std::size_t v = o_end;
            while (v < text.size() && text[v] == ' ') ++v;
            std::size_t v_end = v;
            while (v_end < text.size() && ((text[v_end] >= '0' && text[v_end] <= '9') || text[v_end] == '.')) ++v_end;
            std::string digits;
            for (std::size_t k = v; k < v_end; ++k)
                if (text[k] != '.') digits += text[k];
            const bool known_op = op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=";
            // Minimum digits per qualifier: one for day and month, four for year and for
            // day-and-month, six for month-and-year. More than eight digits is refused below.
            const std::size_t need = q == 1 || q == 2 ? 1 : q == 3 ? 4 : q == 4 ? 4 : 6;
            // Only kinds 10 and 14 are rewritten; qualified terms on other kinds stay as written.
            if ((kind == 10 || kind == 14) && q >= 1 && q <= 5 && known_op && digits.size() >= need && digits.size() <= 8) {
                // A single day or month digit gets a leading zero so num(0, 2) reads it: "7"
                // becomes "07".
                if (q == 1 || q == 2) digits = std::string(digits.size() < 2 ? 1 : 0, '0') + digits;
                std::string term = written_out(name, q, op, digits, years(field));
                if (!term.empty()) {
                    out += term;
                    // Resuming after the value drops the qualifier, operator and value, which the
                    // written-out term replaces; any text after the digits is copied by later
                    // passes.
                    i = v_end;
                    continue;
                }
            }
        }
        out += name;
        i = e;
    }
    return out;
}

std::optional<std::string> typed_text(std::string_view text) {
    if (has_control(text)) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> written_value(std::string_view value, int kind) {
    if (has_control(value)) return std::nullopt;
    const FieldKindInfo info = field_kind_info(kind);
    // Text kinds are trimmed on the right and enclosed in the first of "¬", '"' and '@' that the
    // value lacks. "A\"B" is enclosed in "¬" signs, and an all-blank value becomes an empty quoted
    // value.
    if (info.open == '~') {
        std::string v = trimmed_right(value);
        for (char quote : {kNotSign, '"', '@'})
            if (v.find(quote) == std::string::npos) return std::string(1, quote) + v + quote;
        return std::nullopt;
    }
    std::string v = trimmed_right(value);
    std::size_t b = v.find_first_not_of(' ');
    v = b == std::string::npos ? std::string() : v.substr(b);
    if (!plain_value(v)) return std::nullopt;
    // Kind 18 values go in braces, where blanks may stay.
    if (info.open == '{') return "{" + v + "}";
    // A blank inside a plain value would end the term: only dates and times have them.
    if (v.find(' ') != std::string::npos) return std::nullopt;
    return v;
}

// The range is in character positions of the shown value. For kinds 10, 14 and 18, positions 0-2
// give day (1), 0 to 4-6 give day and month (4), 3 to 4-6 give month (2), 3 past 6 gives month and
// year (5), and 6 onward gives year (3). Kind 18 also maps ranges starting at 0, 11, 14 and 17 to
// 6-12.
int part_qualifier(int kind, int start, int end) {
    if (kind == 3 || kind == 15) {
        if (start == 0 && end >= 1 && end <= 3) return 1;
        if (start == 3 && end > 3) return 2;
        return 0;
    }
    if (kind == 10 || kind == 14 || kind == 18) {
        if (start == 0 && end >= 1 && end <= 3) return 1;
        if (start == 0 && end >= 4 && end <= 6) return 4;
        if (start == 3 && end >= 4 && end <= 6) return 2;
        if (start == 3 && end > 6) return 5;
        if (start == 6 && end > 6) return 3;
        if (kind == 18) {
            if (start == 0 && end == 0) return 4;
            if (start == 0 && end != 21) return 6;
            if (start == 11) return end == 21 ? 7 : (end >= 15 && end <= 17) ? 11 : end <= 14 ? 8 : 0;
            if (start == 14) return end <= 17 ? 9 : (end >= 18 && end <= 20) ? 12 : 0;
            if (start == 17) return end <= 20 ? 10 : 0;
            return 0;
        }
    }
    return 0;
}

std::optional<std::string> compose_condition(const std::string& name, int kind, int op, std::string_view value,
                                             int qualifier) {
    auto v = written_value(value, kind);
    if (!v) return std::nullopt;
    std::string text = name;
    // The qualifier is added only for kinds with date_parts. DATUM of kind 10 with qualifier 2,
    // operator 5 and value "03" gives "DATUM:2 >03", the form expand_date_parts reads back.
    if (qualifier > 0 && field_kind_info(kind).date_parts) text += ":" + std::to_string(qualifier);
    // The name, a blank, the operator and the value: "KOD ==¬A001¬".
    text += " ";
    text += operator_text(op);
    text += *v;
    return text;
}

std::string negate_condition(const std::string& text) {
    // The wrapping is removed only when the text begins "!(" and ends ')'; otherwise it is added.
    if (text.size() >= 3 && text.front() == '!' && text[1] == '(' && text.back() == ')')
        return text.substr(2, text.size() - 3);
    return "!(" + text + ")";
}

std::string combine_conditions(const std::string& old_text, const std::string& new_text, Combination how) {
    // No parentheses are added, so "A || B" joined by And gives "A || B && C".
    if (old_text.empty() || how == Combination::Replace) return new_text;
    return old_text + (how == Combination::And ? " && " : " || ") + new_text;
}

std::string grid_condition(const std::vector<GridColumn>& columns, bool negated) {
    std::string terms;
    for (const GridColumn& c : columns)
        if (c.visible() && !c.condition.empty()) terms += c.condition + " ";
    if (terms.empty()) return {};
    // Each condition is followed by a blank. Two conditions A and B, negated, give "!(A B );".
    return negated ? "!(" + terms + ");" : terms + ";";
}

std::string joined_column_conditions(const std::vector<GridColumn>& columns) {
    std::string out;
    for (const GridColumn& c : columns) {
        if (!c.visible() || c.condition.empty()) continue;
        if (!out.empty()) out += " && ";
        // Each condition is put in parentheses, so index_selection_line adds this text without a
        // group of its own.
        out += "(" + c.condition + ")";
    }
    return out;
}

// An existing key may only change direction, and only if it is the last one added. With keys 1 and
// 2, the column holding 1 is refused, the one holding 2 is turned, and an unsorted column gets 3.
// A tenth key is refused.
SortRequest request_sort(std::vector<GridColumn>& columns, std::size_t index, bool descending) {
    if (index >= columns.size()) return SortRequest::Refused;
    int highest = 0;
    for (const GridColumn& c : columns) highest = std::max(highest, c.sort_priority());
    GridColumn& col = columns[index];
    if (col.sort_priority() > 0) {
        if (col.sort_priority() != highest) return SortRequest::Refused;
        col.flags = static_cast<std::uint16_t>(descending ? (col.flags | kDescending) : (col.flags & ~kDescending));
        return SortRequest::Turned;
    }
    if (highest >= kSortKeyLimit) return SortRequest::Refused;
    col.set_sort_priority(highest + 1);
    col.flags = static_cast<std::uint16_t>(descending ? (col.flags | kDescending) : (col.flags & ~kDescending));
    return SortRequest::Added;
}

void reset_sort(std::vector<GridColumn>& columns, std::size_t index) {
    if (index >= columns.size()) return;
    int p = columns[index].sort_priority();
    if (p == 0) return;
    columns[index].set_sort_priority(0);
    columns[index].flags &= static_cast<std::uint16_t>(~kDescending);
    // Keys above the removed one move down to close the gap: removing 2 from 1, 2 and 3 leaves 1
    // and 2.
    for (GridColumn& c : columns)
        if (c.sort_priority() > p) c.set_sort_priority(c.sort_priority() - 1);
}

void reset_all_sorts(std::vector<GridColumn>& columns) {
    for (GridColumn& c : columns) {
        c.set_sort_priority(0);
        c.flags &= static_cast<std::uint16_t>(~kDescending);
    }
}

std::string sort_key_line(const std::vector<GridColumn>& columns, const rel::RelationStructure& s) {
    std::string out;
    // All sixteen values of the four-bit priority field are scanned, and hidden columns give no
    // key.
    for (int p = 1; p <= 15; ++p)
        for (const GridColumn& c : columns) {
            if (c.sort_priority() != p || !c.visible()) continue;
            if (!out.empty()) out += ",";
            out += column_name(s, c);
            // This uses c.field as an index without the range check column_name makes, so every
            // sorted column must name a field of `s`.
            int kind = s.fields[static_cast<std::size_t>(c.field)].kind();
            // The "+" comes before the direction sign, so a descending key of kind 2 is written
            // "NAME+-".
            if (field_kind_info(kind).sort_plus) out += "+";
            if (c.descending()) out += "-";
        }
    return out.empty() ? "!" : out + ".";
}

std::string index_selection_line(const std::string& selection, const std::string& pick_condition,
                                 const std::string& whole_condition, const std::string& column_conditions) {
    // The inner expression of ".se(...)".
    std::string inner = selection;
    inner.erase(0, inner.find_first_not_of(' '));
    // " .se(X > 1) " yields "X > 1". The text after the last ')' is dropped with it.
    if (inner.rfind(".se(", 0) == 0) {
        inner = inner.substr(4);
        std::size_t close = inner.rfind(')');
        if (close != std::string::npos) inner.erase(close);
    }
    inner.erase(0, inner.find_first_not_of(' '));
    // An all-blank or ".se()" selection becomes empty, and add() then skips it.
    inner.erase(inner.find_last_not_of(' ') + 1);
    std::string line;
    auto add = [&](const std::string& term, bool group) {
        if (term.empty()) return;
        if (!line.empty()) line += " && ";
        line += group ? "(" + term + ")" : term;
    };
    // A result might read "(X > 1) && (P) && (A) && (B)"; empty parts add nothing.
    add(inner, true);
    add(pick_condition, true);
    add(whole_condition, true);
    add(column_conditions, false);
    return line;
}

}  // namespace tarvo::grid
