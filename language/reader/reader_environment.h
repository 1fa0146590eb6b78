#pragma once
// What the line reader needs from the rest of the runtime: variable values and
// the expression evaluator for substitution and `#if(`, number and date text,
// the path mapper for include files, code-page conversion of Windows-page and
// 16-bit files, the keyboard for answers and the trace window. The interpreter
// implements it; every function has a plain default so that a compiler or a
// test can use the reader with only the parts it needs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "language/values/number.h"

namespace tarvo {

// What a substitution item names: `name`, `name.field`, `name[3]`.
struct SubstitutionRef {
    std::string name;
    std::string field;            // empty when the item has no `.field`
    std::optional<int> element;   // `[n]`: an element of an array variable
};

enum class SubstitutionKind { flag, string, number, date, month };

// The value of a substitution item before it is turned into text.
struct SubstitutionValue {
    SubstitutionKind kind = SubstitutionKind::string;
    char flag = 'n';      // flag: 'y' or 'n'
    std::string text;     // string: internal code page, may hold escape groups
    Number number;        // number; date and month: the day or month code

    static SubstitutionValue of_flag(bool v) { SubstitutionValue s; s.kind = SubstitutionKind::flag; s.flag = v ? 'y' : 'n'; return s; }
    static SubstitutionValue of_string(std::string t) { SubstitutionValue s; s.text = std::move(t); return s; }
    static SubstitutionValue of_number(Number n) { SubstitutionValue s; s.kind = SubstitutionKind::number; s.number = n; return s; }
    static SubstitutionValue of_date(std::int32_t day_code) { SubstitutionValue s; s.kind = SubstitutionKind::date; s.number = Number::integer(day_code); return s; }
    static SubstitutionValue of_month(std::int32_t month_code) { SubstitutionValue s; s.kind = SubstitutionKind::month; s.number = Number::integer(month_code); return s; }
};

// Output options of one item: the `{w,p,...}` prefix and the `%` letters.
struct SubstitutionFormat {
    enum Option : unsigned { c = 1, r = 2, x = 4, h = 8, z = 16 };
    int width = -1;               // -1: no width given
    std::vector<int> positions;   // the numbers after the width in `{w,p,...}`
    char letter = 0;              // d t o l n u k, or 0
    bool extra_option = false;    // `kn`
    char option_char = 0;         // the character after `kx` / `nx`
    unsigned options = 0;         // Option bits for c r x h z
};

class ReaderEnvironment {
public:
    virtual ~ReaderEnvironment() = default;

    // The value of a variable, nullopt when there is none of that name.
    virtual std::optional<SubstitutionValue> variable(const SubstitutionRef& ref);
    // An arithmetic expression of a substitution item; throws TarvoError when malformed.
    virtual SubstitutionValue evaluate(std::string_view expression);
    // A statement condition of `#if(`, starting at its '('; throws TarvoError when malformed.
    virtual bool condition(std::string_view condition);
    // Binds one macro parameter; false when the name cannot take the value.
    virtual bool assign_string(std::string_view name, std::string_view value);

    // Text of a number, date or month value. The default writes the plain display
    // form (right-aligned in the width), dates as DD.MM.YYYY and months as MM.YYYY.
    virtual std::string format_value(const SubstitutionValue& value, const SubstitutionFormat& format);

    // The host path of a file named in a procedure (include lines); nullopt when
    // the name cannot be mapped. The default takes the name as it stands.
    virtual std::optional<std::filesystem::path> resolve_path(std::string_view name);

    // Text of a Windows-page file in the internal code page (the reader hands
    // over the text between escape groups).
    virtual std::string windows_to_internal(std::string_view line);
    // The internal code of a 16-bit character, or -1 when it has none (it is then
    // kept as an escape group).
    virtual int internal_from_unicode(char16_t c);

    // An answer asked for at the keyboard once the keyboard line has none left;
    // nullopt when the user gave up (the answers end).
    virtual std::optional<std::string> ask_answer(std::string_view prompt);
    // Echo of an answer line in trace mode.
    virtual void trace(std::string_view line);
    // Shows a built-in message and sets the error state; must not return
    // (the default throws TarvoError with number 0 and the text as detail).
    [[noreturn]] virtual void fail(std::string_view message);
};

}  // namespace tarvo
