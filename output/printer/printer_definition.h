#pragma once
// A printer definition file ("prn5w", "prn4w" or the configured name): what a
// printer needs, read from a text of number lists, each list ended by ".".
//   header:       code, data area size, line area size, port[:status mask][, soft fonts (type 3)].
//   settings:     optional line starting with '+' or '-'
//   translation:  26 lines of (byte, class) pairs, 10 pairs a line, 6 on the last
//   attributes:   7 + 7 + 4 byte lists (when the header's data size exceeds 37)
//   control:      12 byte lists (type other than 0)
//   sizes:        extra block length, record length, download unit length
//   fonts:        type 4: seven numbers and "face" a line, up to the first line without a quoted face
//   extra block:  one byte list of exactly the extra length
//   records:      every further line, a byte list of exactly the record length
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::printer {

inline constexpr int kErrorDoesNotFit = 141;
inline constexpr int kErrorFormat = 142;
inline constexpr int kErrorMissing = 148;

// Character classes of the translation table.
enum CharacterClass : std::uint8_t {
    kBaseSet = 0,
    kAlternativeSet = 1,
    kComposed = 2,
    kDrawn = 3,
    kFurtherSetFirst = 10,  // 10-13: further sets with their enter/leave sequences
    kFurtherSetLast = 13,
};

struct Translation {
    std::uint8_t byte = 0;
    std::uint8_t cls = 0;
};

// One font of a GDI definition: seven 16-bit values and the face name.
struct FontRecord {
    std::array<std::int32_t, 7> values{};  // [0] record length, [1] height, [2] size, [3] cpi, [4] weight, [5] weight 2, [6] flags
    std::string face;
    int weight() const { return values[4] >= 0 ? values[4] % 10000 : 400; }
    bool italic() const { return values[6] & 0x40; }
    bool underline() const { return values[6] & 0x80; }
};

// The print defaults of a definition's settings line, in the layout of the
// configuration's print-defaults line ("+LI+BA021+RP060+CP072"): 0 where not given.
struct PrintDefaults {
    bool li = false, cp = false;
    int style = 0;             // BA, columns 6-8
    int lines_per_page = 0;    // RP, columns 12-14
    int characters_per_line = 0;  // CP, columns 18-20
    int busy_wait_seconds = 120;  // column 21: '-' waits 1800 s for a busy printer
};
PrintDefaults print_defaults(std::string_view line);

struct PrinterDefinition {
    int type = 0;                 // 0 none, 1 and 2 text, 3 laser, 4 GDI (5 is read as 4)
    bool gdi_variant = false;     // the header said 5
    int print_screen_mode = 0;    // tens digit of the code
    bool spooler = false;         // hundreds digit: through the print queue instead of the port
    int data_size = 0;            // header value + 1700
    int line_size = 0;
    int port = 0;                 // 0-based parallel port
    int status_mask = 255;
    int soft_fonts = 0;           // type 3
    std::string settings_line;    // the optional '+'/'-' line, as written
    PrintDefaults defaults;       // read from it
    std::array<Translation, 256> table{};
    // Attribute tables: entry 0 is always empty; 8, 8 and 5 entries.
    std::array<std::vector<std::string>, 3> attributes;
    std::array<std::string, 13> control;  // 1-12; [0] unused
    int extra_length = 0, record_length = 0, unit_length = 0;
    std::string extra;
    std::vector<std::string> records;
    std::vector<FontRecord> fonts;
    int bytes_used = 0;           // of the data area

    bool text_printer() const { return type >= 1 && type <= 3; }
    bool has_alternative_characters() const;
};

// No definition: every code printed as itself, no sequences.
PrinterDefinition plain_definition();

// Reads a definition; on failure returns the code (141 or 142) and leaves
// `out` untouched. `line_of_error` gets the 1-based line at fault.
int parse_printer_definition(std::string_view text, PrinterDefinition& out, int* line_of_error = nullptr);

// "PRN5W xxx INIT5W xxx VIDEO xx XMS xxxx": "ano" or " ne" for the printer
// definition and the start-up file, the video mode and the memory size.
// `digit` is the 5 or the 4 of the definition file's name.
std::string status_line(char digit, bool printer_ok, bool startup_ok, int video_mode, int memory);

}  // namespace tarvo::printer
