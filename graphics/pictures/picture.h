#pragma once
// A picture of the graphics statements: colours row by row from the top, the
// form every file format is read into and written from. Sizes are bounded
// before anything is allocated: a picture file of a few bytes may claim
// 65535 x 65535 pixels.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/screen/canvas.h"

namespace tarvo::graphics {

inline constexpr int kMostPictureSide = 16384;
inline constexpr std::size_t kMostPicturePixels = std::size_t(4096) * 4096;

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb& at(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    const Rgb& at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    std::size_t bytes() const { return pixels.size() * sizeof(Rgb); }
};

// Whether a picture of this size may be made.
inline bool picture_size_allowed(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMostPictureSide && height <= kMostPictureSide &&
           static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) <= kMostPicturePixels;
}

}  // namespace tarvo::graphics
