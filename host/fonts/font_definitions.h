#pragma once
// The font definition file of the graphic modes ("font5w", else "font4w"):
// one font per line, numbers 0-90.
//   5=8                         alias: font 5 is font 8
//   12 "vga16.fnt" 16x8 s       bitmap font: height x width [x second height], flags
//   20 t "Courier New" 16/8/1   TrueType font: height / width / spacing, flags
// Flag letters: s 0x08 (double width), v or i 0x10 (double height), t 0x20,
// p 0x40, x 0x04, n none, e an option of the TrueType rendering. TrueType
// fonts also carry 0x80.
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

inline constexpr int kLastFontNumber = 90;

enum FontFlags : int {
    kFontFlagX = 0x04,
    kFontDoubleWidth = 0x08,
    kFontDoubleHeight = 0x10,
    kFontFlagT = 0x20,
    kFontFlagP = 0x40,
    kFontTrueType = 0x80,
};

struct FontDefinition {
    enum class Kind { alias, bitmap, truetype };
    int number = 0;
    Kind kind = Kind::bitmap;
    int alias_of = -1;
    std::string file;  // bitmap font file, or the TrueType face name
    int height = 0, width = 0, second_height = 0, spacing = 0;
    int flags = 0;
    bool rendering_option = false;  // flag letter e
};

struct FontDefinitionError {
    int line = 0;
    std::string text;    // the line as written
    std::string reason;
};

struct FontDefinitionFile {
    std::vector<FontDefinition> fonts;
    std::vector<FontDefinitionError> errors;
    // A font by number after following aliases; null when not defined.
    const FontDefinition* resolve(int number) const;
};

// Parses the file. TrueType lines are accepted only in graphic modes.
FontDefinitionFile parse_font_definitions(std::string_view text, bool graphic_mode = true);

}  // namespace tarvo
