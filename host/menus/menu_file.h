#pragma once
// Compiled menu files (".xmn"): a 32-bit length, then that many bytes of item
// records. A record:
//    0  hot key, up to 3 characters (zero-padded); a longer one goes on at 44
//    3  length of the hot key
//   28  16-bit flags: bits 11-15 the nesting depth, 0x400 the item last opened
//   31  skip flag (a line that cannot be chosen)
//   32  32-bit offset of the next item of the same branch (0: the last)
//   40  32-bit length of this record (0 in the last record)
//   44  the rest of the hot key, then the text (with "~help"), then the
//       command, each a 16-bit length and its bytes
// Offsets count from the first record. All numbers little-endian. Every
// offset and length is checked against the file before it is used.
//
// The menu source (".mnu", or text a procedure carries up to a line starting
// with `$`): one item a line, two columns of indentation a level, an optional
// hot key in brackets ("[F2]" key names or characters), the item text, `~`
// before its help text, `,` before the command (which may be quoted with `"`
// or the byte 0xAC). Lines starting with ".;" are comments.
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

inline constexpr int kErrorMenuFileMissing = 44;
inline constexpr int kErrorNoSuchSubmenu = 57;
inline constexpr int kErrorBadSubmenuRequest = 100;
inline constexpr int kMenuItemOpen = 0x400;

struct MenuItem {
    std::string hot_key;
    int depth = 0;
    bool open = false;  // the item last opened in its branch
    bool skip = false;
    std::string text;   // shown text, '~' and the help text
    std::string command;
    bool operator==(const MenuItem&) const = default;
};

// The menu source's items. A line that does not read gives TarvoError 100 with the line.
std::vector<MenuItem> parse_menu_source(std::string_view source);
std::string format_menu_file(const std::vector<MenuItem>& items);
// A damaged file, with `name`: TarvoError 44 when its records cannot be
// read, 57 when its levels or branch links do not hold together.
std::vector<MenuItem> parse_menu_file(std::string_view bytes, std::string_view name = {});

// The key code a hot key stands for: a key name, or its single character.
int hot_key_code(std::string_view hot_key);

}  // namespace tarvo
