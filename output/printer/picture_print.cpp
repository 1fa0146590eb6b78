/*
 * Turns a picture into raster bytes for a text printer's graphic mode. text_printer_picture
 * converts the place from tenths of a millimetre to the mode's dots, fills in a missing size in
 * proportion and refuses pictures past the printable width or the longest sheet. It then stretches
 * the picture to the nearest pixel, pads its left side with white columns and passes it to
 * graphic_print_screen.
 */
#include "output/printer/picture_print.h"

#include <algorithm>

namespace tarvo::printer {

Resolution mode_resolution(ScreenMode mode) {
    if (mode.mode == 2) return {60, 72};
    if (mode.mode == 3) return {240, 144};
    return {mode.dpi, mode.dpi};
}

Picture stretched(const Picture& p, int width, int height) {
    if (width == p.width && height == p.height) return p;
    Picture out;
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        // Nearest pixel by truncation, with 64-bit products: stretching 2 rows to 48 takes rows
        // 0-23 from row 0 and rows 24-47 from row 1.
        int sy = static_cast<int>(static_cast<long long>(y) * p.height / height);
        for (int x = 0; x < width; ++x) {
            int sx = static_cast<int>(static_cast<long long>(x) * p.width / width);
            const std::uint8_t* from = &p.rgb[(static_cast<std::size_t>(sy) * p.width + sx) * 3];
            std::uint8_t* to = &out.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            to[0] = from[0], to[1] = from[1], to[2] = from[2];
        }
    }
    return out;
}

std::optional<std::string> text_printer_picture(const Picture& picture, ScreenMode mode, PicturePlace place,
                                                std::size_t buffer) {
    // An empty picture gives empty bytes rather than nullopt, so it counts as fitting.
    if (picture.width <= 0 || picture.height <= 0) return std::string();
    Resolution r = mode_resolution(mode);
    // Rounds to the nearest dot: 254 tenths (one inch) at 60 dpi is (15240+127)/254 = 60.
    auto dots = [](int tenths_mm, int dpi) { return static_cast<int>((static_cast<long long>(tenths_mm) * dpi + 127) / 254); };
    int width = place.width > 0 ? dots(place.width, r.horizontal) : 0;
    int height = place.height > 0 ? dots(place.height, r.vertical) : 0;
    if (width == 0 && height == 0) {
        width = picture.width;
        height = picture.height;
    } else if (width == 0) {  // keep the proportions, in inches
        width = static_cast<int>(static_cast<long long>(picture.width) * height * r.horizontal / (picture.height * r.vertical));
    } else if (height == 0) {
        // Example: the 3 x 2 picture one inch wide in mode 2 gives 60 columns and 2*60*72/(3*60) =
        // 48 rows.
        height = static_cast<int>(static_cast<long long>(picture.height) * width * r.vertical / (picture.width * r.horizontal));
    }
    // A size that rounds to 0 still gets one dot.
    width = std::max(width, 1);
    height = std::max(height, 1);
    int left = dots(place.left, r.horizontal);
    // The left place counts toward the width: in mode 4, 5 inches of left place plus 5 inches of
    // width is 3000 dots, more than 2400.
    if (left + width > kPrintableInches * r.horizontal) return std::nullopt;
    // Checked before stretched(), so a huge height never allocates: 4445 tenths at 300 dpi is 5250
    // rows, more than 5100.
    if (height > kPrintableLengthInches * r.vertical) return std::nullopt;
    // The left place is white dots before the picture's own.
    Picture placed = stretched(picture, width, height);
    if (left > 0) {
        Picture wide;
        wide.width = left + width;
        wide.height = height;
        // 255 in every channel is white, so the left place prints no dots.
        wide.rgb.assign(static_cast<std::size_t>(wide.width) * height * 3, 255);
        for (int y = 0; y < height; ++y)
            std::copy_n(&placed.rgb[static_cast<std::size_t>(y) * width * 3], static_cast<std::size_t>(width) * 3,
                        &wide.rgb[(static_cast<std::size_t>(y) * wide.width + left) * 3]);
        placed = std::move(wide);
    }
    return graphic_print_screen(placed, mode, buffer);
}

}  // namespace tarvo::printer
