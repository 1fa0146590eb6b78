/*
 * Builds the text of a selection condition from menu choices and typed values. The menu texts and
 * refusal messages are UTF-8 literals converted to internal text. write_value turns one typed
 * value into its written form for the field's kind, or returns a refusal message with empty text.
 * ConditionText::add writes the field name, the criterion's marks or operator and the values, then
 * appends them with a joiner. It records where each condition starts so remove_last can take the
 * newest one back off.
 */
#include "relations/forms/condition_text.h"

#include "language/expr/literal.h"
#include "language/format/typed_input.h"
#include "language/values/day_code.h"
#include "platform/codepages/code_page.h"

namespace tarvo::forms {
namespace {

// Each literal goes through from_utf8, so the menus hold internal text and not UTF-8.
std::vector<std::string> internal(std::initializer_list<const char*> utf8) {
    std::vector<std::string> out;
    for (const char* s : utf8) out.push_back(from_utf8(s));
    return out;
}

// What each item of menu 3 writes after the field name, before the values.
constexpr const char* kWritten[] = {"  ", "- ", "<<", ">>", "<=", ">=", " ", " - ", " ", " - "};

std::string refusal(const char* utf8) { return from_utf8(utf8); }

}  // namespace

// The function-local static is built on the first call only, so the reference it returns stays
// valid.
const std::vector<std::string>& relation_menu() {
    static const std::vector<std::string> items = internal({" Žádná další podmínka", " A současně", " Nebo"});
    return items;
}

const std::vector<std::string>& text_criteria_menu() {
    static const std::vector<std::string> items =
        internal({"Podřetězec bez ohledu na diakritiku", "Podřetězec s ohledem na diakritiku",
                  "Rovnost bez ohledu na diakritiku", "Rovnost s ohledem na diakritiku"});
    return items;
}

const std::vector<std::string>& criteria_menu() {
    static const std::vector<std::string> items =
        internal({"Rovno hodnotě", "Nerovno hodnotě", "Menší než hodnota          <<",
                  "Větší než hodnota          >>", "Menší nebo rovno hodnotě   <=", "Větší nebo rovno hodnotě   >=",
                  "Jedna z hodnot seznamu", "Žádná z hodnot seznamu", "Interval hodnot", "Není v intervalu hodnot"});
    return items;
}

bool takes_list(int criterion) { return criterion == kOneOf || criterion == kNoneOf; }
bool takes_interval(int criterion) { return criterion == kInterval || criterion == kNotInterval; }

WrittenValue write_value(const ConditionField& field, std::string_view typed, std::string_view marks,
                         const FormatContext* dates) {
    switch (field.kind) {
    case ConditionField::Kind::Text: {
        // A leading `-` or `+` would be read as a mark, and marks cannot be
        // told from the value.
        if (!typed.empty() && (typed.front() == '-' || typed.front() == '+'))
            return {{}, refusal("Hodnota nesmí začínat znaménkem - nebo +!")};
        // The delimiter is the first of '"', '@' and kNotSign that does not occur in the value.
        // The marks come right after the opening delimiter, so typed a"b with marks + gives
        // @+a"b@.
        for (unsigned char q : {static_cast<unsigned char>('"'), static_cast<unsigned char>('@'), expr::kNotSign}) {
            if (typed.find(static_cast<char>(q)) != std::string_view::npos) continue;
            std::string out(1, static_cast<char>(q));
            out += marks;
            out += typed;
            out += static_cast<char>(q);
            return {out, {}};
        }
        return {{}, refusal("Hodnota obsahuje všechny oddělovače textu (\" @ ¬)!")};
    }
    case ConditionField::Kind::Number: {
        NumberTarget target;
        target.width = 18;
        target.decimals = field.decimals;
        target.is_signed = field.is_signed;
        NumberInput n = read_number(typed, target);
        if (n.status == InputStatus::refused) return {{}, n.message};
        if (n.status == InputStatus::empty) return {{}, refusal("Chybí hodnota!")};
        // The plain form: no trailing zeros of the decimals.
        std::string t = n.number.to_string();
        // Trailing zeros are cut only when a point is present, so 100 keeps its zeros, 12.500
        // becomes 12.5 and 3.00 becomes 3.
        if (t.find('.') != std::string::npos) {
            while (t.back() == '0') t.pop_back();
            if (t.back() == '.') t.pop_back();
        }
        return {t, {}};
    }
    case ConditionField::Kind::Date: {
        if (!dates) return {{}, refusal("Hodnotu nelze zapsat do podmínky!")};
        DateInput d = read_date(typed, DateKind::day, *dates);
        if (d.status == InputStatus::refused) return {{}, d.message};
        if (d.status == InputStatus::empty) return {{}, refusal("Chybí hodnota!")};
        CalendarDate c = day_code_date(static_cast<std::int32_t>(d.code));
        // The date is written day.month.year with no zero padding, using the calendar date decoded
        // from the day code.
        return {std::to_string(c.day) + "." + std::to_string(c.month) + "." + std::to_string(c.year), {}};
    }
    case ConditionField::Kind::Other: break;
    }
    return {{}, refusal("Hodnotu nelze zapsat do podmínky!")};
}

std::optional<std::string> ConditionText::add(const ConditionField& field, int criterion,
                                              const std::vector<std::string>& values, const FormatContext* dates) {
    if (values.empty()) return refusal("Chybí hodnota!");
    std::string cond = field.name;
    if (field.kind == ConditionField::Kind::Text) {
        // Marks right after the opening quote: `+` diacritics count, `-` equality.
        static constexpr const char* kMarks[] = {"", "+", "-", "+-"};
        // An out-of-range criterion becomes kSubstring. The criterion indexes kMarks, so 3 writes
        // +-, and only the first value is used.
        if (criterion < 0 || criterion > 3) criterion = kSubstring;
        WrittenValue v = write_value(field, values.front(), kMarks[criterion], dates);
        if (!v.refusal.empty()) return v.refusal;
        cond += ' ';
        cond += v.text;
    } else {
        // Any other criterion falls back to kEqual and indexes kWritten, whose ten entries follow
        // the order of criteria_menu.
        if (criterion < 0 || criterion > kNotInterval) criterion = kEqual;
        cond += kWritten[criterion];
        // A list takes every value and joins them with ',', an interval takes exactly two joined
        // by '/', and the rest take one. Values past n are ignored, so one-of with 1, 2 and 3
        // writes 1,2,3.
        const std::size_t n = takes_list(criterion) ? values.size() : takes_interval(criterion) ? 2 : 1;
        if (values.size() < n) return refusal("Chybí hodnota!");
        for (std::size_t i = 0; i < n; ++i) {
            WrittenValue v = write_value(field, values[i], {}, dates);
            if (!v.refusal.empty()) return v.refusal;
            if (i) cond += takes_interval(criterion) ? '/' : ',';
            cond += v.text;
        }
    }
    std::string joined;
    // The first condition gets no joiner; each later one gets " || " when join_ is Or and a space
    // otherwise.
    if (!text_.empty()) joined = join_ == JoinChoice::Or ? " || " : " ";
    // The limit is checked before text_ or starts_ change, so a refused condition leaves the text
    // as it was.
    if (text_.size() + joined.size() + cond.size() > kConditionLimit) return refusal("Příliš dlouhá podmínka!!");
    // The recorded start is the text length before the joiner, so remove_last cuts the joiner
    // along with the condition.
    starts_.push_back(text_.size());
    text_ += joined;
    text_ += cond;
    // join_ goes back to And, so an Or choice covers only the next condition added.
    join_ = JoinChoice::And;
    return std::nullopt;
}

void ConditionText::remove_last() {
    // With no condition added, nothing is removed and join_ keeps its value.
    if (starts_.empty()) return;
    text_.resize(starts_.back());
    starts_.pop_back();
    join_ = JoinChoice::And;
}

}  // namespace tarvo::forms
