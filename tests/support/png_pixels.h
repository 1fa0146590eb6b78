#pragma once
// A PNG file (a canvas dump) read as 0xRRGGBB pixels into any picture with
// `width`, `height` and `pixels`. Header only: the suites that use it link libpng.
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::test_support {

template <class Picture>
bool read_png(const std::string& path, Picture& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
    out.width = int(image.width), out.height = int(image.height);
    out.pixels.resize(std::size_t(out.width) * out.height);
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = std::uint32_t(rgb[i * 3]) << 16 | std::uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
    return true;
}

}  // namespace tarvo::test_support
