#pragma once
// The text of a condition built by pointing: one condition per field, each
// written as the selection expressions read it in the value-mark mode, joined
// by a blank (AND) or " ||" (OR). A table of the text length before each
// condition lets the last one be removed again. Values typed by the user are
// checked first and quoted so that nothing they contain can change the
// expression: a refused value leaves the text as it was.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {
struct FormatContext;
}

namespace tarvo::forms {

inline constexpr std::size_t kConditionLimit = 200;

// Items of the three menus, in their order (internal code page).
const std::vector<std::string>& relation_menu();       // " Žádná další podmínka", " A současně", " Nebo"
const std::vector<std::string>& text_criteria_menu();  // "Podřetězec bez ohledu na diakritiku", ...
const std::vector<std::string>& criteria_menu();       // "Rovno hodnotě", ... with the operator at the right

enum class JoinChoice { None = 0, And = 1, Or = 2 };  // menu 1, from 0

// Criteria of menu 3, from 0.
enum Criterion : int {
    kEqual = 0, kNotEqual, kLess, kGreater, kLessEqual, kGreaterEqual, kOneOf, kNoneOf, kInterval, kNotInterval
};
// Criteria of menu 2, from 0.
enum TextCriterion : int { kSubstring = 0, kSubstringExact, kTextEqual, kTextEqualExact };

struct ConditionField {
    enum class Kind { Text, Number, Date, Other };
    std::string name;
    Kind kind = Kind::Text;
    int decimals = 0;
    bool is_signed = true;
};

// Whether a criterion of menu 3 takes a list of values, or two (interval).
bool takes_list(int criterion);
bool takes_interval(int criterion);

// One typed value as the expression takes it; `refusal` (internal page) when
// it cannot be taken. Text values get a delimiter they do not contain (`"`,
// `@`, `¬`) after the marks; numbers and dates are read by the typed-input
// rules and written in their plain form.
struct WrittenValue {
    std::string text;
    std::string refusal;
};
WrittenValue write_value(const ConditionField& field, std::string_view typed, std::string_view marks,
                         const FormatContext* dates);

class ConditionText {
public:
    // Adds a condition on `field` with the criterion of its menu (menu 2 for
    // text fields, menu 3 for the others) and the typed values. Returns the
    // refusal (internal page): a value that cannot be taken, or
    // "Příliš dlouhá podmínka!!" when the text would pass 200 characters.
    std::optional<std::string> add(const ConditionField& field, int criterion, const std::vector<std::string>& values,
                                   const FormatContext* dates = nullptr);
    // How the next condition joins the ones before (after menu 1).
    void join_next(JoinChoice join) { join_ = join; }
    // Backspace on the field list: cuts the text back to the length it had
    // before the last condition.
    void remove_last();
    // Starts again from a text (after the compiler refused it).
    const std::string& text() const { return text_; }
    int count() const { return static_cast<int>(starts_.size()); }
    bool empty() const { return text_.empty(); }
    // What the compiler gets: the text, a blank and `;`.
    std::string compiled() const { return text_ + " ;"; }

private:
    std::string text_;
    std::vector<std::size_t> starts_;
    JoinChoice join_ = JoinChoice::And;
};

}  // namespace tarvo::forms
