/*
 * Builds and caches one-bit glyph masks for a character-cell screen from a monospace TrueType
 * face. open finds a face file, first at a fixed path and then through fontconfig, and open_file
 * picks the largest pixel size whose ascent plus descent fits the cell height and whose 'M'
 * advance fits any requested width. glyph maps a code to a code point through the internal code
 * page, draws line characters as pixels, and renders everything else through FreeType. Each mask
 * stays in cache_ until the object is destroyed, and bytes below 256 also get a per-page pointer
 * table so that a repeat costs one array read.
 */
#include "host/fonts/truetype_glyphs.h"

#include <unistd.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/codepages/code_page.h"
#include "platform/codepages/line_characters.h"
#include "host/fonts/line_glyphs.h"

namespace tarvo {

// Owns the FreeType library and face; the destructor frees the face before the library it came
// from and skips either one that was never set, so an open_file that throws halfway leaves nothing
// behind.
struct TrueTypeGlyphs::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

namespace {

// Returns the file of fontconfig's best monospace match for a family name, or empty when there is
// no configuration or no match; with exact, a match whose family is not spelled exactly as asked
// (case included) also gives empty, since the match may be another family altogether.
std::string match_family(const char* family, bool exact) {
    // a configuration of our own, destroyed after the look-up: the library's
    // global one would live (and show as a leak) until the process ends
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    std::string path;
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    // The substitution steps must run before FcFontMatch: configuration rules first, then the
    // defaults for anything still unset.
    FcPatternAddInteger(pat, FC_SPACING, FC_MONO);
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    if (FcPattern* match = FcFontMatch(config, pat, &result)) {
        FcChar8* file = nullptr;
        FcChar8* got = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetString(match, FC_FAMILY, 0, &got) == FcResultMatch) {
            if (!exact || std::string(reinterpret_cast<char*>(got)) == family)
                path = reinterpret_cast<char*>(file);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    FcConfigDestroy(config);
    return path;
}

}  // namespace

std::string TrueTypeGlyphs::find_face() {
    // Looked up once per process. The preferred face's usual file is tried
    // before fontconfig: reading its whole configuration costs more than all
    // the rest of a headless start.
    static const std::string face = [] {
        const char* usual = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
        if (::access(usual, R_OK) == 0) return std::string(usual);
        // Named families count only on an exact match, so a substitute offered for DejaVu cannot
        // shadow Liberation; only the generic query takes whatever fontconfig gives.
        for (const char* family : {"DejaVu Sans Mono", "Liberation Mono"})
            if (std::string p = match_family(family, true); !p.empty()) return p;
        return match_family("monospace", false);
    }();
    return face;
}

// A width of 0 makes open_file take the face's advance as the cell width.
std::unique_ptr<TrueTypeGlyphs> TrueTypeGlyphs::open(int cell_height) { return open(0, cell_height); }

std::unique_ptr<TrueTypeGlyphs> TrueTypeGlyphs::open(int cell_width, int cell_height) {
    if (cell_height < 4) throw std::invalid_argument("cell height below 4 pixels");
    std::string path = find_face();
    if (path.empty()) throw std::runtime_error("no monospace TrueType face found");
    return open_file(path, cell_width, cell_height);
}

std::unique_ptr<TrueTypeGlyphs> TrueTypeGlyphs::open_file(const std::string& path, int cell_width, int cell_height) {
    if (cell_height < 4) throw std::invalid_argument("cell height below 4 pixels");
    auto face = std::make_unique<Face>();
    if (FT_Init_FreeType(&face->library) || FT_New_Face(face->library, path.c_str(), 0, &face->face))
        throw std::runtime_error("cannot open face " + path);
    FT_Face f = face->face;
    // the largest pixel size whose line height fits the cell (and advance fits the width)
    int size = cell_height;
    int ascent = 0, advance = 0;
    // Counts down from the cell height; when no size down to 4 fits, the loop ends with the face
    // still set to 4 pixels, and render clips whatever overflows the cell.
    for (; size > 3; --size) {
        FT_Set_Pixel_Sizes(f, 0, FT_UInt(size));
        // Metrics are 26.6 fixed point, so the shift turns them into whole pixels; the descender
        // is negative and is negated before the shift.
        ascent = int(f->size->metrics.ascender >> 6);
        int descent = int(-f->size->metrics.descender >> 6);
        // Unhinted: the advance is the same (the interpreter leaves advances
        // alone), and the face's hinting programs run once, for the size
        // chosen, instead of for every size tried.
        FT_Load_Char(f, 'M', FT_LOAD_NO_HINTING);
        // Adding 32 rounds to the nearest pixel: an advance of 7.5 pixels is 480 units, and (480 +
        // 32) >> 6 gives 8.
        advance = int((f->glyph->advance.x + 32) >> 6);
        if (ascent + descent <= cell_height && (cell_width <= 0 || advance <= cell_width)) break;
    }
    int width = cell_width > 0 ? cell_width : std::max(advance, 1);
    int descent = int(-f->size->metrics.descender >> 6);
    // Centres the line in the spare rows, with an odd spare row going below: cell 18, ascent 12,
    // descent 3 gives baseline 12 + 3 / 2 = 13.
    int baseline = ascent + (cell_height - ascent - descent) / 2;
    return std::unique_ptr<TrueTypeGlyphs>(new TrueTypeGlyphs(std::move(face), width, cell_height, baseline));
}

TrueTypeGlyphs::TrueTypeGlyphs(std::unique_ptr<Face> face, int width, int height, int baseline)
    : face_(std::move(face)), width_(width), height_(height), baseline_(baseline) {}

TrueTypeGlyphs::~TrueTypeGlyphs() = default;

// ORs one code point's bitmap into a width_ by height_ mask without clearing it; a glyph that
// fails to load leaves the mask as it was.
void TrueTypeGlyphs::render(char32_t cp, uint8_t* mask) const {
    FT_Face f = face_->face;
    if (FT_Load_Char(f, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) return;
    const FT_Bitmap& bm = f->glyph->bitmap;
    int advance = int((f->glyph->advance.x + 32) >> 6);
    // Centres the glyph's advance in the cell and then applies its left bearing: a cell 10 wide
    // with an advance of 8 shifts the glyph by 1.
    int left = (width_ - advance) / 2 + f->glyph->bitmap_left;
    int top = baseline_ - f->glyph->bitmap_top;
    for (unsigned y = 0; y < bm.rows; ++y) {
        int ty = top + int(y);
        // Rows and columns falling outside the cell are clipped one pixel at a time, so oversized
        // glyphs are cut rather than written out of bounds.
        if (ty < 0 || ty >= height_) continue;
        const unsigned char* src = bm.buffer + ptrdiff_t(y) * bm.pitch;
        for (unsigned x = 0; x < bm.width; ++x) {
            int tx = left + int(x);
            if (tx < 0 || tx >= width_) continue;
            // A mono bitmap packs eight pixels per byte, most significant bit first; any other
            // mode holds grey levels, and those at 128 or above count as on.
            bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (src[x / 8] >> (7 - x % 8)) & 1 : src[x] >= 128;
            if (on) mask[ty * width_ + tx] = 1;
        }
    }
}

// Codes below 256 are bytes of the current internal page, and larger codes are used as code points
// directly. The returned pointer stays valid while the object lives, because nothing is erased
// from cache_ and its elements keep their place when it grows.
const uint8_t* TrueTypeGlyphs::glyph(uint16_t code) {
    // the same byte is another character after the internal page changes
    const int page = internal_page();
    if (code < 256) {
        // A page change drops only the byte pointer table; cache_ keeps the masks of every page,
        // so switching back refills the table from the cache.
        if (byte_page_ != page) {
            byte_page_ = page;
            byte_glyphs_.fill(nullptr);
        }
        if (const uint8_t* g = byte_glyphs_[code]) return g;
    }
    // Byte keys carry page + 1 above bit 16: byte 0x41 on page 2 gives 0x30041. For a page of 0 or
    // more they always reach 0x10000, above every 16-bit code point key.
    const uint32_t key = code < 256 ? uint32_t(code) | uint32_t(page + 1) << 16 : code;
    auto it = cache_.find(key);
    // A cache hit for a byte also refills its slot in the byte table.
    if (it != cache_.end()) return code < 256 ? (byte_glyphs_[code] = it->second.data()) : it->second.data();
    std::vector<uint8_t> mask(size_t(width_) * height_, 0);
    char32_t cp = code < 256 ? to_unicode(code) : char32_t(code);
    if (code < 256 && (page == kPageKoi8Cs || page == kPageKoi8CsSecond) && (code == 0xC7 || code == 0xE7)) {
        // the letter "ch" has no code point of its own: both letters squeezed into the cell
        std::vector<uint8_t> c(mask.size(), 0), h(mask.size(), 0);
        render(code == 0xC7 ? U'c' : U'C', c.data());
        render(code == 0xC7 ? U'h' : U'H', h.data());
        const int half = width_ / 2;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const std::vector<uint8_t>& src = x < half ? c : h;
                // Each output column ORs two adjacent source columns, which halves the letter's
                // width: with width 8, half is 4, and x = 5 takes columns 2 and 3 of the h.
                const int sx = (x < half ? x : x - half) * 2;
                const uint8_t* row = src.data() + size_t(y) * width_;
                mask[size_t(y) * width_ + x] = (sx < width_ && row[sx]) || (sx + 1 < width_ && row[sx + 1]);
            }
    } else if (const LineCharacter* line = line_character_for(cp)) {
        draw_line_glyph(*line, width_, height_, mask.data());
    } else if (cp > 0x20) {
        render(cp, mask.data());
    }
    // The mask is moved into the map, and the pointer taken afterwards is the one that stays
    // valid.
    const uint8_t* g = cache_.emplace(key, std::move(mask)).first->second.data();
    if (code < 256) byte_glyphs_[code] = g;
    return g;
}

}  // namespace tarvo
