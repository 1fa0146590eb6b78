#pragma once
// A reader for the uncompressed Windows bitmaps the start-up logo comes in:
// 8 bits with a palette or 24 bits, bottom-up or top-down.
#include <cstdint>
#include <string>
#include <vector>

#include "host/screen/canvas.h"

namespace tarvo {

struct BmpImage {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // row by row from the top
    const Rgb& at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// False with a one-line reason in `error` when the bytes are not such a bitmap.
bool decode_bmp(const std::vector<uint8_t>& bytes, BmpImage& image, std::string& error);
bool read_bmp_file(const std::string& path, BmpImage& image, std::string& error);

}  // namespace tarvo
