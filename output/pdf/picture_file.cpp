/*
 * Reads a picture file whole and passes it to the document. Bytes starting FF D8 go to
 * PdfDocument::jpeg unchanged. Bytes starting "BM" are parsed as an uncompressed Windows bitmap,
 * whose rows are unpadded and put top first. They are handed over either as palette indices with
 * an RGB palette or as RGB triples.
 */
#include "output/pdf/picture_file.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace tarvo::pdf {
namespace {

std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

void place_bitmap(PdfDocument& doc, const std::string& b, const std::string& path, double x, double y, double w, double h) {
    auto bad = [&path](const char* why) { return PdfError(path + ": " + why); };
    // 54 bytes cover the 14-byte file header and a 40-byte information header, whose fields are
    // read at fixed offsets.
    if (b.size() < 54) throw bad("not a bitmap");
    std::uint32_t data = le(b, 10, 4), header = le(b, 14, 4);
    if (header < 40) throw bad("old bitmap header");
    auto width = static_cast<std::int32_t>(le(b, 18, 4)), height = static_cast<std::int32_t>(le(b, 22, 4));
    int bits = static_cast<int>(le(b, 28, 2));
    std::uint32_t compression = le(b, 30, 4), used = le(b, 46, 4);
    if (compression != 0 && !(compression == 3 && bits == 32)) throw bad("compressed bitmaps are not printed");
    // A positive height stores rows bottom first; row(r) maps rows so that r 0 is always the top
    // row.
    bool bottom_up = height > 0;
    if (height < 0) height = -height;
    if (width <= 0 || height <= 0 || width > 30000 || height > 30000) throw bad("bitmap size");
    // Rows are padded to 4 bytes: width 10 at 24 bits is 30 bytes, stored as 32.
    std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
    if (data + stride * static_cast<std::size_t>(height) > b.size()) throw bad("bitmap shorter than its size");
    auto row = [&](int r) { return b.data() + data + stride * static_cast<std::size_t>(bottom_up ? height - 1 - r : r); };
    if (bits == 1 || bits == 4 || bits == 8) {
        // A colour count of 0 means the full 2^bits. The palette follows the headers, each entry
        // stored B, G, R and an unused byte, and is reordered to R, G, B.
        std::size_t colours = used ? used : std::size_t{1} << bits;
        std::size_t table = 14 + header;
        if (table + colours * 4 > b.size()) throw bad("palette missing");
        std::string palette;
        for (std::size_t i = 0; i < colours; ++i) {
            palette += b[table + i * 4 + 2];
            palette += b[table + i * 4 + 1];
            palette += b[table + i * 4];
        }
        // Index rows are passed without padding: width 10 at 4 bits packs into 5 bytes.
        std::size_t packed = (static_cast<std::size_t>(width) * bits + 7) / 8;
        std::string rows;
        for (int r = 0; r < height; ++r) rows.append(row(r), packed);
        doc.indexed_image(width, height, bits, rows, palette, x, y, w, h);
    } else if (bits == 24 || bits == 32) {
        std::string rgb;
        rgb.reserve(static_cast<std::size_t>(width) * height * 3);
        // 24-bit pixels take 3 bytes and 32-bit pixels 4, with the fourth skipped; the bytes are
        // stored B, G, R.
        int step = bits / 8;
        for (int r = 0; r < height; ++r) {
            const char* p = row(r);
            for (int c = 0; c < width; ++c, p += step) {
                rgb += p[2];
                rgb += p[1];
                rgb += p[0];
            }
        }
        doc.rgb_image(width, height, rgb, x, y, w, h);
    } else {
        throw bad("bitmaps of 1, 4, 8, 24 or 32 bits are printed");
    }
}

}  // namespace

void place_picture_file(PdfDocument& doc, const std::string& path, double x, double y, double w, double h) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PdfError(path + ": cannot be read");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFF && static_cast<std::uint8_t>(bytes[1]) == 0xD8)
        doc.jpeg(bytes, x, y, w, h);
    else if (bytes.rfind("BM", 0) == 0)
        place_bitmap(doc, bytes, path, x, y, w, h);
    else
        throw PdfError(path + ": neither a JPEG picture nor a bitmap");
}

}  // namespace tarvo::pdf
