#pragma once
// A picture on a text printer: stretched to its place at the resolution of the
// printer's graphic mode and sent as the raster of that mode (ESC/P 8-dot,
// ESC/P two-pass, PCL, PCL in colour), starting at the current line.
#include <cstdint>
#include <optional>
#include <string>

#include "output/printer/page_renderer.h"
#include "output/printer/screen_print.h"

namespace tarvo::printer {

// "Obrázek je příliš velký" (title "Tiskárna"): a picture wider than the printable width.
inline constexpr const char* kPictureTooLarge = "Obrázek je příliš velký";
inline constexpr const char* kPrinterTitle = "Tiskárna";
// The printable width of a text printer's line, in inches.
inline constexpr int kPrintableInches = 8;
// The longest sheet a picture may fill, in inches (A3 is 16.5).
inline constexpr int kPrintableLengthInches = 17;
// The most pixels a picture read from a file may have: a page of 8 x 17
// inches at 600 dots an inch, with room to spare.
inline constexpr std::uint64_t kMostPicturePixels = 50'000'000;

// Place and size in tenths of a millimetre; a size of 0 follows the picture
// (one pixel a dot) or, when the other size is given, keeps its proportions.
struct PicturePlace {
    int left = 0;
    int width = 0;
    int height = 0;
};

// Horizontal and vertical dots per inch of a graphic mode: ESC "K" 60 x 72,
// ESC "Z" 240 x 144 (two passes of 72), PCL its resolution both ways.
struct Resolution {
    int horizontal = 0, vertical = 0;
};
Resolution mode_resolution(ScreenMode mode);

// The picture resized to `width` x `height` (each pixel from the nearest one).
Picture stretched(const Picture& picture, int width, int height);

// The bytes for the picture in `mode` (2-5); nothing when it does not fit
// the printable width or is longer than the longest sheet. Throws error 177 when a row does not fit `buffer`.
std::optional<std::string> text_printer_picture(const Picture& picture, ScreenMode mode, PicturePlace place,
                                                std::size_t buffer = 0);

}  // namespace tarvo::printer
