/*
 * Reads and places the fields of a procedure form and moves values between a field's typed text
 * and the variable it refers to. read_field_spec parses a field's words into a FieldSpec;
 * place_field then positions it relative to the form's cursor and advances that cursor, so fields
 * must be placed in order. reference_value gives the text and width a field shows, store_reference
 * converts typed text back by the variable's kind and returns false for input it refuses, and
 * choose_next picks the next field index (or a kLeave/kNext… code) for a key.
 */
#include "relations/procforms/form_fields.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "host/messages/tarvo_error.h"
#include "language/format/format_context.h"
#include "language/format/typed_input.h"
#include "language/format/value_format.h"
#include "language/interpreter/interpreter.h"
#include "language/values/text_number.h"
#include "language/variables/variable_store.h"

namespace tarvo::procforms {

namespace {

constexpr int kErrorArgument = 16;
constexpr int kLargestPlace = 32767;  // a field length keeps 15 bits

// Blanks, tabs and carriage returns all separate words, and runs of them yield no empty words.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
        std::size_t e = i;
        while (e < s.size() && s[e] != ' ' && s[e] != '\t' && s[e] != '\r') ++e;
        if (e > i) out.push_back(s.substr(i, e - i));
        i = e;
    }
    return out;
}

bool digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The leading digits of a position or length (0 when there are none); more
// than a screen or field can hold is error 16.
int number_of(std::string_view s) {
    // Reading stops at the first non-digit, so "12ab" gives 12. The check runs after each digit,
    // so "40000" throws as soon as it reaches 40000, and n never overflows an int.
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        if (n > kLargestPlace) throw TarvoError(kErrorArgument, std::string(s));
    }
    return n;
}

// One axis of a position: the cell (0-based) and the window units.
void place_axis(std::string_view word, bool column, std::int32_t& cell, std::int32_t& units) {
    // "0" keeps the cursor's cell. "+n" moves relative to it: a column moves n cells, a row n-1,
    // so "+" or "+1" keeps the row and "+2" goes to the next row. "n#" is an absolute 0-based
    // cell, and a plain "n" is 1-based, so "1" and "0#" are both cell 0.
    if (word == "0") {
    } else if (!word.empty() && word[0] == '+') {
        const int n = word.size() > 1 ? number_of(word.substr(1)) : 1;
        cell += column ? n : n - 1;
    } else if (!word.empty() && word.back() == '#') {
        cell = number_of(word.substr(0, word.size() - 1));
    } else {
        cell = std::max(0, number_of(word) - 1);
    }
    if (cell < 0) cell = 0;
    // Window units are ten per cell; for example cell 7 gives 70.
    units = cell * 10;
}

}  // namespace

FieldSpec read_field_spec(std::string_view args) {
    auto w = words(args);
    // The column, row and reference words are required; a fourth word holding the length and
    // letters is optional.
    if (w.size() < 3) throw TarvoError(kErrorArgument, std::string(args));
    FieldSpec s;
    s.column = std::string(w[0]);
    s.row = std::string(w[1]);
    std::string_view ref = w[2];
    // "name%8" sets a pad width of 8. Anything but digits after "%", including nothing, is error
    // 16.
    if (std::size_t pct = ref.find('%'); pct != std::string_view::npos) {
        if (!digits(ref.substr(pct + 1))) throw TarvoError(kErrorArgument, std::string(args));
        s.pad = number_of(ref.substr(pct + 1));
        ref = ref.substr(0, pct);
    }
    if (ref.empty()) throw TarvoError(kErrorArgument, std::string(args));
    s.reference = std::string(ref);
    if (w.size() > 3) {
        std::string_view l = w[3];
        std::size_t i = 0;
        while (i < l.size() && l[i] >= '0' && l[i] <= '9') ++i;
        s.length = number_of(l.substr(0, i));
        // "5x20" reads 5 as the height and 20 as the length and marks the field. An "x" not
        // followed by a digit is left for the letter loop, where it is refused.
        if (i < l.size() && (l[i] == 'x' || l[i] == 'X') && i + 1 < l.size() && l[i + 1] >= '0' && l[i + 1] <= '9') {
            std::size_t j = i + 1;
            while (j < l.size() && l[j] >= '0' && l[j] <= '9') ++j;
            s.height = s.length;
            s.length = number_of(l.substr(i + 1, j - i - 1));
            s.marked = true;
            i = j;
        }
        for (; i < l.size(); ++i) {
            // OR-ing with 0x20 lowercases ASCII letters, so "K" and "k" are the same; a digit
            // stays a digit and reaches the default case.
            switch (l[i] | 0x20) {
                case 'k': case 'u': s.strip_blanks = true; break;
                case 'o': s.mode = 1; break;
                case 'd': s.mode = 2; break;
                case 't': s.mode = 3; break;
                default: throw TarvoError(kErrorArgument, std::string(args));
            }
        }
    }
    return s;
}

FieldEntry place_field(ProcedureForm& form, const FieldSpec& spec, int width_of_reference) {
    FieldEntry f;
    std::int32_t column = form.cursor_column, row = form.cursor_row;
    // The column and row start at the form's cursor so that relative "+" positions count from
    // where the previous field ended.
    place_axis(spec.column, true, column, f.hpos);
    place_axis(spec.row, false, row, f.vpos);
    f.column = column;
    f.row = row;
    // An explicit length wins; otherwise the reference's width is used, with at least one cell
    // even for an empty value.
    f.shown_length = spec.length > 0 ? spec.length : std::max(1, width_of_reference);
    f.input_width = spec.pad > 0 ? spec.pad : f.shown_length;
    // The low 15 bits hold the shown length and the top bit marks the "HxL" form, which is why
    // number_of refuses anything above kLargestPlace.
    f.length_word = static_cast<std::uint16_t>((f.shown_length & 0x7FFF) | (spec.marked ? 0x8000 : 0));
    // The cursor moves just past the field on the same row. Example: a field at column 10 with
    // length 5 leaves the cursor at 15, so a following "+1" column puts the next field at 16.
    form.cursor_column = column + f.shown_length;
    form.cursor_row = row;
    return f;
}

namespace {

// A date field of a relation may count months or date-times instead of days.
expr::FieldRef::Calendar calendar_of(vars::VariableStore& store, const std::string& reference) {
    // Only a reference with a dot after its first character is looked up as relation.field;
    // anything else has no calendar.
    if (const std::size_t dot = reference.find('.'); dot != std::string::npos && dot > 0)
        if (auto rf = store.find_relation_field(reference.substr(0, dot), reference.substr(dot + 1))) return rf->field.calendar;
    return expr::FieldRef::Calendar::none;
}

}  // namespace

ReferenceValue reference_value(interp::Interpreter& in, const std::string& reference) {
    vars::VariableStore& store = in.variables();
    auto ref = store.find(reference);
    if (!ref) {
        // A relation field that cannot be resolved; a new procedure variable
        // starts as an empty text, as with the other input statements.
        if (reference.find('.') != std::string::npos) throw TarvoError(err::kUnresolvedField, reference);
        store.set_text(reference, "");
        return {"", 0};
    }
    ReferenceValue v;
    if (const std::size_t dot = reference.find('.'); dot != std::string::npos && dot > 0)
        if (auto rf = store.find_relation_field(reference.substr(0, dot), reference.substr(dot + 1)))
            v.width = static_cast<int>(rf->field.length);
    FormatSpec fs;
    switch (ref->kind) {
        case expr::ValueKind::Text: v.text = std::string(store.get_text(ref->id)); break;
        case expr::ValueKind::Flag: v.text = std::string(store.get_text(ref->id)); break;
        case expr::ValueKind::Date: {
            // The stored code is read as a scaled integer and is built into a date-time, month or
            // day value according to the field's calendar before it is formatted.
            const std::int64_t code = store.get_number(ref->id).scaled();
            const expr::FieldRef::Calendar calendar = calendar_of(store, reference);
            const Value value = calendar == expr::FieldRef::Calendar::date_time ? Value::of_date_time(code)
                                : calendar == expr::FieldRef::Calendar::month ? Value::of_month(static_cast<std::int32_t>(code))
                                                                                : Value::of_day(static_cast<std::int32_t>(code));
            v.text = format_value(value, fs, running_format_context());
            break;
        }
        case expr::ValueKind::Number: v.text = store.get_number(ref->id).to_string(); break;
    }
    while (!v.text.empty() && (v.text.back() == ' ' || v.text.back() == '\0')) v.text.pop_back();
    // Without a relation field length, the width is the length of the trimmed text; for an empty
    // value that is 0, which place_field raises to 1.
    if (v.width == 0) v.width = static_cast<int>(v.text.size());
    return v;
}

bool store_reference(interp::Interpreter& in, const FieldSpec& spec, const std::string& typed) {
    vars::VariableStore& store = in.variables();
    std::string text = typed;
    // The k or u letters remove every blank, including those inside the text, before the value is
    // converted.
    if (spec.strip_blanks) text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    auto ref = store.find(spec.reference);
    if (!ref) throw TarvoError(err::kUnresolvedField, spec.reference);
    switch (ref->kind) {
        case expr::ValueKind::Text: {
            std::string t = text;
            while (!t.empty() && t.back() == ' ') t.pop_back();
            store.set_text(ref->id, t);
            return true;
        }
        case expr::ValueKind::Flag: {
            // The first non-blank character is lowercased; blank input counts as "n". "y" and "a"
            // are both stored as "y", and any other character is refused with false, leaving the
            // variable unchanged.
            const char c = text.empty() ? 'n' : static_cast<char>(text.find_first_not_of(' ') == std::string::npos
                                                                      ? 'n'
                                                                      : text[text.find_first_not_of(' ')] | 0x20);
            if (c != 'y' && c != 'n' && c != 'a') return false;
            store.set_text(ref->id, c == 'n' ? "n" : "y");
            return true;
        }
        case expr::ValueKind::Date: {
            // A date-time value is typed between braces.
            std::string_view t = text;
            // Only the text inside the braces is read; an opening brace with no closing one takes
            // the rest of the text.
            if (std::size_t o = t.find('{'); o != std::string_view::npos) {
                std::size_t c = t.find('}', o);
                t = t.substr(o + 1, c == std::string_view::npos ? std::string_view::npos : c - o - 1);
            }
            const expr::FieldRef::Calendar calendar = calendar_of(store, spec.reference);
            const DateKind kind = calendar == expr::FieldRef::Calendar::date_time ? DateKind::date_time
                                  : calendar == expr::FieldRef::Calendar::month ? DateKind::month
                                                                                  : DateKind::day;
            DateInput d = read_date(t, kind, running_format_context());
            if (d.status == InputStatus::refused) return false;
            // A result that is not refused but carries no value, such as empty input, is stored as
            // 0.
            store.set_number(ref->id, Number::integer(d.status == InputStatus::value ? d.code : 0));
            return true;
        }
        case expr::ValueKind::Number: {
            // Mode 1 takes the digits alone, mode 2 a decimal comma; the others
            // read a number as typed.
            if (text.find_first_not_of(' ') == std::string::npos) {
                store.set_number(ref->id, Number::integer(0));
                return true;
            }
            Number n;
            if (spec.mode == 1) {
                n = digits_to_number(text, false);
            } else {
                TextNumberOptions o;
                o.decimal_comma = spec.mode == 2;
                const std::size_t first = text.find_first_not_of(' ');
                const char c = text[first];
                // The first non-blank character must be a sign, point, comma or digit; anything
                // else is refused before text_to_number is called.
                if (!(c == '-' || c == '+' || c == '.' || c == ',' || (c >= '0' && c <= '9'))) return false;
                n = text_to_number(text, o);
            }
            store.set_number(ref->id, n);
            return true;
        }
    }
    return false;
}

int choose_next(const std::vector<FieldEntry>& fields, int current, int key, bool in_table, bool registered) {
    const int count = static_cast<int>(fields.size());
    // No fields, or a current index outside the list, leaves the form.
    if (count == 0 || current < 0 || current >= count) return kLeave;
    const FieldEntry& here = fields[static_cast<std::size_t>(current)];
    // In the same column, the nearest row below (down) or above.
    auto in_column = [&](bool below) {
        int best = -1;
        for (int i = 0; i < count; ++i) {
            const FieldEntry& f = fields[static_cast<std::size_t>(i)];
            if (i == current || f.column != here.column) continue;
            if (below ? f.row <= here.row : f.row >= here.row) continue;
            // The strictly nearest row wins; on a tie the field with the lower index is kept.
            if (best < 0 || std::abs(f.row - here.row) < std::abs(fields[static_cast<std::size_t>(best)].row - here.row))
                best = i;
        }
        return best;
    };
    // In the nearest column to the right (left), the field nearest in row.
    auto next_column = [&](bool right) {
        int column = -1;
        for (const FieldEntry& f : fields) {
            // The nearest column strictly to the right (or left) is found first, and then the
            // field in that column whose row is nearest to the current row.
            if (right ? f.column <= here.column : f.column >= here.column) continue;
            if (column < 0 || (right ? f.column < column : f.column > column)) column = f.column;
        }
        if (column < 0) return -1;
        int best = -1;
        for (int i = 0; i < count; ++i) {
            const FieldEntry& f = fields[static_cast<std::size_t>(i)];
            if (f.column != column) continue;
            if (best < 0 || std::abs(f.row - here.row) < std::abs(fields[static_cast<std::size_t>(best)].row - here.row))
                best = i;
        }
        return best;
    };
    switch (key) {
        case kEnter:
            // Enter walks the fields in list order. After the last field, an unregistered form
            // reports kNextUnregistered, a table moves to the next band, and otherwise the form is
            // left.
            if (current + 1 < count) return current + 1;
            if (!registered) return kNextUnregistered;
            return in_table ? kNextBand : kLeave;
        case kHome: return in_table ? kLeave : 0;
        case kEnd: return in_table ? kLeave : count - 1;
        // Right first tries the nearest field below in the same column, then in a table the next
        // band, then the nearest column to the right, and otherwise stays put. Example with
        // A(column 0, row 0), B(column 0, row 2) and C(column 10, row 1): from A, Right gives B
        // and Down gives C.
        case kRight: {
            int f = in_column(true);
            if (f >= 0) return f;
            if (in_table) return kNextBand;
            f = next_column(true);
            return f >= 0 ? f : current;
        }
        case kLeft: {
            int f = in_column(false);
            if (f >= 0) return f;
            if (in_table) return kLeave;
            f = next_column(false);
            return f >= 0 ? f : current;
        }
        case kDown: {
            // Down and Up look only at the neighbouring column; when there is none, a table
            // changes band and a plain form keeps the current field.
            int f = next_column(true);
            if (f >= 0) return f;
            return in_table ? kNextBand : current;
        }
        case kUp: {
            int f = next_column(false);
            if (f >= 0) return f;
            return in_table ? kPreviousBand : current;
        }
        default: return kLeave;
    }
}

}  // namespace tarvo::procforms
