// A picture on text printers: the golden bytes of each graphic mode, its
// place and size at the mode's resolution, and the printable width.
#include "output/printer/picture_print.h"

#include <gtest/gtest.h>

namespace tarvo::printer {
namespace {

// 3 x 2: black, white, black over white, black, white.
Picture checker() {
    Picture p;
    p.width = 3;
    p.height = 2;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            std::uint8_t v = (x + y) % 2 == 0 ? 0 : 255;
            p.rgb.insert(p.rgb.end(), {v, v, v});
        }
    return p;
}

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

TEST(PicturePrint, GoldenBytesOfEachGraphicMode) {
    struct Case {
        int mode_value;
        std::string want;
    } cases[] = {
        // ESC/P 8-dot: one band, a byte a column, the top row on bit 7.
        {2, "\x1b" "3\x17" "\x1bK" + bytes({3, 0, 0x80, 0x40, 0x80}) + "\r\n"},
        // ESC/P two passes: even rows, 1/216 inch down, odd rows, 22/216 on; 1/6 inch again.
        {3, "\x1bZ" + bytes({3, 0, 0x80, 0, 0x80}) + "\r\x1b" "3" + bytes({1}) + "\n" + "\x1bZ" + bytes({3, 0, 0, 0x80, 0}) +
                "\r\x1b" "3" + bytes({22}) + "\n\x1b" "3\x24"},
        // PCL at 300 dpi, a byte a row.
        {4, "\x1b&a0000C\x1b*t300R\x1b*r2Q\x1b*r1A\x1b*b0001W" + bytes({0xA0}) + "\x1b*b0001W" + bytes({0x40}) + "\x1b*rB"},
        // PCL in colour: black is all three planes.
        {5, "\x1b&a0000C\x1b*t300R\x1b*r2Q\x1b*r-3U\x1b*r1A" "\x1b*b0001V" + bytes({0xA0}) + "\x1b*b0001V" + bytes({0xA0}) +
                "\x1b*b0001W" + bytes({0xA0}) + "\x1b*b0001V" + bytes({0x40}) + "\x1b*b0001V" + bytes({0x40}) +
                "\x1b*b0001W" + bytes({0x40}) + "\x1b*rB"},
        // PCL at 150 dpi.
        {54, "\x1b&a0000C\x1b*t150R\x1b*r2Q\x1b*r1A\x1b*b0001W" + bytes({0xA0}) + "\x1b*b0001W" + bytes({0x40}) + "\x1b*rB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode_value);
        std::optional<std::string> got = text_printer_picture(checker(), screen_mode(c.mode_value), {});
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.want);
    }
}

TEST(PicturePrint, PlaceAndSizeAreCountedInTheModesDots) {
    // One inch from the left at 60 dots an inch: 60 blank columns before the picture's three.
    std::optional<std::string> moved = text_printer_picture(checker(), screen_mode(2), {254, 0, 0});
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, "\x1b" "3\x17" "\x1bK" + bytes({63, 0}) + std::string(60, '\0') + bytes({0x80, 0x40, 0x80}) + "\r\n");
    // One inch wide at 60 x 72 dots: 60 columns, the height kept in proportion (48 rows, six bands).
    std::optional<std::string> wide = text_printer_picture(checker(), screen_mode(2), {0, 254, 0});
    ASSERT_TRUE(wide);
    std::size_t bands = 0;
    for (std::size_t at = 0; (at = wide->find("\x1bK", at)) != std::string::npos; at += 2) {
        ++bands;
        EXPECT_EQ(wide->substr(at + 2, 2), bytes({60, 0}));
    }
    EXPECT_EQ(bands, 6u);
    // Width and height both given: 2 inches by 1/6 inch at 300 dpi (600 dots, 75 bytes, 50 rows).
    std::optional<std::string> pcl = text_printer_picture(checker(), screen_mode(4), {0, 508, 42});
    ASSERT_TRUE(pcl);
    std::size_t rows = 0;
    for (std::size_t at = 0; (at = pcl->find("\x1b*b0075W", at)) != std::string::npos; at += 8) ++rows;
    EXPECT_EQ(rows, 50u);
}

TEST(PicturePrint, WiderThanThePrintableWidthIsRefused) {
    EXPECT_FALSE(text_printer_picture(checker(), screen_mode(2), {0, 2286, 0}));  // 9 inches
    EXPECT_FALSE(text_printer_picture(checker(), screen_mode(4), {1270, 1270, 0}));  // 5 + 5 inches
    EXPECT_TRUE(text_printer_picture(checker(), screen_mode(4), {0, 2032, 0}));  // 8 inches fit
}

TEST(PicturePrint, LongerThanTheLongestSheetIsRefusedBeforeItIsStretched) {
    // 99999 tenths of a millimetre (about 10 m) at 300 dpi would be 118,000 rows.
    EXPECT_FALSE(text_printer_picture(checker(), screen_mode(4), {0, 254, 99999}));
    EXPECT_FALSE(text_printer_picture(checker(), screen_mode(4), {0, 254, 4445}));  // 17.5 inches
    EXPECT_TRUE(text_printer_picture(checker(), screen_mode(4), {0, 254, 4191}));  // 16.5 inches (A3) fit
}

}  // namespace
}  // namespace tarvo::printer
