/*
 * Works out how many colours the terminal shows: an environment override first, then the `colors`
 * number read directly from the compiled terminfo entry for TERM, then a guess from the terminal
 * name. find_entry locates the entry file and read_file loads it whole. terminfo_colours walks the
 * binary header to the numbers section, and detect_colour_depth maps the count onto one of three
 * ColourDepth values.
 */
#include "host/terminal/colour_depth.h"

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <fstream>
#include <sstream>
#include <string_view>

namespace tarvo::terminal {

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable file gives an empty string, which callers treat the same as an empty one.
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The compiled entry of terminal `name` from the places terminfo looks in.
std::string find_entry(const std::string& name) {
    // A name containing '/' is refused, so TERM cannot point at a path outside the searched
    // directories.
    if (name.empty() || name.find('/') != std::string::npos) return {};
    std::vector<std::string> dirs;
    if (const char* t = std::getenv("TERMINFO"); t && *t) dirs.emplace_back(t);
    if (const char* home = std::getenv("HOME"); home && *home) dirs.push_back(std::string(home) + "/.terminfo");
    for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"}) dirs.emplace_back(d);
    char hex[3];
    // Entries are filed either under their first letter or under its two hex digits ("x" or "78"),
    // so both subdirectories are tried.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
    for (const auto& dir : dirs)
        for (const std::string& sub : {std::string(1, name[0]), std::string(hex)})
            if (std::string bytes = read_file(dir + "/" + sub + "/" + name); !bytes.empty()) return bytes;
    return {};
}

}  // namespace

int terminfo_colours(const std::string& entry) {
    // Reads a little-endian 16-bit value, or -1 past the end, so a truncated header fails the
    // checks below.
    auto u16 = [&](std::size_t at) {
        return at + 1 < entry.size()
                   ? int(static_cast<unsigned char>(entry[at]) | static_cast<unsigned char>(entry[at + 1]) << 8)
                   : -1;
    };
    const int magic = u16(0);
    if (magic != 0432 && magic != 01036) return -1;
    // The 01036 magic marks the extended format, whose numbers are 4 bytes; the legacy 0432 uses
    // 2.
    const std::size_t number_size = magic == 01036 ? 4 : 2;
    const int names = u16(2), bools = u16(4), numbers = u16(6);
    if (names < 0 || bools < 0 || numbers < 0) return -1;
    // The 12-byte header is followed by the names and the booleans, and the numbers section starts
    // on an even offset.
    std::size_t at = 12 + std::size_t(names) + std::size_t(bools);
    if (at % 2) ++at;
    constexpr int kColoursIndex = 13;
    if (numbers <= kColoursIndex) return -1;
    at += kColoursIndex * number_size;
    if (at + number_size > entry.size()) return -1;
    long value = 0;
    for (std::size_t i = 0; i < number_size; ++i) value |= long(static_cast<unsigned char>(entry[at + i])) << (8 * i);
    // In the 16-bit form, values from 0x8000 up are negative (absent or cancelled), so they count
    // as no answer.
    if (number_size == 2 && value >= 0x8000) return -1;  // absent or cancelled
    if (number_size == 4 && value >= 0x80000000L) return -1;
    return int(value);
}

ColourDepth detect_colour_depth() {
    if (const char* ct = std::getenv("COLORTERM")) {
        std::string_view v(ct);
        if (v == "truecolor" || v == "24bit") return ColourDepth::direct;
    }
    const char* term = std::getenv("TERM");
    std::string name = term ? term : "";
    int colours = terminfo_colours(find_entry(name));
    // Without a usable entry a name like "xterm-256color" still gives 256; anything else gives 8.
    if (colours < 0) colours = name.find("256color") != std::string::npos ? 256 : 8;
    // 0x1000000 is 16,777,216 colours, the count that means direct colour.
    if (colours >= 0x1000000) return ColourDepth::direct;
    if (colours >= 256) return ColourDepth::indexed256;
    return ColourDepth::basic16;
}

}  // namespace tarvo::terminal
