#pragma once
// The configuration file ("init5w" and its screen-size variants) as a plain
// structure: colours, the three fixed-column option lines, the three key
// tables and the three paths. A default-constructed Configuration is what
// applies without a configuration file.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/screen/attribute.h"  // Rgb, kDefaultAttribute
#include "host/startup/runtime_settings.h"

namespace tarvo {

inline constexpr int kAttributeTableSize = 94;   // entries 0-93
inline constexpr int kMaxColourNumbers = 50;     // numbers before `/` or `!`
inline constexpr int kMaxExtendedColours = 80;
inline constexpr int kLineBufferLength = 1024;   // print lines hold at most this minus 3

// One group of the extended colour list: attributes with bit 15 refer to it
// by number (from 1).
struct ExtendedColour {
    Rgb foreground, background;
    int flag = 0;  // the value after `-`, 0 when none
};

// A key table of the configuration: key codes and up to 9 labels. In labels
// `#` is an empty label and `<` `>` `^` `|` are already the arrow glyphs 27,
// 26, 24 and 25.
struct ConfiguredKeyTable {
    std::vector<int> keys;
    std::vector<std::string> labels;
};

struct Configuration {
    // Colours.
    std::array<std::uint16_t, kAttributeTableSize> attributes = default_attributes();
    int colour_count = 0;                 // numbers read into the table
    std::vector<Rgb> palette;             // from a `:::` line, up to 16; empty: none
    std::vector<ExtendedColour> extended_colours;

    // Option line 1.
    char display_letter = 'V';            // one of "HCEVSAT"
    int display_index = 3;
    char screen_kind = ' ';               // 'M' no menu bar nor toolbar, 'C', 'S'
    int graphic_mode = 0;                 // 0 text, 1 (`W`), 3 (`S`)
    int video_mode = 0;                   // 0: not given
    char keyboard = ' ';                  // 'A', 'C', 'S', 'W' or none
    bool yield_while_waiting = false;     // column 9 `+`
    int memory_limit = 0;                 // units of 128 KB, 0: none, else at least 40
    bool start_maximized = false;
    bool start_minimized = false;
    int rows = 25;                        // logical screen
    int columns = 80;
    bool rows_fixed = false;
    bool columns_fixed = false;
    bool key_reader_flag = false;         // column 10 `X`
    int video_number = 0;                 // column 12, kept multiplied by 10000
    std::string option_line1;             // the raw line for the further columns

    // Option line 2: print defaults.
    bool print_li = false;
    int print_style = 21;                 // three-digit style number (BA)
    int lines_per_page = 65;
    bool print_cp = false;
    int characters_per_line = 72;
    int busy_printer_wait = 5000;         // seconds
    int fo_number = 0;

    // Option line 3: runtime settings.
    std::array<std::uint8_t, kRuntimeSettingCount> settings = default_settings();
    bool a_flag = false;                  // column 19 `F`
    int number_digits = 4;                // 4, 6, 8 or 10
    bool f8_w8 = false;                   // column 31 `W`
    std::string ch_digits;                // columns 40-41 when digits
    char lc_variant = 'L';                // column 43
    int lc_digit = -1;                    // column 44
    char m3_variant = 'M';                // column 52
    char ln_variant_l = 'L', ln_variant_n = 'N';  // columns 55, 56
    int year_pivot = 0;                   // columns 58-59, 30-80 when given
    char m4_variant = '4';                // 'K' or 'W' from columns 61, 62
    bool alternative_toolbar = false;     // column 65 `T`
    bool flag_65_5 = false;               // column 65 `5`
    bool flag_u = false;                  // column 1 `U`
    std::vector<std::string> runtime_options;  // the `::` options, as written ("xx" or "xx:value")

    // Key tables: data entry (up to 15), second (up to 10), record editor (up to 12).
    std::array<ConfiguredKeyTable, 3> key_tables;

    // Paths, each ending in `;` (the working directory in `\`). Empty: not given.
    std::string working_directory;
    std::string search_path;
    std::string procedure_search_path;
    // Drives added by "X:=directory" lines after the paths.
    std::vector<std::pair<char, std::string>> drives;

    // Linux keeps no short names beside the long ones: long file names are
    // always used, as on a system where short names are switched off.
    bool long_names_always = true;

    bool read_from_file = false;
    bool too_many_colours = false;        // the rest of the file was not read
    std::vector<int> refused_entries;     // `$n=` entries beyond the attribute table

    static std::array<std::uint16_t, kAttributeTableSize> default_attributes();
    static std::array<std::uint8_t, kRuntimeSettingCount> default_settings();
    int setting(RuntimeSetting s) const { return settings[static_cast<int>(s)]; }
};

// Shows a message box (caption, text; internal code page) during start-up.
using StartupMessage = std::function<void(std::string_view caption, std::string_view text)>;

// Reads a configuration text. `config_directory` (DOS form, trailing `\`)
// replaces an empty working directory. Problems that lose settings are
// reported through `message` ("Chyba" / "Mnoho barev - nad 50!").
Configuration parse_configuration(std::string_view text, std::string_view config_directory,
                                  const StartupMessage& message = {});

// Reads the file at `linux_path`; defaults when it cannot be opened.
Configuration read_configuration_file(const std::string& linux_path, std::string_view config_directory,
                                      const StartupMessage& message = {});

}  // namespace tarvo
