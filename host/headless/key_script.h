#pragma once
// The key script of the headless host: the keys a batch run or a test types.
// Tokens are separated by white space:
//   CR ESC F1 AF1 ...   three-letter key names (any letter case)
//   PAUSE               the Pause key: it makes no key but sets the runtime's
//                       pause request when the run reads past it
//   #NNN                a raw key code, 1-65535
//   "text"              typed character by character; UTF-8 in the script,
//                       internal code page inside; \" and \\ are the escapes
//   ; ...               a comment to the end of the line (outside text)
#include "host/port/host_port.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// What PAUSE parses to: above every raw code, so no key can be taken for it.
inline constexpr KeyCode kPauseScriptKey = 0x10000;

// A fault in a key script; the message names the line.
class KeyScriptError : public std::runtime_error {
public:
    KeyScriptError(int line, const std::string& message)
        : std::runtime_error("key script line " + std::to_string(line) + ": " + message), line_(line) {}
    int line() const noexcept { return line_; }

private:
    int line_;
};

struct KeyScriptSyntax {
    // Key code of a key name (upper-case), 0 when the name is unknown.
    std::function<KeyCode(std::string_view)> key_of_name;
    // Byte of the internal code page for a Unicode code point, -1 when it has none.
    std::function<int(char32_t)> internal_of_unicode;
};

// Parses script text; `first_line` numbers its first line in messages.
// Throws KeyScriptError on an unknown name, a bad number, an unfinished or
// undecodable text.
std::vector<KeyCode> parse_key_script(std::string_view text, const KeyScriptSyntax& syntax, int first_line = 1);

// The syntax with the system's key-name table and the internal code page.
const KeyScriptSyntax& standard_key_script_syntax();

}  // namespace tarvo
