// Builds a text-mode screen font file ("vga16.fnt", "ega14.fnt") from a PSF
// console font: 256 glyphs in the order of the internal code page, each
// `height` rows of one byte, most significant bit leftmost, no header.
//
//   make_screen_font SOURCE.psf[.gz] HEIGHT OUTPUT
//
// Letters and signs come from the console font through their Unicode code
// points; the line and block characters (0x80-0xBF) are drawn to the cell so
// that frames join from cell to cell; the Czech letter "ch", which has no
// code point, is "c" and "h" pressed into one cell. Bytes with no character
// stay blank, except 1-31, which show the symbols a text screen has always
// shown there when the console font has them.
#include "host/fonts/line_glyphs.h"
#include "platform/codepages/code_page.h"
#include "platform/codepages/line_characters.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct ConsoleFont {
    int width = 8, height = 0;
    std::vector<std::vector<uint8_t>> glyphs;  // height rows of ceil(width/8) bytes
    std::map<char32_t, int> by_code_point;
};

std::string read_compressed(const char* path) {
    gzFile f = gzopen(path, "rb");  // reads plain files too
    if (!f) return {};
    std::string bytes;
    char buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) bytes.append(buf, std::size_t(n));
    gzclose(f);
    return bytes;
}

uint32_t le32(const std::string& b, std::size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// PSF version 1 (8 pixels wide, UCS-2 table) or version 2 (UTF-8 table).
bool parse_psf(const std::string& b, ConsoleFont& font) {
    std::size_t count = 0, glyph_bytes = 0, at = 0;
    bool table = false, v2 = false;
    if (b.size() >= 4 && uint8_t(b[0]) == 0x36 && uint8_t(b[1]) == 0x04) {
        count = (uint8_t(b[2]) & 0x01) ? 512 : 256;
        table = uint8_t(b[2]) & 0x06;
        font.height = uint8_t(b[3]);
        glyph_bytes = std::size_t(font.height);
        at = 4;
    } else if (b.size() >= 32 && le32(b, 0) == 0x864ab572u) {
        v2 = true;
        at = le32(b, 8);
        table = le32(b, 12) & 1;
        count = le32(b, 16);
        glyph_bytes = le32(b, 20);
        font.height = int(le32(b, 24));
        font.width = int(le32(b, 28));
    } else {
        return false;
    }
    if (font.width != 8 || b.size() < at + count * glyph_bytes) return false;
    for (std::size_t g = 0; g < count; ++g)
        font.glyphs.emplace_back(b.begin() + std::ptrdiff_t(at + g * glyph_bytes),
                                 b.begin() + std::ptrdiff_t(at + (g + 1) * glyph_bytes));
    at += count * glyph_bytes;
    if (!table) {
        for (std::size_t g = 0; g < count && g < 128; ++g) font.by_code_point.emplace(char32_t(g), int(g));
        return true;
    }
    for (std::size_t g = 0; g < count && at < b.size(); ++g) {
        bool sequence = false;  // sequences of combining characters are skipped
        if (!v2) {
            for (; at + 1 < b.size(); at += 2) {
                unsigned u = uint8_t(b[at]) | unsigned(uint8_t(b[at + 1])) << 8;
                if (u == 0xFFFF) { at += 2; break; }
                if (u == 0xFFFE) sequence = true;
                else if (!sequence) font.by_code_point.emplace(char32_t(u), int(g));
            }
        } else {
            while (at < b.size()) {
                unsigned char c = uint8_t(b[at]);
                if (c == 0xFF) { ++at; break; }
                if (c == 0xFE) { sequence = true; ++at; continue; }
                int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
                char32_t u = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
                for (int i = 1; i <= extra && at + std::size_t(i) < b.size(); ++i) u = u << 6 | (uint8_t(b[at + i]) & 0x3F);
                at += std::size_t(extra) + 1;
                if (!sequence) font.by_code_point.emplace(u, int(g));
            }
        }
    }
    return true;
}

// The symbols of bytes 1-31 on a text screen.
constexpr char32_t kControlSymbols[32] = {
    0,      0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

const std::vector<uint8_t>* glyph_of(const ConsoleFont& font, char32_t u) {
    auto it = font.by_code_point.find(u);
    return it == font.by_code_point.end() ? nullptr : &font.glyphs[std::size_t(it->second)];
}

// Two glyphs side by side, each pressed to half the width (a column is inked
// when either of its pair was).
std::vector<uint8_t> pressed_pair(const std::vector<uint8_t>& left, const std::vector<uint8_t>& right, int height) {
    auto half = [](uint8_t row) {
        uint8_t out = 0;
        for (int i = 0; i < 4; ++i)
            if (row & (0xC0 >> (2 * i))) out |= uint8_t(0x08 >> i);
        return out;
    };
    std::vector<uint8_t> out(std::size_t(height), 0);
    for (int y = 0; y < height; ++y) out[std::size_t(y)] = uint8_t(half(left[std::size_t(y)]) << 4 | half(right[std::size_t(y)]));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_screen_font SOURCE.psf[.gz] HEIGHT OUTPUT\n");
        return 2;
    }
    const int height = std::atoi(argv[2]);
    ConsoleFont font;
    if (!parse_psf(read_compressed(argv[1]), font)) {
        std::fprintf(stderr, "make_screen_font: %s is not an 8 pixels wide PSF font\n", argv[1]);
        return 1;
    }
    if (font.height != height) {
        std::fprintf(stderr, "make_screen_font: %s is %d pixels high, not %d\n", argv[1], font.height, height);
        return 1;
    }
    tarvo::build_tables(tarvo::kPageKoi8Cs);
    std::string out(std::size_t(height) * 256, '\0');
    std::vector<uint8_t> mask(std::size_t(8 * height));
    for (int byte = 1; byte < 256; ++byte) {
        char* cell = out.data() + std::size_t(byte) * std::size_t(height);
        if (const tarvo::LineCharacter* line = tarvo::line_character(byte)) {
            tarvo::draw_line_glyph(*line, 8, height, mask.data());
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < 8; ++x)
                    if (mask[std::size_t(y * 8 + x)]) cell[y] = char(uint8_t(cell[y]) | (0x80 >> x));
            continue;
        }
        if (byte == 0xC7 || byte == 0xE7) {  // "ch" / "CH"
            const auto* c = glyph_of(font, byte == 0xC7 ? U'c' : U'C');
            const auto* h = glyph_of(font, byte == 0xC7 ? U'h' : U'H');
            if (c && h) {
                auto pair = pressed_pair(*c, *h, height);
                for (int y = 0; y < height; ++y) cell[y] = char(pair[std::size_t(y)]);
            }
            continue;
        }
        char32_t u = byte < 32 ? kControlSymbols[byte] : tarvo::to_unicode(byte, tarvo::kPageKoi8Cs);
        if (const auto* g = u ? glyph_of(font, u) : nullptr)
            for (int y = 0; y < height; ++y) cell[y] = char((*g)[std::size_t(y)]);
    }
    std::string temporary = std::string(argv[3]) + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(out.data(), std::streamsize(out.size()));
        if (!file) {
            std::fprintf(stderr, "make_screen_font: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[3]) != 0) {
        std::fprintf(stderr, "make_screen_font: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
