#pragma once
// The print screen in its modes:
//   1        text: the cells translated to printer codes, lines ended by "\r\n"
//   2        ESC/P 8-dot graphics (ESC "K"), bands of 8 rows
//   3        ESC/P graphics (ESC "Z") in two passes a band
//   4, 5     PCL raster (5 in colour), at 300 dpi; a value above 50 gives the
//            resolution by value / 50 (1: 150, 2: 300, more: 600 dpi) and the mode by value % 50
//   6        the picture through the page renderer (GDI)
// The text and graphic variants give the bytes that the print job sends raw.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/printer/page_renderer.h"

namespace tarvo::printer {

inline constexpr int kErrorScreenTooLarge = 177;

// Mode and resolution from a print-screen mode value.
struct ScreenMode {
    int mode = 1;
    int dpi = 300;
};
ScreenMode screen_mode(int value);

// A black-and-white page picture: true where the pixel prints.
struct Dots {
    int width = 0, height = 0;
    std::vector<bool> on;  // row by row
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && on[static_cast<std::size_t>(y) * width + x];
    }
};

// Dark pixels of a picture print (luminance below the middle).
Dots dots_of(const Picture& picture);

// Mode 1: `lines` (internal code page) with `top_margin` "\n\r" pairs before
// them; the characters go through the print job's translation, so this
// returns the lines to hand to it.
std::string text_margin(int top_margin);

// Mode 2.
std::string escp_8dot(const Dots& dots);
// Mode 3.
std::string escp_two_pass(const Dots& dots);
// Modes 4 and 5: `colour` gives three planes (cyan, magenta, yellow) from `picture`.
std::string pcl_raster(const Picture& picture, int dpi, bool colour, int column = 0);

// The bytes of a graphic print screen in `mode` (2-5); throws error 177 when
// a row does not fit `buffer` bytes (0: no limit).
std::string graphic_print_screen(const Picture& picture, ScreenMode mode, std::size_t buffer = 0);

}  // namespace tarvo::printer
