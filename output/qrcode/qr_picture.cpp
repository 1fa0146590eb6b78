/*
 * Turns text into a QR module grid through libqrencode, which is loaded at run time, and renders a
 * grid as BMP or PNG file bytes. encode copies the low bit of each module the library returns into
 * a QrMatrix. Both picture functions first expand the matrix through pixels into a square grey
 * bitmap with a white margin. bmp_picture then writes the BMP headers and padded rows by hand, and
 * png_picture passes the bitmap to libpng's simplified writer. The library is looked up on the
 * first encode.
 */
#include "output/qrcode/qr_picture.h"

#include <png.h>
#include <qrencode.h>

#include "platform/system/shared_library.h"

namespace tarvo::qrcode {
namespace {

// Margin in modules on each side; pixels counts it twice in the picture's side.
constexpr int kQuietZone = 4;

// Entry points resolved from the shared library; loaded is true only when every lookup succeeded.
struct Calls {
    decltype(&QRcode_encodeString) encode_string = nullptr;
    decltype(&QRcode_free) free_code = nullptr;
    bool loaded = false;
};

// Mapped only by a run that draws a QR code.
const Calls* lib() {
    // A function-local static is initialised once, so a failed lookup is remembered and not
    // retried.
    static const Calls loaded = [] {
        Calls c;
        sys::LibrarySymbols take(TARVO_QRENCODE_LIBRARY);
        take(c.encode_string, "QRcode_encodeString");
        take(c.free_code, "QRcode_free");
        c.loaded = take.all();
        return c;
    }();
    // Null when any symbol is missing, so callers test a single pointer.
    return loaded.loaded ? &loaded : nullptr;
}

// Grey levels of the whole picture, row by row from the top.
std::vector<unsigned char> pixels(const QrMatrix& m, int scale, int* side) {
    *side = (m.width + 2 * kQuietZone) * scale;
    // Starts all white (255). For example, width 21 and scale 4 give a side of (21 + 8) * 4 = 116
    // and 116 * 116 bytes.
    std::vector<unsigned char> out(std::size_t(*side) * std::size_t(*side), 255);
    // Only dark modules are painted, each as a scale-by-scale block of 0, shifted right and down
    // by the quiet zone.
    for (int y = 0; y < m.width; ++y)
        for (int x = 0; x < m.width; ++x)
            if (m.dark[std::size_t(y * m.width + x)])
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        out[std::size_t(((y + kQuietZone) * scale + dy) * *side + (x + kQuietZone) * scale + dx)] = 0;
    return out;
}

// BMP header fields are little-endian.
void put16(std::string& s, unsigned v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}
void put32(std::string& s, unsigned v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

}  // namespace

// The text is copied to get a zero-terminated string; an embedded zero byte is rejected because
// the C string would cut the text there.
std::optional<QrMatrix> encode(std::string_view utf8) {
    const Calls* c = lib();
    if (!c) return std::nullopt;
    std::string text(utf8);
    if (text.find('\0') != std::string::npos) return std::nullopt;
    // Version 0 lets the library choose the smallest version that fits; the last argument keeps
    // case as given.
    QRcode* code = c->encode_string(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) return std::nullopt;
    QrMatrix m;
    m.width = code->width;
    m.dark.resize(std::size_t(code->width) * std::size_t(code->width));
    // Only bit 0 of each data byte marks a dark module; the higher bits are masked off.
    for (std::size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = code->data[i] & 1;
    // Freed once copied, so the returned matrix holds nothing of the library's.
    c->free_code(code);
    return m;
}

std::string bmp_picture(const QrMatrix& m, int scale) {
    int side = 0;
    std::vector<unsigned char> grey = pixels(m, scale, &side);
    // BMP rows are padded to a multiple of 4 bytes: side 29 gives 87 + 3 = 90, and & ~3 gives 88.
    unsigned row = (unsigned(side) * 3 + 3) & ~3u;
    unsigned data = row * unsigned(side);
    std::string out = "BM";
    // 54 is the 14-byte file header plus the 40-byte info header.
    put32(out, 54 + data);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, unsigned(side));
    // A positive height makes the rows bottom-up, which is why the loop below starts at the last
    // row.
    put32(out, unsigned(side));
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, data);
    put32(out, 2835);  // 72 dots per inch
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    for (int y = side - 1; y >= 0; --y) {  // bottom row first
        std::size_t start = out.size();
        // Each grey level is repeated for blue, green and red.
        for (int x = 0; x < side; ++x) out.append(3, char(grey[std::size_t(y * side + x)]));
        out.append(row - (out.size() - start), '\0');
    }
    return out;
}

std::optional<std::string> png_picture(const QrMatrix& m, int scale) {
    int side = 0;
    std::vector<unsigned char> grey = pixels(m, scale, &side);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(side);
    image.height = png_uint_32(side);
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    // The first call, with a null buffer, only reports the needed size; the second call writes
    // into a buffer of that size.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, grey.data(), 0, nullptr)) return std::nullopt;
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, grey.data(), 0, nullptr)) return std::nullopt;
    // Trims the buffer to the byte count the second call reports.
    bytes.resize(size);
    return bytes;
}

}  // namespace tarvo::qrcode
