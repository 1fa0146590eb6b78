#pragma once
// Text macros of the editor, from the file "edinew.scr": each macro is a
// header line "NAME_LINES,BODY_LINES,A,B" followed by the lines of its name
// and of its body (a negative body count gives the same count and sets the
// macro's flag; 0 ends the list). F11 puts the body of the macro whose name
// stands just before the cursor in place of that name.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::editor {

struct TextMacro {
    std::string name;  // lines joined by "\n"
    std::string body;  // lines joined by "\n"
    bool flag = false;
    int first = 0, second = 0;  // the header's two further numbers, kept as read
};

struct MacroFile {
    std::vector<TextMacro> macros;
    bool damaged = false;  // the file ended inside a macro's name: no macros (message 123)
};

// Parses the file's text (CR LF or LF line ends).
MacroFile parse_macros(std::string_view text);

// The macro with the longest name that the text before the cursor ends with.
const TextMacro* macro_before(const std::vector<TextMacro>& macros, std::string_view before_cursor);

inline constexpr const char* kMacroFileName = "edinew.scr";
inline constexpr int kMessageDamagedMacros = 123;

}  // namespace tarvo::editor
