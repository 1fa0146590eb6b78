#pragma once
// Loading the screen fonts of a run. Text modes use one bitmap font
// ("vga16.fnt" or "ega14.fnt"); graphic modes read the font definition file.
// The system's font files are external: when one is missing the screen font
// is built from the monospace TrueType face at the same cell size and one
// notice says so. A font file that the configuration names explicitly is
// needed: its absence is fatal.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/fonts/font_definitions.h"
#include "host/fonts/glyph_source.h"

namespace tarvo {

// "Neúspěch při instalaci fontů" / "Nenalezen: <file>": the run cannot go on.
class FatalFontError : public std::runtime_error {
public:
    explicit FatalFontError(std::string file)
        : std::runtime_error("Neúspěch při instalaci fontů\nNenalezen: " + file), file_(std::move(file)) {}
    const std::string& file() const { return file_; }
    static constexpr const char* kCaption = "Fatální chyba";

private:
    std::string file_;
};

struct ScreenFontRequest {
    bool graphic_mode = false;
    char display_letter = 'V';  // A or T with explicit rows and columns: automatic choice
    int screen_width = 640, screen_height = 400;
    int rows = 25, columns = 80;
    // Finds a file on the procedure search path: its Linux path, or empty.
    std::function<std::string(const std::string& name)> find_file;
    // The definition file named at start; empty: "font5w", then "font4w".
    std::string definition_file;
};

struct LoadedFont {
    int number = 0;
    std::shared_ptr<GlyphSource> glyphs;
    int flags = 0;
};

struct ScreenFonts {
    std::vector<LoadedFont> fonts;     // font 0 first
    bool graphic_mode = false;         // false when the graphic mode fell back to the text mode
    std::string notice;                // for the message line, once; empty when none
    std::vector<std::string> errors;   // definition lines that were rejected (reported by number)
    std::vector<std::string> missing_faces;  // "Font neexistuje" names
};

// Throws FatalFontError when an explicitly named definition file is missing.
ScreenFonts load_screen_fonts(const ScreenFontRequest& request);

}  // namespace tarvo
