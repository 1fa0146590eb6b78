#include "output/printer/screen_print.h"

#include <gtest/gtest.h>

#include "host/messages/tarvo_error.h"

namespace tarvo::printer {
namespace {

// 10 x 9 pixels: white, with a black first column and a black top row; a red
// pixel at (9, 8).
Picture sample() {
    Picture p;
    p.width = 10;
    p.height = 9;
    p.rgb.assign(static_cast<std::size_t>(p.width * p.height * 3), 255);
    auto set = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::uint8_t* c = &p.rgb[static_cast<std::size_t>((y * p.width + x) * 3)];
        c[0] = r, c[1] = g, c[2] = b;
    };
    for (int y = 0; y < p.height; ++y) set(0, y, 0, 0, 0);
    for (int x = 0; x < p.width; ++x) set(x, 0, 0, 0, 0);
    set(9, 8, 255, 0, 0);
    return p;
}

TEST(ScreenPrint, ModeValuesGiveModeAndResolution) {
    struct Case {
        int value, mode, dpi;
    } cases[] = {{104, 4, 300}, {154, 4, 600}, {54, 4, 150}, {4, 4, 300}, {2, 2, 300}, {6, 6, 300}, {205, 5, 600}};
    for (const Case& c : cases) {
        ScreenMode m = screen_mode(c.value);
        EXPECT_EQ(m.mode, c.mode) << c.value;
        EXPECT_EQ(m.dpi, c.dpi) << c.value;
    }
}

TEST(ScreenPrint, EscP8DotBands) {
    std::string out = graphic_print_screen(sample(), {2, 300});
    std::string want = "\x1b" "3\x17";
    // Band 1 (rows 0-7): column 0 all black, the others only the top row.
    want += std::string("\x1bK\x0a\x00", 4) + "\xff" + std::string(9, '\x80') + "\r\n";
    // Band 2 (row 8): column 0 black on bit 7; the red pixel is dark enough to print.
    want += std::string("\x1bK\x0a\x00", 4) + "\x80" + std::string(8, '\x00') + "\x80\r\n";
    EXPECT_EQ(out, want);
}

TEST(ScreenPrint, EscPTwoPassBands) {
    std::string out = graphic_print_screen(sample(), {3, 300});
    std::string want;
    // Even rows 0,2,..14 then odd rows 1,3,..15 of the band.
    want += std::string("\x1bZ\x0a\x00", 4) + "\xf8" + std::string(8, '\x80') + "\x88\r\x1b" "3\x01\n";
    want += std::string("\x1bZ\x0a\x00", 4) + "\xf0" + std::string(9, '\x00') + "\r\x1b" "3\x16\n";
    want += "\x1b" "3\x24";
    EXPECT_EQ(out, want);
}

TEST(ScreenPrint, PclRasterAtEachResolution) {
    for (int value : {54, 104, 154}) {
        ScreenMode m = screen_mode(value);
        std::string out = graphic_print_screen(sample(), m);
        std::string want = "\x1b&a0000C\x1b*t" + std::to_string(m.dpi) + "R\x1b*r2Q\x1b*r1A";
        want += "\x1b*b0002W\xff\xc0";  // the top row
        for (int y = 1; y < 8; ++y) want += std::string("\x1b*b0002W\x80\x00", 10);
        want += "\x1b*b0002W\x80\x40";  // the red pixel prints dark
        want += "\x1b*rB";
        EXPECT_EQ(out, want) << value;
    }
}

TEST(ScreenPrint, PclColourSendsThreePlanesARow) {
    std::string out = graphic_print_screen(sample(), {5, 300});
    EXPECT_NE(out.find("\x1b*r-3U"), std::string::npos);
    // Last row: black column 0 in every plane; the red pixel (9) in magenta and yellow only.
    std::string last = std::string("\x1b*b0002V\x80\x00", 10) + std::string("\x1b*b0002V\x80\x40", 10) +
                       std::string("\x1b*b0002W\x80\x40", 10) + "\x1b*rB";
    EXPECT_EQ(out.substr(out.size() - last.size()), last);
}

TEST(ScreenPrint, RowsLargerThanThePrintBufferAreMessage177) {
    try {
        graphic_print_screen(sample(), {2, 300}, 20);
        FAIL();
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), kErrorScreenTooLarge);
    }
}

TEST(ScreenPrint, TextTopMarginIsMadeOfPairs) { EXPECT_EQ(text_margin(2), "\n\r\n\r"); }

}  // namespace
}  // namespace tarvo::printer
