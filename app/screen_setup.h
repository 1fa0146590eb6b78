#pragma once
// What the program entry hands from the start-up to the screen: plain values
// only, so that the start-up and the screen code meet in no translation unit.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvo {

class HostPort;
class Session;
class TextScreen;

struct ScreenSetup {
    int columns = 80, rows = 25;
    int capacity_columns = 0, capacity_rows = 0;
    int bits_per_pixel = 8;
    char display_letter = 'V';  // steers the screen font choice
    bool graphic_mode = false;  // graphic modes take their fonts from the font definition file
    std::vector<std::uint16_t> attributes;             // configuration attribute table, entry 0 first
    std::vector<std::array<std::uint8_t, 3>> palette;  // basic colours from the configuration
    struct Extended {
        std::array<std::uint8_t, 3> foreground, background;
    };
    std::vector<Extended> extended;
    // The font definition file named in the braces argument; empty: "font5w", then "font4w".
    std::string font_definition_file;
};

// Owns a TextScreen where its definition is not seen.
struct TextScreenDeleter {
    void operator()(TextScreen* screen) const;
};
using TextScreenPtr = std::unique_ptr<TextScreen, TextScreenDeleter>;

// Where the screen's bitmap font files come from.
struct ScreenFontFiles {
    int screen_height = 1024;  // pixels of the display: 16 or more per row takes "vga16.fnt"
    // A file on the procedure search path: its Linux path, or empty.
    std::function<std::string(const std::string& name)> find_file;
};

// The TextScreen for a run without a window, with the screen font when one
// can be had; its glyphs are drawn on demand (ScreenOptions::glyphs_on_demand)
// and the font's face is opened for the first glyph drawn.
// Throws std::runtime_error when no screen font can be loaded.
TextScreenPtr make_text_screen(const ScreenSetup& setup, HostPort* host);
// The same with the system's bitmap font when the search path has it, else
// the TrueType stand-in; `notice` gets the one line that says so (may be null).
TextScreenPtr make_text_screen(const ScreenSetup& setup, HostPort* host, const ScreenFontFiles& files,
                               std::string* notice);
// A file (DOS name) in the first directory of a semicolon-separated search
// path that has it, else in the current directory; empty when none does.
std::string find_on_search_path(const std::string& name, const std::string& search_path);
// A screen font file: on the search path (an application's own font wins),
// else the one installed with the program (installed_files.h); empty when
// neither has it.
std::string find_screen_font_file(const std::string& name, const std::string& search_path);
// A screen of the default size without fonts: for the dump of a run that
// ended before its screen was made.
TextScreenPtr make_blank_screen();
// Puts the built-in prompt's rows on the screen.
void connect_console(Session& session, TextScreen& screen);
// The end-of-run dumps; false with a message in `error` on failure.
bool write_screen_dump(const TextScreen& screen, const std::string& path, std::string& error);
bool write_canvas_dump(const TextScreen& screen, const std::string& path, std::string& error);

}  // namespace tarvo
