/*
 * Decodes an uncompressed 8-bit palette or 24-bit Windows bitmap into RGB pixels ordered from the
 * top. The header, the palette and the pixel area are each checked against the buffer length
 * before anything is read. The file reader only loads every byte and hands them to the decoder.
 */
#include "host/logo/bmp_image.h"

#include <fstream>
#include <iterator>

namespace tarvo {
namespace {

// Reads little-endian values, as the bitmap headers store them.
uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

constexpr int kMaxSide = 8192;  // far above any logo; keeps a damaged header from asking for gigabytes

}  // namespace

bool decode_bmp(const std::vector<uint8_t>& b, BmpImage& image, std::string& error) {
    // 54 bytes are the 14-byte file header plus the minimal 40-byte information header. The comma
    // expression sets the reason and returns false.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return error = "not a bitmap", false;
    const size_t offset = u32(b, 10);
    const size_t info = u32(b, 14);
    if (info < 40 || 14 + info > b.size()) return error = "bad information header", false;
    const int width = int32_t(u32(b, 18));
    const int32_t raw_height = int32_t(u32(b, 22));
    const int bpp = int(u16(b, 28));
    const uint32_t compression = u32(b, 30);
    if (compression != 0) return error = "compressed bitmap", false;
    if (bpp != 8 && bpp != 24) return error = "unsupported depth " + std::to_string(bpp), false;
    const bool top_down = raw_height < 0;
    // A negative height marks rows stored top first. The value is widened before negation so that
    // INT32_MIN cannot overflow.
    const int64_t height = top_down ? -int64_t(raw_height) : raw_height;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return error = "bad size", false;

    std::vector<Rgb> palette;
    if (bpp == 8) {
        uint32_t used = u32(b, 46);
        // A count of 0 or one over 256 is read as a full 256-entry palette.
        if (used == 0 || used > 256) used = 256;
        const size_t at = 14 + info;
        if (at + size_t(used) * 4 > b.size()) return error = "palette cut short", false;
        for (uint32_t i = 0; i < used; ++i)
            palette.push_back(Rgb{b[at + i * 4 + 2], b[at + i * 4 + 1], b[at + i * 4]});
    }
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes, which pads to
    // 16.
    const size_t stride = (size_t(width) * size_t(bpp / 8) + 3) & ~size_t(3);
    // Dividing instead of multiplying keeps a large stride times height from overflowing.
    if (offset > b.size() || (b.size() - offset) / stride < size_t(height)) return error = "pixels cut short", false;

    image.width = width;
    image.height = int(height);
    image.pixels.assign(size_t(width) * size_t(height), Rgb{});
    for (int y = 0; y < image.height; ++y) {
        // Bottom-up files store the picture's last row first.
        const size_t row = offset + size_t(top_down ? y : image.height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            Rgb& p = image.pixels[size_t(y) * size_t(width) + size_t(x)];
            if (bpp == 24) {
                p = Rgb{b[row + size_t(x) * 3 + 2], b[row + size_t(x) * 3 + 1], b[row + size_t(x) * 3]};
            } else {
                const uint8_t index = b[row + size_t(x)];
                if (index < palette.size()) p = palette[index];  // an index past the palette stays black
            }
        }
    }
    return true;
}

bool read_bmp_file(const std::string& path, BmpImage& image, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return error = "cannot open " + path, false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decode_bmp(bytes, image, error);
}

}  // namespace tarvo
