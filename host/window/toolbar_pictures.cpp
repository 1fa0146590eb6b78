/*
 * Turns XPM text into ARGB pictures, derives the grey look of a disabled button, and loads every
 * button's picture from a list of folders. read_xpm uses the quoted strings in order: the first
 * gives width, height, colour count and characters per pixel, the next ones form the colour table,
 * and the rest are pixel rows looked up in that table. load_toolbar_pictures tries the folders in
 * order for each picture name. Any malformed piece makes read_xpm return nullopt.
 */
#include "host/window/toolbar_pictures.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

namespace tarvo::window {
namespace {

// The quoted strings of the C array, in order.
std::vector<std::string_view> quoted_strings(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    for (;;) {
        // Comments may hold quotes: they are skipped.
        std::size_t quote = text.find('"', at), comment = text.find("/*", at);
        if (quote == std::string_view::npos) break;
        // A comment that opens before the next quote is skipped whole. An unclosed comment or
        // quote ends the scan with the strings found so far.
        if (comment < quote) {
            std::size_t end = text.find("*/", comment + 2);
            if (end == std::string_view::npos) break;
            at = end + 2;
            continue;
        }
        std::size_t end = text.find('"', quote + 1);
        if (end == std::string_view::npos) break;
        out.push_back(text.substr(quote + 1, end - quote - 1));
        at = end + 1;
    }
    return out;
}

// The entry is read as key/value pairs, and the first "c" pair decides. "None" gives 0 (alpha 0,
// transparent), and "#00ff80" gives 0xFF00FF80, fully opaque.
std::optional<std::uint32_t> colour_of(std::string_view entry) {
    // "<chars> c <colour>": the colour of the `c` key (other keys are ignored).
    std::istringstream in{std::string(entry)};
    std::string key, value;
    while (in >> key >> value) {
        if (key != "c") continue;
        if (value == "None" || value == "none") return 0u;
        if (value.size() != 7 || value[0] != '#') return std::nullopt;
        std::uint32_t rgb = 0;
        for (std::size_t i = 1; i < 7; ++i) {
            char c = value[i];
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return std::nullopt;
            rgb = rgb * 16 + std::uint32_t(digit);
        }
        return 0xFF000000u | rgb;
    }
    return std::nullopt;
}

std::string program_directory() {
    char buf[PATH_MAX];
    // readlink does not add a terminator, so the returned length bounds the string. The result
    // keeps its trailing slash, and a failed read gives an empty string.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, std::size_t(n));
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

std::optional<Picture> read_xpm(std::string_view text) {
    std::vector<std::string_view> s = quoted_strings(text);
    if (s.empty()) return std::nullopt;
    std::istringstream head{std::string(s[0])};
    int width = 0, height = 0, colours = 0, per_pixel = 0;
    if (!(head >> width >> height >> colours >> per_pixel)) return std::nullopt;
    // Pictures are limited to 256 by 256 pixels, with 1 or 2 characters per pixel.
    if (width <= 0 || height <= 0 || width > 256 || height > 256 || colours <= 0 || per_pixel <= 0 || per_pixel > 2)
        return std::nullopt;
    // The text needs the header, one string per colour and one per row. Any strings after those
    // are ignored.
    if (s.size() < std::size_t(1 + colours + height)) return std::nullopt;
    std::unordered_map<std::string, std::uint32_t> table;
    for (int i = 0; i < colours; ++i) {
        std::string_view line = s[std::size_t(1 + i)];
        if (line.size() < std::size_t(per_pixel)) return std::nullopt;
        auto colour = colour_of(line.substr(std::size_t(per_pixel)));
        if (!colour) return std::nullopt;
        // If two colour lines use the same characters, the later line's colour wins.
        table[std::string(line.substr(0, std::size_t(per_pixel)))] = *colour;
    }
    Picture p;
    p.width = width, p.height = height;
    p.argb.reserve(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        std::string_view row = s[std::size_t(1 + colours + y)];
        // Each row must be exactly width × per_pixel characters; a short or long row rejects the
        // whole picture.
        if (row.size() != std::size_t(width * per_pixel)) return std::nullopt;
        for (int x = 0; x < width; ++x) {
            auto it = table.find(std::string(row.substr(std::size_t(x * per_pixel), std::size_t(per_pixel))));
            if (it == table.end()) return std::nullopt;
            p.argb.push_back(it->second);
        }
    }
    return p;
}

Picture disabled_look(const Picture& picture) {
    Picture out = picture;
    // The output starts fully transparent, so only dark pixels and their shadows become visible.
    std::fill(out.argb.begin(), out.argb.end(), 0u);
    auto shown = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < picture.width && y < picture.height &&
               (picture.argb[std::size_t(y * picture.width + x)] >> 24) != 0;
    };
    // Dark pixels of the picture keep its shape in grey; the shadow is white, one pixel down right.
    auto dark = [&](int x, int y) {
        if (!shown(x, y)) return false;
        std::uint32_t c = picture.argb[std::size_t(y * picture.width + x)];
        // Uses the weights 299/587/114 per thousand. For example, 0xFF000080 gives 14 (dark) and
        // 0xFFFFFF00 gives 225 (not dark).
        int luma = (299 * int((c >> 16) & 0xFF) + 587 * int((c >> 8) & 0xFF) + 114 * int(c & 0xFF)) / 1000;
        return luma < 200;
    };
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            std::uint32_t& px = out.argb[std::size_t(y * picture.width + x)];
            // Grey takes precedence, so a dark pixel is never covered by the shadow of its up-left
            // neighbour.
            if (dark(x, y)) px = 0xFF808080u;
            else if (dark(x - 1, y - 1)) px = 0xFFFFFFFFu;
        }
    return out;
}

std::vector<std::string> toolbar_picture_folders() {
    std::string dir = program_directory();
    if (dir.empty()) return {};
    // Both folders are built from the program's own directory, and an unknown directory gives no
    // folders at all.
    return {dir + "toolbar/", dir + "../share/wintarvo/toolbar/"};
}

std::map<std::string, Picture> load_toolbar_pictures(const std::vector<std::string>& folders, bool large) {
    std::map<std::string, Picture> pictures;
    for (const ToolbarButton& b : toolbar_buttons()) {
        const std::string name = picture_name(b, large);
        for (const std::string& folder : folders) {
            std::ifstream in(folder + name + ".xpm", std::ios::binary);
            if (!in) continue;
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (auto p = read_xpm(text)) pictures[name] = std::move(*p);
            // The search stops at the first file that opens, even if it does not parse, so later
            // folders are not tried for that name.
            break;
        }
    }
    return pictures;
}

}  // namespace tarvo::window
