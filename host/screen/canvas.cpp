/*
 * Canvas keeps a bitmap in one buffer: a 40-byte info header, then the palette at four bytes per
 * entry, then height rows of stride bytes each. The paletted depths (4 and 8 bits) store indices,
 * while 24 bits stores blue, green, red per pixel. Drawing, reading and save/restore all check or
 * clip against the rounded width and height. Changing a palette entry rewrites the header so the
 * palette copy in the buffer matches palette_.
 */
#include "host/screen/canvas.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tarvo {

// Returns the 16 base colours when entries is at most 16. Any larger value gives the full
// 256-entry list: 16 base colours, 16 greys, 32 mixes, 190 cube colours and two blacks.
std::vector<Rgb> default_palette(int entries) {
    static const Rgb kBase[16] = {
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0xB4}, {0x00, 0xB4, 0x00}, {0x00, 0xB4, 0xB4},
        {0xB4, 0x00, 0x00}, {0xB4, 0x00, 0xB4}, {0xB4, 0xB4, 0x00}, {0x78, 0x78, 0x78},
        {0xDC, 0xDC, 0xDC}, {0x00, 0x00, 0xFF}, {0x00, 0xFF, 0x00}, {0x00, 0xFF, 0xFF},
        {0xFF, 0x00, 0x00}, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0xFF},
    };
    std::vector<Rgb> p(kBase, kBase + 16);
    if (entries <= 16) return p;
    // 16-31: grey ramp
    static const uint8_t kGrey[16] = {0x00, 0x1C, 0x2C, 0x3C, 0x4C, 0x5C, 0x6C, 0x7C,
                                      0x8C, 0x9C, 0xAC, 0xBC, 0xCC, 0xDC, 0xEC, 0xFF};
    for (uint8_t g : kGrey) p.push_back({g, g, g});
    // 32-63: combinations of 00, 54, A8, FC that hold a middle level and are not grey
    static const uint8_t kMid[4] = {0x00, 0x54, 0xA8, 0xFC};
    for (uint8_t r : kMid)
        for (uint8_t g : kMid)
            for (uint8_t b : kMid) {
                // Only the first 32 qualifying mixes fit; the break leaves just the innermost
                // loop, but each later inner pass breaks at once.
                if (p.size() == 64) break;
                bool middle = r == 0x54 || r == 0xA8 || g == 0x54 || g == 0xA8 || b == 0x54 || b == 0xA8;
                if (middle && !(r == g && g == b)) p.push_back({r, g, b});
            }
    // 64-253: colour cube
    static const uint8_t kCube[6] = {0x00, 0x30, 0x64, 0x98, 0xCC, 0xFC};
    for (uint8_t r : kCube)
        for (uint8_t g : kCube)
            for (uint8_t b : kCube)
                if (p.size() < 254) p.push_back({r, g, b});
    p.push_back({0, 0, 0});
    p.push_back({0, 0, 0});
    return p;
}

// Width is raised to at least 1 and rounded up to a multiple of 8 (13 becomes 16); height is
// raised to at least 1.
Canvas::Canvas(int width, int height, int bits_per_pixel, std::vector<Rgb> palette)
    : width_((std::max(width, 1) + 7) / 8 * 8), height_(std::max(height, 1)), bpp_(bits_per_pixel),
      palette_(std::move(palette)) {
    // Any other depth throws before a buffer is allocated.
    if (bpp_ != 4 && bpp_ != 8 && bpp_ != 24) throw std::invalid_argument("canvas: 4, 8 or 24 bits per pixel");
    // An empty palette gets the default list: 16 entries at 4 bits, 256 at 8 or 24 bits, so even a
    // 24-bit canvas has a palette for nearest_index.
    if (palette_.empty()) palette_ = default_palette(bpp_ == 4 ? 16 : 256);
    // Each row is padded to a multiple of 4 bytes: width 16 at 24 bits gives (384 + 31) / 32 * 4 =
    // 48 bytes, and width 8 at 4 bits gives 4.
    stride_ = (width_ * bpp_ + 31) / 32 * 4;
    size_t header = 40 + palette_.size() * 4;
    data_.resize(header + size_t(stride_) * height_);
    // pixels_ points into data_, so resizing data_ later would leave it dangling.
    pixels_ = data_.data() + header;
    write_header();
    // The paletted depths already hold index 0 because resize zeroes the bytes; at 24 bits the
    // fill writes entry 0's colour into every pixel.
    if (bpp_ == 24) fill({0, 0, width_, height_}, ink(0));
}

void Canvas::write_header() {
    // Values are stored little-endian. The offsets are 0 header size, 4 width, 8 height, 12
    // planes, 14 bits per pixel, 20 image bytes and 32 palette count; other header bytes stay
    // zero. Palette entries follow from byte 40 as blue, green, red, 0.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) data_[at + i] = uint8_t(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, uint32_t(width_));
    put32(8, uint32_t(height_));
    data_[12] = 1;  // planes
    data_[14] = uint8_t(bpp_);
    put32(20, uint32_t(size_t(stride_) * height_));
    put32(32, uint32_t(palette_.size()));
    for (size_t i = 0; i < palette_.size(); ++i) {
        data_[40 + 4 * i] = palette_[i].b;
        data_[41 + 4 * i] = palette_[i].g;
        data_[42 + 4 * i] = palette_[i].r;
        data_[43 + 4 * i] = 0;
    }
}

// Out-of-range indices are ignored. Pixels are not touched: paletted pixels refer to the entry by
// index, while 24-bit pixels keep their stored colours.
void Canvas::set_palette_entry(int index, Rgb colour) {
    if (index < 0 || index >= int(palette_.size())) return;
    palette_[index] = colour;
    write_header();
}

// The index is truncated to a byte; outside the palette, rgb keeps Ink's default.
Ink Canvas::ink(int index) const {
    Ink k;
    k.index = uint8_t(index);
    if (index >= 0 && index < int(palette_.size())) k.rgb = palette_[index];
    return k;
}

Ink Canvas::ink(Rgb colour) const {
    // a 24-bit canvas stores the colour itself; the index would go unused
    return {bpp_ == 24 ? uint8_t(0) : uint8_t(nearest_index(colour)), colour};
}

// Uses squared distance over red, green and blue. The first entry with the smallest distance wins,
// and an exact match ends the search. For (0, 0, 0xB0) against the default palette, entry 1 (0, 0,
// 0xB4) is 16 away. An empty palette gives 0.
int Canvas::nearest_index(Rgb colour) const {
    int best = 0;
    long best_d = -1;
    for (size_t i = 0; i < palette_.size(); ++i) {
        long dr = long(palette_[i].r) - colour.r, dg = long(palette_[i].g) - colour.g,
             db = long(palette_[i].b) - colour.b;
        long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) best_d = d, best = int(i);
        if (d == 0) break;
    }
    return best;
}

// Edges are only clamped, never swapped.
PixelRect Canvas::clip(PixelRect r) const {
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, width_);
    r.bottom = std::min(r.bottom, height_);
    return r;
}

void Canvas::fill(PixelRect r, const Ink& k) {
    r = clip(r);
    if (r.empty()) return;
    // While blank_ is set, filling with index 0 (or black on a 24-bit canvas) is skipped.
    if (blank_ && (bpp_ == 24 ? k.rgb == Rgb{} : k.index == 0)) return;
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* p = row(y);
        switch (bpp_) {
            case 8: std::memset(p + r.left, k.index, size_t(r.right - r.left)); break;
            case 24:
                for (int x = r.left; x < r.right; ++x) {
                    p[3 * x] = k.rgb.b;
                    p[3 * x + 1] = k.rgb.g;
                    p[3 * x + 2] = k.rgb.r;
                }
                break;
            default: {  // 4 bits: the left pixel of a byte is its high half
                uint8_t v = k.index & 0x0F;
                // Filling x 3 to 7: pixel 3 goes into the low half of byte 1, pixels 4-5 fill byte
                // 2 whole, and pixel 6 goes into the high half of byte 3.
                int x = r.left, end = r.right;
                if (x & 1) {
                    p[x / 2] = uint8_t((p[x / 2] & 0xF0) | v);
                    ++x;
                }
                int whole = (end - x) / 2;
                if (whole > 0) std::memset(p + x / 2, (v << 4) | v, size_t(whole));
                x += whole * 2;
                if (x < end) p[x / 2] = uint8_t((p[x / 2] & 0x0F) | (v << 4));
            }
        }
    }
}

void Canvas::set_pixel(int x, int y, const Ink& k) {
    // Off-canvas pixels are ignored; at 4 bits an odd x writes the low half of its byte and an
    // even x the high half.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* p = row(y);
    switch (bpp_) {
        case 8: p[x] = k.index; break;
        case 24:
            p[3 * x] = k.rgb.b;
            p[3 * x + 1] = k.rgb.g;
            p[3 * x + 2] = k.rgb.r;
            break;
        default:
            if (x & 1) p[x / 2] = uint8_t((p[x / 2] & 0xF0) | (k.index & 0x0F));
            else p[x / 2] = uint8_t((p[x / 2] & 0x0F) | (k.index << 4));
    }
}

int Canvas::index_at(int x, int y) const {
    // Returns -1 off the canvas. At 24 bits the stored colour is mapped back to its nearest
    // palette index, which need not be the index that was drawn.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
    const uint8_t* p = row(y);
    switch (bpp_) {
        case 8: return p[x];
        case 24: return nearest_index(Rgb{p[3 * x + 2], p[3 * x + 1], p[3 * x]});
        default: return (x & 1) ? p[x / 2] & 0x0F : p[x / 2] >> 4;
    }
}

Rgb Canvas::rgb_at(int x, int y) const {
    // Paletted depths look the colour up by index; off-canvas or past the palette gives a default
    // Rgb.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    if (bpp_ == 24) {
        const uint8_t* p = row(y) + 3 * x;
        return {p[2], p[1], p[0]};
    }
    int i = index_at(x, y);
    return i < int(palette_.size()) ? palette_[i] : Rgb{};
}

std::vector<uint8_t> Canvas::save(PixelRect r) const {
    // Clipping first means the bytes cover only the visible part. At 4 bits each pixel becomes one
    // byte holding its index rather than packed halves; other depths copy w * bytes per row with
    // no padding. restore needs the same rectangle on a canvas of the same depth to read them
    // back.
    r = clip(r);
    std::vector<uint8_t> out;
    if (r.empty()) return out;
    int w = r.right - r.left;
    if (bpp_ == 4) {
        out.reserve(size_t(w) * (r.bottom - r.top));
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) out.push_back(uint8_t(index_at(x, y)));
    } else {
        int bytes = bpp_ / 8;
        out.resize(size_t(w) * bytes * (r.bottom - r.top));
        uint8_t* o = out.data();
        for (int y = r.top; y < r.bottom; ++y, o += size_t(w) * bytes)
            std::memcpy(o, row(y) + size_t(r.left) * bytes, size_t(w) * bytes);
    }
    return out;
}

void Canvas::restore(PixelRect r, const std::vector<uint8_t>& saved) {
    r = clip(r);
    if (r.empty()) return;
    int w = r.right - r.left;
    if (bpp_ == 4) {
        // A buffer shorter than the clipped rectangle needs is ignored entirely. At 4 bits each
        // byte is written back through ink(), so only its low four bits reach the pixel.
        if (saved.size() < size_t(w) * (r.bottom - r.top)) return;
        size_t i = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) set_pixel(x, y, ink(saved[i++]));
    } else {
        int bytes = bpp_ / 8;
        if (saved.size() < size_t(w) * bytes * (r.bottom - r.top)) return;
        const uint8_t* s = saved.data();
        for (int y = r.top; y < r.bottom; ++y, s += size_t(w) * bytes)
            std::memcpy(row(y) + size_t(r.left) * bytes, s, size_t(w) * bytes);
    }
}

}  // namespace tarvo
