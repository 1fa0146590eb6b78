/*
 * Tests the screen font pieces against their expected results: bitmap file size checks and glyph
 * unpacking, font definition parsing, automatic font choice and face names, `load_screen_fonts`
 * run against a scratch directory, and the font files generated at build time. The
 * `ScreenFontFiles` fixture writes files into that directory. Its `find_file` returns a path only
 * for files that exist there, so each test decides what `load_screen_fonts` can find simply by
 * writing files before the call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/fonts/bitmap_font.h"
#include "host/fonts/font_choice.h"
#include "host/fonts/font_definitions.h"
#include "host/fonts/screen_fonts.h"
#include "host/fonts/truetype_glyphs.h"
#include "tests/support/temp_dir.h"

namespace tarvo {
namespace {

// Each row rounds up to whole bytes: an 8-wide cell takes one byte per row, so 16 rows times 256
// glyphs is 4096 and 14 rows is 3584. A 10-wide cell takes two bytes per row, so it needs 2*16*256
// = 8192 and the one-byte size 4096 is rejected. Any size off by even one byte must throw.
TEST(BitmapFont, FileSizeMustMatchTheDeclaredCell) {
    struct S {
        std::size_t bytes;
        int width, height;
        bool ok;
    } cases[] = {
        {4096, 8, 16, true}, {4095, 8, 16, false}, {4097, 8, 16, false}, {3584, 8, 14, true},
        {4096, 8, 14, false}, {2 * 16 * 256, 10, 16, true}, {16 * 256, 10, 16, false},
    };
    for (const S& c : cases) {
        std::string bytes(c.bytes, '\0');
        if (c.ok) {
            EXPECT_NO_THROW(BitmapFont(bytes, c.width, c.height)) << c.bytes;
        } else {
            EXPECT_THROW(BitmapFont(bytes, c.width, c.height), std::runtime_error) << c.bytes;
        }
    }
}

TEST(BitmapFont, GlyphBitsMostSignificantLeftmostAndDoubledCells) {
    std::string bytes(bitmap_font_size(10, 2), '\0');
    // Glyph 'A': row 0 = 1000 0000 01.., row 1 = 0000 0001 ....
    std::size_t at = std::size_t('A') * 2 * 2;
    bytes[at] = char(0x80), bytes[at + 1] = char(0x40), bytes[at + 2] = char(0x01);
    BitmapFont font(bytes, 10, 2);
    ASSERT_EQ(font.cell_width(), 10);
    const uint8_t* g = font.glyph('A');
    std::vector<int> ink;
    for (int i = 0; i < 20; ++i)
        if (g[i]) ink.push_back(i);
    // The unpacked glyph has one byte per pixel, 10 per row: 0x80 in the first byte is pixel 0,
    // 0x40 in the second byte is pixel 8+1 = 9, and 0x01 in row 1 is pixel 10+7 = 17.
    EXPECT_EQ(ink, (std::vector<int>{0, 9, 17}));
    // Doubling both ways turns the 10x2 cell into 20x4. Pixel 0 becomes pixels 0 and 1 of rows 0
    // and 1, which are indices 0, 1, 20 and 21. Pixel 2 stays blank because the source pixel 1 was
    // blank.
    BitmapFont wide(bytes, 10, 2, true, true);
    EXPECT_EQ(wide.cell_width(), 20);
    EXPECT_EQ(wide.cell_height(), 4);
    const uint8_t* d = wide.glyph('A');
    EXPECT_TRUE(d[0] && d[1] && d[20] && d[21]);
    EXPECT_FALSE(d[2]);
}

TEST(FontDefinitions, LinesOfEveryKindAndRejectedLines) {
    auto file = parse_font_definitions(
        "0=8\n"
        "8 \"vga16.fnt\" 16x8\n"
        "9 ega14.fnt 14x8x16 sv\n"
        "20 t \"Courier New\" 16/8/1 e\n"
        "21 t \"Arial\" 12 p\n"
        "\n"
        "91 x.fnt 16x8\n"
        "12 x.fnt 16 8\n"
        "13 x.fnt 16x8 q\n"
        "14=\n");
    ASSERT_EQ(file.errors.size(), 4u);
    EXPECT_EQ(file.errors[0].line, 7);
    EXPECT_EQ(file.errors[3].line, 10);
    // "0=8" is an alias: resolving 0 returns font 8's own definition, whose number stays 8.
    const FontDefinition* zero = file.resolve(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->number, 8);
    EXPECT_EQ(zero->file, "vga16.fnt");
    EXPECT_EQ(zero->height, 16);
    EXPECT_EQ(zero->width, 8);
    const FontDefinition* nine = file.resolve(9);
    // The third size field becomes `second_height`; the letters "sv" set both doubling flags.
    EXPECT_EQ(nine->second_height, 16);
    EXPECT_EQ(nine->flags, kFontDoubleWidth | kFontDoubleHeight);
    // A "t" line names a face rather than a file; "16/8/1" gives height, width and spacing, and
    // "e" sets `rendering_option`.
    const FontDefinition* tt = file.resolve(20);
    EXPECT_EQ(tt->kind, FontDefinition::Kind::truetype);
    EXPECT_EQ(tt->file, "Courier New");
    EXPECT_EQ(tt->height, 16);
    EXPECT_EQ(tt->width, 8);
    EXPECT_EQ(tt->spacing, 1);
    EXPECT_TRUE(tt->rendering_option);
    EXPECT_EQ(tt->flags, kFontTrueType);
    EXPECT_EQ(file.resolve(21)->flags, kFontTrueType | kFontFlagP);
    EXPECT_EQ(file.resolve(5), nullptr);
    // TrueType lines only in the graphic modes; a ring of aliases resolves to nothing.
    EXPECT_EQ(parse_font_definitions("20 t \"Courier New\" 16\n", false).errors.size(), 1u);
    EXPECT_EQ(parse_font_definitions("1=2\n2=1\n").resolve(1), nullptr);
}

TEST(FontChoice, SmallestLeftoverOfTheAskedKindFirstWinsTies) {
    const FontCandidate fonts[] = {
        {1, false, 8, 16}, {2, false, 8, 14}, {3, false, 10, 20}, {4, true, 8, 16},
        {5, false, 8, 14}, {6, true, 9, 18},
    };
    // With 25 rows and 80 columns the fit is 80 times the cell width and 25 times the height. For
    // example, at 640x380 a 16-row cell needs 400 and does not fit, while a 14-row cell needs 350
    // and fits with 30 left over. 'T' considers only the candidates marked true (4 and 6). When
    // nothing fits the result is 0.
    struct C {
        char letter;
        int rows, columns, w, h, expected;
    } cases[] = {
        {'A', 25, 80, 640, 400, 1},   // exact fit
        {'A', 25, 80, 640, 380, 2},   // 16 rows do not fit, 14 does (ties with 5: first wins)
        {'A', 25, 80, 800, 500, 3},   // 10x20 fits exactly
        {'T', 25, 80, 640, 400, 4},
        {'T', 25, 80, 720, 450, 6},
        {'A', 50, 80, 640, 400, 0},   // nothing fits
        {'T', 25, 80, 600, 400, 0},
    };
    for (const C& c : cases)
        EXPECT_EQ(choose_font(fonts, c.letter, c.rows, c.columns, c.w, c.h), c.expected)
            << c.letter << " " << c.w << "x" << c.h;
}

TEST(FontChoice, TextModeFontAndFaceNames) {
    // These pairs give 16, 16, 14 and about 14.3 pixels per row; the first two expect vga16.fnt
    // and the last two ega14.fnt.
    EXPECT_STREQ(text_mode_font_file(400, 25), "vga16.fnt");
    EXPECT_STREQ(text_mode_font_file(480, 30), "vga16.fnt");
    EXPECT_STREQ(text_mode_font_file(350, 25), "ega14.fnt");
    EXPECT_STREQ(text_mode_font_file(400, 28), "ega14.fnt");
    EXPECT_EQ(linux_face_name("Courier New"), "Liberation Mono");
    // Matching ignores letter case, and an unknown face name is returned unchanged.
    EXPECT_EQ(linux_face_name("TIMES NEW ROMAN"), "Liberation Serif");
    EXPECT_EQ(linux_face_name("Arial"), "Liberation Sans");
    EXPECT_EQ(linux_face_name("Some Face"), "Some Face");
}

class ScreenFontFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path.empty());
        dir_ = scratch_.path;
        // The lookup returns an empty string for a missing file, which is how `load_screen_fonts`
        // learns that a file is absent.
        request_.find_file = [this](const std::string& name) {
            std::string p = dir_ + "/" + name;
            return std::filesystem::exists(p) ? p : std::string();
        };
    }
    void write(const std::string& name, const std::string& bytes) { std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes; }
    test_support::TempDir scratch_{"fonts"};
    std::string dir_;
    ScreenFontRequest request_;
};

TEST_F(ScreenFontFiles, TextModeUsesTheBitmapFileOrFallsBackToTrueTypeWithOneNotice) {
    request_.screen_height = 400;
    // No vga16.fnt exists yet, so the single font is the TrueType fallback at the 8x16 cell and a
    // notice is set.
    auto fallback = load_screen_fonts(request_);
    ASSERT_EQ(fallback.fonts.size(), 1u);
    EXPECT_EQ(fallback.fonts[0].glyphs->cell_width(), 8);
    EXPECT_EQ(fallback.fonts[0].glyphs->cell_height(), 16);
    EXPECT_FALSE(fallback.notice.empty());
    write("vga16.fnt", std::string(4096, '\0'));
    auto bitmap = load_screen_fonts(request_);
    EXPECT_NE(dynamic_cast<BitmapFont*>(bitmap.fonts[0].glyphs.get()), nullptr);
    EXPECT_TRUE(bitmap.notice.empty());
    // A truncated file is rejected, the run goes on with the stand-in face.
    write("vga16.fnt", std::string(4095, '\0'));
    auto truncated = load_screen_fonts(request_);
    EXPECT_EQ(truncated.errors.size(), 1u);
    EXPECT_EQ(dynamic_cast<BitmapFont*>(truncated.fonts[0].glyphs.get()), nullptr);
}

TEST_F(ScreenFontFiles, GraphicModeReadsDefinitionsAndChoosesAutomatically) {
    write("a.fnt", std::string(bitmap_font_size(8, 16), '\0'));
    write("b.fnt", std::string(bitmap_font_size(8, 14), '\0'));
    // No definition file is named, so font5w is found by the default search. It has no line for
    // font 0.
    write("font5w", "8 a.fnt 16x8\n1 a.fnt 16x8\n2 b.fnt 14x8\n");
    request_.graphic_mode = true;
    auto fonts = load_screen_fonts(request_);
    ASSERT_TRUE(fonts.graphic_mode);
    EXPECT_EQ(fonts.fonts[0].glyphs->cell_height(), 16);  // font 8 becomes font 0
    request_.display_letter = 'A';
    // With 'A', 80 columns and 25 rows, 640x350 fits the 14-row font 2 exactly (25*14 = 350), so
    // it becomes font 0.
    request_.screen_width = 640, request_.screen_height = 350;
    auto chosen = load_screen_fonts(request_);
    EXPECT_EQ(chosen.fonts[0].glyphs->cell_height(), 14);
    // A wrong file size abandons the graphic mode for the text mode.
    write("font5w", "8 a.fnt 14x8\n");
    auto bad = load_screen_fonts(request_);
    EXPECT_FALSE(bad.graphic_mode);
    EXPECT_FALSE(bad.errors.empty());
    // A definition file named explicitly must exist.
    request_.definition_file = "mine5w";
    EXPECT_THROW(load_screen_fonts(request_), FatalFontError);
}

// TARVO_BINARY_DIR comes from the build; the test reads the generated files from its app
// directory.
TEST(GeneratedScreenFonts, HaveTheirSizeLettersAndJoiningLines) {
    // The fonts made at build time beside the program.
    for (const auto& [file, height] : {std::pair{"vga16.fnt", 16}, std::pair{"ega14.fnt", 14}}) {
        SCOPED_TRACE(file);
        std::string path = std::string(TARVO_BINARY_DIR) + "/app/" + file;
        ASSERT_EQ(std::filesystem::file_size(path), bitmap_font_size(8, height));
        auto font = BitmapFont::load(path, 8, height);
        // Counts the inked pixels of one glyph; cells are 8 bytes wide.
        auto ink = [&](int code) {
            const uint8_t* g = font->glyph(uint16_t(code));
            int n = 0;
            for (int i = 0; i < 8 * height; ++i) n += g[i] != 0;
            return n;
        };
        EXPECT_EQ(ink(' '), 0);
        // Requires more than 4 inked pixels for each of these letters and digits.
        for (int code : {int('A'), int('z'), int('0'), 0xC1 /* á */, 0xC3 /* č */, 0xF2 /* Ř */, 0xC7 /* ch */}) EXPECT_GT(ink(code), 4) << code;
        EXPECT_NE(std::string(reinterpret_cast<const char*>(font->glyph('A')), 8 * height),
                  std::string(reinterpret_cast<const char*>(font->glyph(0xE1)), 8 * height))
            << "A and Á differ";
        // ─ (0x80) inks its whole middle row edge to edge, │ (0x81) its whole column top to bottom,
        // so neighbouring cells join.
        const uint8_t* h = font->glyph(0x80);
        // Looks for at least one row that is inked across all 8 columns.
        bool full_row = false;
        for (int y = 0; y < height && !full_row; ++y) {
            bool all = true;
            for (int x = 0; x < 8; ++x) all = all && h[y * 8 + x];
            full_row = all;
        }
        EXPECT_TRUE(full_row);
        const uint8_t* v = font->glyph(0x81);
        // Looks for at least one column that is inked in every row.
        bool full_column = false;
        for (int x = 0; x < 8 && !full_column; ++x) {
            bool all = true;
            for (int y = 0; y < height; ++y) all = all && v[y * 8 + x];
            full_column = all;
        }
        EXPECT_TRUE(full_column);
        EXPECT_EQ(ink(0xA4), 8 * height) << "full block";
    }
}

}  // namespace
}  // namespace tarvo
