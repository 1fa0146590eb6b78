#pragma once
// The three-letter key names that procedures, menus and definition files use
// for key codes ("ESC", "AF1", "CCV"), in the order of the system's table.
#include <span>
#include <string_view>

namespace tarvo {

struct KeyName {
    char name[4];  // three characters, a two-character name padded with a space
    int code;
};

// The whole table, 214 names in table order.
std::span<const KeyName> key_name_table();

// The code of a key name; 0 (no key) for a name not in the table. Three
// characters are compared, a two-character name as if padded with a space;
// letters are compared without regard to case. Names reserved for user
// definitions (V01-V30) also give 0.
int key_code_of_name(std::string_view name);

// The first name of a key code in table order (TAB before TB), without the
// padding space; empty for 0 and for codes that have no name.
std::string_view name_of_key_code(int code);

}  // namespace tarvo
