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

#include "language/format/format_context.h"
#include "language/values/value.h"

namespace tarvo {

// What a substitution item names: `name`, `name.field`, `name[3]`.
struct SubstitutionRef {
    std::string name;
    std::string field;            // empty when the item has no `.field`
    std::optional<int> element;   // `[n]`: an element of an array variable
};

class ReaderEnvironment {
public:
    virtual ~ReaderEnvironment() = default;

    // The value of a variable, nullopt when there is none of that name.
    virtual std::optional<Value> variable(const SubstitutionRef& ref);
    // An arithmetic expression of a substitution item; throws TarvoError when malformed.
    virtual Value evaluate(std::string_view expression);
    // A statement condition of `#if(`, starting at its '('; throws TarvoError when malformed.
    virtual bool condition(std::string_view condition);
    // Binds one macro parameter; false when the name cannot take the value.
    virtual bool assign_string(std::string_view name, std::string_view value);

    // Settings of the value formatter that writes numbers, dates and months
    // (number width, year pivot, code page). The default has every setting off.
    virtual const FormatContext& format_context();

    // The host path of a file named in a procedure (include lines); nullopt when
    // the name cannot be mapped. The default asks the process's path mapper.
    virtual std::optional<std::filesystem::path> resolve_path(std::string_view name);

    // Text of a Windows-page file in the internal code page (the reader hands
    // over the text between escape groups).
    virtual std::string windows_to_internal(std::string_view line);
    // The internal code of a 16-bit character, or -1 when it has none (it is then
    // kept as an escape group). The defaults use the code-page tables.
    virtual int internal_from_unicode(char16_t c);

    // An answer asked for at the keyboard once the keyboard line has none left;
    // nullopt when the user gave up (the answers end).
    virtual std::optional<std::string> ask_answer(std::string_view prompt);
    // Echo of an answer line in trace mode.
    virtual void trace(std::string_view line);
    // Shows a built-in message and sets the error state; must not return
    // (the default throws TarvoError kMessageError with the text as detail).
    [[noreturn]] virtual void fail(std::string_view message);
};

}  // namespace tarvo
