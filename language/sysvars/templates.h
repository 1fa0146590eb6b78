#pragma once
// The fixed-template answers of the `$` statements: each starts from its
// template and overwrites positions with the current facts.
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "language/sysvars/window_metrics.h"

namespace tarvo::sysvars {

inline constexpr std::string_view kFlgTemplate = "+ES-OR-EB+ED+EQ+M6+AR+BP+SS+CZ+F8+SV+EM+CH+LC+AS+M2+M3+LN+30+M4";
inline constexpr std::string_view kVidTemplate = "VMG25+A+R+ED000+RT025+CT080+RG0000+CG0000";
inline constexpr std::string_view kPrnTemplate = "NES+N+0+LI+BA021+RP060+CP072";
inline constexpr std::string_view kMarginsTemplate = "+XXXX+XXXX+XXXX+XXXX";

// The settings behind `$flg`, one per pair of the template.
struct FlagSettings {
    // On/off of the two-letter codes in template order (the digit pair and
    // A are not in this list): ES OR EB ED EQ M6 BP SS CZ F8 SV EM CH LC AS M2 M3 LN M4.
    std::array<bool, 19> on{};
    int number_digits = -1;  // digits of the number format; -1 keeps the template's R
    int year_pivot = 30;     // 0-99
    bool a_on = true;        // sign of the A pair
    bool pivot_on = true;    // sign of the year pivot's pair (the setting without letters)
};
inline constexpr std::array<std::string_view, 19> kFlagCodes = {
    "ES", "OR", "EB", "ED", "EQ", "M6", "BP", "SS", "CZ", "F8", "SV", "EM", "CH", "LC", "AS", "M2", "M3", "LN", "M4"};
// Index of a code in kFlagCodes, -1 when none.
int flag_index(std::string_view code);
// The 63-character settings string.
std::string flg_string(const FlagSettings& s);

// The 41-character screen description.
std::string vid_string(const WindowInfo& screen);

struct PrinterFacts {
    std::string name;                    // current printer, blank when none
    std::array<int, 4> margins{};        // left, top, right, bottom
    int lines_per_page = 60, columns = 72;
    bool ready = false;
};
// "+LLLL+TTTT+RRRR+BBBB" (each clamped to 0-9999).
std::string margins_string(const std::array<int, 4>& m);
// Template, 20-character name, margins.
std::string prn_string(const PrinterFacts& p);

// `$win`: 6 items (left, top, width, height, rows, columns); `$wino`: the 20
// first metrics in table order. Each item written as a sign and four digits.
std::string win_string(const WindowInfo& w);
std::string wino_string(const WindowInfo& w);

// A dotted IPv4 address with each part in three digits ("192.168.001.010");
// the text unchanged when it is no IPv4 address.
std::string padded_ipv4(std::string_view dotted);

// A new random (version 4) identifier: 36-character form with dashes,
// upper-case hexadecimal, and the same 32 digits without dashes.
struct Identifier {
    std::string guid;
    std::string uuid;
};
Identifier new_identifier(std::mt19937_64& random);

}  // namespace tarvo::sysvars
