/*
 * Reads and writes the pictures of the graphics statements as byte vectors. Decoders fill a
 * Picture from BMP, PCX, JPEG or the system's own run-length format, and encoders turn a Picture
 * back into those bytes. Each decoder sends its claimed size through make, which applies
 * picture_size_allowed before allocating pixels. A decoder that refuses a file puts the reason in
 * the error string and returns false. decode_picture picks the codec from the leading bytes;
 * encode_picture picks it from a PictureFormat, which format_of_name can derive from a file
 * extension. JPEG work goes through libjpeg, whose fatal errors become a longjmp back to the
 * calling codec.
 */
#include "graphics/pictures/picture_files.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace tarvo::graphics {
namespace {

// Little-endian reads that return 0 instead of touching bytes past the end, so header fields of a
// truncated file read as zero.
unsigned u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return at + 2 <= b.size() ? unsigned(b[at]) | unsigned(b[at + 1]) << 8 : 0;
}
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return at + 4 <= b.size() ? std::uint32_t(u16(b, at)) | std::uint32_t(u16(b, at + 2)) << 16 : 0;
}
// Little-endian writes appended to the buffer, the counterparts of u16 and u32.
void put16(std::vector<std::uint8_t>& b, unsigned v) { b.push_back(std::uint8_t(v)), b.push_back(std::uint8_t(v >> 8)); }
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) { put16(b, v & 0xFFFF), put16(b, v >> 16); }

// Stores the reason and returns false, so each refusal is a single return statement.
bool fail(std::string& error, const std::string& why) {
    error = why;
    return false;
}

// Sizes arrive as long long so negative or oversized header values reach picture_size_allowed
// unchanged instead of wrapped into int. Only after that check are they narrowed and width *
// height Rgb{} pixels allocated.
bool make(Picture& p, long long width, long long height, std::string& error) {
    if (!picture_size_allowed(width, height))
        return fail(error, "picture size " + std::to_string(width) + " x " + std::to_string(height) + " not allowed");
    p.width = int(width), p.height = int(height);
    p.pixels.assign(std::size_t(width) * std::size_t(height), Rgb{});
    return true;
}

// Run-length coded bitmap (4 or 8 bits) into indices, rows from the bottom.
bool decode_rle(const std::vector<std::uint8_t>& b, std::size_t at, int width, int height, int bits,
                std::vector<std::uint8_t>& out, std::string& error) {
    // Pixels the stream never reaches keep index 0. put drops any pixel outside the picture but
    // still advances x, so an overlong run or delta cannot write out of bounds.
    out.assign(std::size_t(width) * std::size_t(height), 0);
    int x = 0, y = 0;
    auto put = [&](int index) {
        if (x < width && y < height) out[std::size_t(y) * std::size_t(width) + std::size_t(x)] = std::uint8_t(index);
        ++x;
    };
    while (at + 1 < b.size()) {
        // Each pair is either an encoded run or, when count is 0, an escape chosen by the second
        // byte. In an encoded run the value repeats; in 4 bits its two nibbles alternate, high
        // first.
        int count = b[at], value = b[at + 1];
        at += 2;
        if (count > 0) {
            for (int i = 0; i < count; ++i) put(bits == 8 ? value : (i % 2 ? value & 0x0F : value >> 4));
            continue;
        }
        if (value == 0) {  // end of line
            x = 0, ++y;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // delta
            if (at + 1 >= b.size()) break;
            // A delta moves right and up by two unsigned bytes without writing, so skipped pixels
            // keep index 0.
            x += b[at], y += b[at + 1];
            at += 2;
        } else {  // absolute run of `value` pixels, padded to a word
            // In 4 bits two pixels share a byte, so a run of 3 reads 2 bytes, and the bounds check
            // comes before any read. Example from the test data: 0, 3, 0x34, 0x50 gives indices 3,
            // 4, 5 and moves at by 2.
            std::size_t bytes = bits == 8 ? std::size_t(value) : (std::size_t(value) + 1) / 2;
            if (at + bytes > b.size()) return fail(error, "run beyond the end of the bitmap");
            for (int i = 0; i < value; ++i)
                put(bits == 8 ? b[at + std::size_t(i)] : (i % 2 ? b[at + std::size_t(i / 2)] & 0x0F : b[at + std::size_t(i / 2)] >> 4));
            // Absolute runs are padded to an even byte count: 3 bytes advance at by 4, 2 bytes by
            // 2.
            at += (bytes + 1) & ~std::size_t(1);
        }
        // Once every row is filled, the rest of the stream is ignored.
        if (y >= height) return true;
    }
    return true;  // a missing end mark leaves the rest at colour 0
}

}  // namespace

bool decode_bmp(const std::vector<std::uint8_t>& b, Picture& p, std::string& error) {
    // 26 bytes cover the file header plus the 12-byte core header; the 40-byte info header
    // additionally needs 54 bytes.
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return fail(error, "not a bitmap");
    std::uint32_t offset = u32(b, 10), header = u32(b, 14);
    long long width, height;
    unsigned bits, compression = 0, used = 0, entry = 4;
    // A 12-byte header holds unsigned 16-bit sizes and 3-byte palette entries. Larger headers hold
    // signed 32-bit sizes, compression, the used-colour count and 4-byte palette entries.
    if (header == 12) {
        width = u16(b, 18), height = u16(b, 20), bits = u16(b, 24), entry = 3;
    } else if (header >= 40 && b.size() >= 54) {
        width = std::int32_t(u32(b, 18)), height = std::int32_t(u32(b, 22));
        bits = u16(b, 28), compression = u32(b, 30), used = u32(b, 46);
    } else {
        return fail(error, "unknown bitmap header");
    }
    // A negative height marks rows stored from the top; it is made positive before the size check.
    bool top_down = height < 0;
    if (top_down) height = -height;
    if (!make(p, width, height, error)) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return fail(error, "unsupported bits per pixel");
    // Compression 1 and 2 are run-length coding for 8 and 4 bits. Compression 3 is accepted only
    // with 32 bits, whose pixels are then read in the same blue, green, red, spare order.
    if (compression == 1 && bits != 8) return fail(error, "8-bit run-length coding with " + std::to_string(bits) + " bits");
    if (compression == 2 && bits != 4) return fail(error, "4-bit run-length coding with " + std::to_string(bits) + " bits");
    if (compression > 3 || (compression == 3 && bits != 32)) return fail(error, "unsupported bitmap compression");
    if ((compression == 1 || compression == 2) && top_down) return fail(error, "run-length coded bitmap stored top-down");
    std::vector<Rgb> palette;
    if (bits <= 8) {
        // The palette follows the header at 14 + header. Without a used count it has 2^bits
        // entries, for example 16 for 4 bits. Entries are stored blue first, and reading stops at
        // the end of the bytes; indices past the palette read as Rgb{} through colour.
        std::size_t count = used ? std::min<std::size_t>(used, 256) : std::size_t(1) << bits;
        std::size_t at = 14 + header;
        for (std::size_t i = 0; i < count && at + 3 <= b.size(); ++i, at += entry)
            palette.push_back({b[at + 2], b[at + 1], b[at]});
    }
    if (offset >= b.size()) return fail(error, "bitmap without pixels");
    auto colour = [&](unsigned index) { return index < palette.size() ? palette[index] : Rgb{}; };
    const int w = p.width, h = p.height;
    // decode_rle writes the bottom row first, so index row y lands on picture row h - 1 - y.
    if (compression == 1 || compression == 2) {
        std::vector<std::uint8_t> indices;
        if (!decode_rle(b, offset, w, h, int(bits), indices, error)) return false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.at(x, h - 1 - y) = colour(indices[std::size_t(y) * std::size_t(w) + std::size_t(x)]);
        return true;
    }
    // Rows are padded to 4 bytes: 13 pixels of 24 bits are 39 bytes, rounded to a stride of 40.
    // The whole pixel area is checked once here, so the row reads below need no further bounds
    // checks.
    std::size_t stride = ((std::size_t(w) * bits + 31) / 32) * 4;
    if (offset + stride * std::size_t(h) > b.size()) return fail(error, "bitmap shorter than its size");
    for (int y = 0; y < h; ++y) {
        // Bottom-up files keep picture row y at stored row h - 1 - y.
        const std::uint8_t* row = b.data() + offset + stride * std::size_t(top_down ? y : h - 1 - y);
        for (int x = 0; x < w; ++x) {
            Rgb& c = p.at(x, y);
            switch (bits) {
                // Within a byte, the leftmost pixel is the high bit for 1 bit and the high nibble
                // for 4 bits.
                case 1: c = colour((row[x / 8] >> (7 - x % 8)) & 1); break;
                case 4: c = colour(x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4); break;
                case 8: c = colour(row[x]); break;
                // 24- and 32-bit pixels are stored blue, green, red; the fourth byte of a 32-bit
                // pixel is not read.
                case 24: c = {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]}; break;
                default: c = {row[x * 4 + 2], row[x * 4 + 1], row[x * 4]}; break;
            }
        }
    }
    return true;
}

bool decode_pcx(const std::vector<std::uint8_t>& b, Picture& p, std::string& error) {
    // The 128-byte header holds bits per pixel at 3, the window corners at 4 to 11, a 16-colour
    // palette at 16, the plane count at 65 and the bytes per plane line at 66.
    if (b.size() < 128 || b[0] != 0x0A) return fail(error, "not a PCX picture");
    unsigned bits = b[3], planes = b[65], line = u16(b, 66);
    // Width and height are inclusive corner differences in long long, so a window whose end lies
    // before its start gives a non-positive size for make to judge.
    long long width = (long long)u16(b, 8) - u16(b, 4) + 1, height = (long long)u16(b, 10) - u16(b, 6) + 1;
    if (!make(p, width, height, error)) return false;
    bool known = (bits == 8 && (planes == 1 || planes == 3)) || (bits == 1 && (planes == 1 || planes == 4)) ||
                 (bits == 4 && planes == 1);
    if (!known) return fail(error, "unsupported PCX layout");
    // Each plane line must hold at least width * bits bits, so the pixel loop below stays within
    // its row.
    if (std::size_t(line) * 8 < std::size_t(width) * bits) return fail(error, "PCX line shorter than the picture");
    const std::size_t row_bytes = std::size_t(line) * planes;
    // Rows are unpacked into a zeroed buffer of line bytes per plane; a short stream leaves the
    // rest at 0 instead of failing.
    std::vector<std::uint8_t> data(row_bytes * std::size_t(height), 0);
    std::size_t at = 128, out = 0, end = b.size();
    // An 8-bit single-plane file may end with 0x0C and 768 palette bytes; end then stops the pixel
    // stream before that trailer.
    bool palette_at_end = bits == 8 && planes == 1 && b.size() >= 128 + 769 && b[b.size() - 769] == 0x0C;
    if (palette_at_end) end = b.size() - 769;
    while (out < data.size() && at < end) {
        std::uint8_t c = b[at++];
        // Only with encoding byte 1 does a byte with its top two bits set mean a run. Its low six
        // bits count 0 to 63 copies of the next byte, clipped to the buffer; for example 0xC3,
        // 0x20 writes three 0x20 bytes.
        if (b[2] == 1 && (c & 0xC0) == 0xC0) {
            if (at >= end) break;
            std::size_t n = std::min<std::size_t>(c & 0x3F, data.size() - out);
            std::memset(data.data() + out, b[at++], n);
            out += n;
        } else {
            data[out++] = c;
        }
    }
    // Without a trailer, an 8-bit file reads its index as a grey level. Other layouts take the 16
    // header colours, and one-plane 1-bit files are always black and white.
    std::vector<Rgb> palette(256);
    if (palette_at_end)
        for (int i = 0; i < 256; ++i) palette[i] = {b[end + 1 + i * 3], b[end + 2 + i * 3], b[end + 3 + i * 3]};
    else if (bits == 8)
        for (int i = 0; i < 256; ++i) palette[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
    else
        for (int i = 0; i < 16; ++i) palette[i] = {b[16 + i * 3], b[17 + i * 3], b[18 + i * 3]};
    if (bits == 1 && planes == 1) palette[0] = {0, 0, 0}, palette[1] = {255, 255, 255};
    for (int y = 0; y < p.height; ++y) {
        const std::uint8_t* row = data.data() + row_bytes * std::size_t(y);
        for (int x = 0; x < p.width; ++x) {
            Rgb& c = p.at(x, y);
            // Planes follow one another within a row: red at 0, green at line and blue at 2 *
            // line.
            if (bits == 8 && planes == 3) {
                c = {row[x], row[line + x], row[2 * line + x]};
            } else if (bits == 8) {
                c = palette[row[x]];
            } else if (bits == 4) {
                c = palette[x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4];
            } else {
                // With 4 planes each pixel takes one bit from each plane, plane k giving bit k of
                // the palette index.
                unsigned index = 0;
                for (unsigned plane = 0; plane < planes; ++plane)
                    index |= unsigned((row[plane * line + x / 8] >> (7 - x % 8)) & 1) << plane;
                c = palette[index];
            }
        }
    }
    return true;
}

bool decode_own(const std::vector<std::uint8_t>& b, Picture& p, std::string& error) {
    // 9 bytes cover the magic, the version and the two 16-bit sizes.
    if (b.size() < 9 || std::memcmp(b.data(), kOwnMagic, 4) != 0) return fail(error, "not a picture of this system");
    if (b[4] != 1) return fail(error, "unknown picture version " + std::to_string(b[4]));
    if (!make(p, u16(b, 5), u16(b, 7), error)) return false;
    std::size_t at = 9;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width;) {
            // Each group is count, blue, green, red, and it must fit in the bytes before it is
            // read.
            if (at + 4 > b.size()) return fail(error, "picture shorter than its size");
            int n = b[at];
            // A zero count would never advance x, and a run may not cross a row end; either
            // refuses the file.
            if (n == 0 || x + n > p.width) return fail(error, "damaged picture run");
            for (int i = 0; i < n; ++i) p.at(x + i, y) = {b[at + 3], b[at + 2], b[at + 1]};
            x += n, at += 4;
        }
    return true;
}

namespace {
// manager is the first member, so the jpeg_error_mgr pointer the library hands back can be cast to
// the whole JpegFailure to reach jump.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};
void jpeg_failure_setup(JpegFailure& f) {
    // Library errors jump back to the setjmp of the codec that installed them instead of taking
    // the library's default exit, and library messages are not printed.
    f.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegFailure*>(c->err)->jump, 1); };
    f.manager.output_message = [](j_common_ptr) {};
}
}  // namespace

bool decode_jpeg(const std::vector<std::uint8_t>& bytes, Picture& p, std::string& error) {
    jpeg_decompress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    jpeg_failure_setup(failure);
    std::vector<std::uint8_t> row;
    // Any later libjpeg error resumes here with a nonzero result, so the decompressor is destroyed
    // and the reason returned.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return fail(error, "damaged JPEG picture");
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // The size from the header is checked before decompression starts allocating.
    if (!picture_size_allowed(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return fail(error, "JPEG picture too large");
    }
    // Asking for RGB output makes the library convert greyscale or YCbCr data, so each scanline
    // has 3 bytes per pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    make(p, info.output_width, info.output_height, error);
    row.resize(std::size_t(p.width) * 3);
    // output_scanline is read before each call, so it is the index of the row about to be decoded.
    while (info.output_scanline < info.output_height) {
        int y = int(info.output_scanline);
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&info, &r, 1);
        for (int x = 0; x < p.width; ++x) p.at(x, y) = {row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool decode_picture(const std::vector<std::uint8_t>& b, Picture& p, std::string& error) {
    // Formats are told by their leading bytes: FF D8 starts a JPEG, "BM" a bitmap, kOwnMagic the
    // own format and 0x0A a PCX file; anything else is refused.
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return decode_jpeg(b, p, error);
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return decode_bmp(b, p, error);
    if (b.size() >= 4 && std::memcmp(b.data(), kOwnMagic, 4) == 0) return decode_own(b, p, error);
    if (!b.empty() && b[0] == 0x0A) return decode_pcx(b, p, error);
    return fail(error, "unknown picture format");
}

namespace {
// Builds the 14-byte file header and the 40-byte info header for palette 4-byte entries expected
// right after them, so pixel data starts at 54 + 4 * palette.
std::vector<std::uint8_t> bmp_headers(int width, int height, int bits, unsigned compression, std::size_t palette,
                                      std::size_t pixel_bytes) {
    std::vector<std::uint8_t> b;
    std::size_t offset = 14 + 40 + palette * 4;
    b.push_back('B'), b.push_back('M');
    put32(b, std::uint32_t(offset + pixel_bytes)), put32(b, 0), put32(b, std::uint32_t(offset));
    // A positive height marks the file as bottom-up, so encoders must write the last picture row
    // first.
    put32(b, 40), put32(b, std::uint32_t(width)), put32(b, std::uint32_t(height));
    put16(b, 1), put16(b, unsigned(bits)), put32(b, compression), put32(b, std::uint32_t(pixel_bytes));
    // 3780 pixels per metre is about 96 dots per inch; the colours-used field gives decode_bmp the
    // palette length.
    put32(b, 3780), put32(b, 3780), put32(b, std::uint32_t(palette)), put32(b, 0);
    return b;
}
}  // namespace

std::vector<std::uint8_t> encode_bmp(const Picture& p) {
    // Each row of 3-byte pixels is rounded up to 4 bytes; width 13 gives 40.
    std::size_t stride = (std::size_t(p.width) * 3 + 3) & ~std::size_t(3);
    std::vector<std::uint8_t> b = bmp_headers(p.width, p.height, 24, 0, 0, stride * std::size_t(p.height));
    for (int y = p.height - 1; y >= 0; --y) {
        std::size_t start = b.size();
        for (int x = 0; x < p.width; ++x) {
            const Rgb& c = p.at(x, y);
            b.push_back(c.b), b.push_back(c.g), b.push_back(c.r);
        }
        // Pads the row just written with zeros up to the stride.
        b.resize(start + stride, 0);
    }
    return b;
}

std::vector<std::uint8_t> encode_bmp_rle(const Picture& p, const std::vector<Rgb>& palette_in) {
    // At most 256 colours are kept, the limit of an 8-bit index. An empty palette gets one Rgb{}
    // entry so every pixel has an index.
    std::vector<Rgb> palette(palette_in.begin(), palette_in.begin() + std::min<std::ptrdiff_t>(256, std::ptrdiff_t(palette_in.size())));
    if (palette.empty()) palette.push_back({});
    // Caches the chosen index per packed 24-bit colour, so each distinct colour is matched against
    // the palette once.
    std::unordered_map<std::uint32_t, std::uint8_t> nearest;
    auto index_of = [&](const Rgb& c) {
        std::uint32_t key = std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
        auto it = nearest.find(key);
        if (it != nearest.end()) return it->second;
        long best = -1;
        std::uint8_t best_i = 0;
        for (std::size_t i = 0; i < palette.size(); ++i) {
            long dr = long(palette[i].r) - c.r, dg = long(palette[i].g) - c.g, db = long(palette[i].b) - c.b;
            long d = dr * dr + dg * dg + db * db;
            // Distance is the squared difference summed over the three channels; on equal distance
            // the earlier entry stays.
            if (best < 0 || d < best) best = d, best_i = std::uint8_t(i);
        }
        return nearest[key] = best_i;
    };
    std::vector<std::uint8_t> data;
    for (int y = p.height - 1; y >= 0; --y) {
        for (int x = 0; x < p.width;) {
            std::uint8_t v = index_of(p.at(x, y));
            int n = 1;
            while (x + n < p.width && n < 255 && index_of(p.at(x + n, y)) == v) ++n;
            // Only encoded runs of 1 to 255 are written, never absolute runs; for example, indices
            // 3, 3, 3, 5 become 3, 3, 1, 5.
            data.push_back(std::uint8_t(n)), data.push_back(v);
            x += n;
        }
        // Rows go bottom first, each ending with the 0, 0 end-of-line escape. The top row, written
        // last, ends instead with 0, 1, the end of the bitmap.
        data.push_back(0), data.push_back(y == 0 ? 1 : 0);
    }
    // Compression 1 is the 8-bit run-length coding that decode_bmp reads back through decode_rle.
    std::vector<std::uint8_t> b = bmp_headers(p.width, p.height, 8, 1, palette.size(), data.size());
    for (const Rgb& c : palette) b.push_back(c.b), b.push_back(c.g), b.push_back(c.r), b.push_back(0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::vector<std::uint8_t> encode_pcx(const Picture& p) {
    std::vector<std::uint8_t> b(128, 0);
    // Plane lines are rounded up to an even byte count, so width 13 gives 14; the extra byte
    // repeats the last column.
    unsigned line = (unsigned(p.width) + 1) & ~1u;
    // Manufacturer byte, version 5, run-length encoding, 8 bits per pixel.
    b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = 8;
    auto set16 = [&](std::size_t at, unsigned v) { b[at] = std::uint8_t(v), b[at + 1] = std::uint8_t(v >> 8); };
    // The window runs from 0, 0 to width - 1, height - 1, since the header was zeroed, at 72 dpi.
    // The offsets match those decode_pcx reads.
    set16(8, unsigned(p.width - 1)), set16(10, unsigned(p.height - 1)), set16(12, 72), set16(14, 72);
    // Three planes, line bytes per plane, palette info 1.
    b[65] = 3, set16(66, line), set16(68, 1);
    std::vector<std::uint8_t> plane(line);
    for (int y = 0; y < p.height; ++y)
        for (int k = 0; k < 3; ++k) {
            for (unsigned x = 0; x < line; ++x) {
                const Rgb& c = p.at(int(std::min<unsigned>(x, unsigned(p.width - 1))), y);
                plane[x] = k == 0 ? c.r : k == 1 ? c.g : c.b;
            }
            for (unsigned x = 0; x < line;) {
                unsigned n = 1;
                while (x + n < line && n < 63 && plane[x + n] == plane[x]) ++n;
                // Runs hold at most 63 bytes, the most six bits can count. A single byte of 0xC0
                // or more still needs a count byte, or the decoder would take it for a count: 0xC5
                // alone is written as C1 C5.
                if (n > 1 || plane[x] >= 0xC0) b.push_back(std::uint8_t(0xC0 | n));
                b.push_back(plane[x]);
                x += n;
            }
        }
    return b;
}

std::vector<std::uint8_t> encode_own(const Picture& p) {
    // Magic, version 1 and 16-bit width and height, the header decode_own checks.
    std::vector<std::uint8_t> b(kOwnMagic, kOwnMagic + 4);
    b.push_back(1), put16(b, unsigned(p.width)), put16(b, unsigned(p.height));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width;) {
            const Rgb& c = p.at(x, y);
            int n = 1;
            while (x + n < p.width && n < 255 && p.at(x + n, y) == c) ++n;
            // Runs of equal pixels, at most 255 and never crossing a row, each stored as count,
            // blue, green, red.
            b.push_back(std::uint8_t(n)), b.push_back(c.b), b.push_back(c.g), b.push_back(c.r);
            x += n;
        }
    return b;
}

bool encode_jpeg(const Picture& p, int quality, std::vector<std::uint8_t>& out, std::string& error) {
    jpeg_compress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    jpeg_failure_setup(failure);
    // jpeg_mem_dest allocates the output buffer; it is released with std::free on both the success
    // and the failure path.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<std::uint8_t> row(std::size_t(p.width) * 3);
    // Any libjpeg error after this point resumes here, releasing the compressor and whatever
    // buffer was produced.
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return fail(error, "JPEG picture cannot be written");
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(p.width), info.image_height = JDIMENSION(p.height);
    info.input_components = 3, info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Quality is clamped to 1-100 before the library sees it; TRUE keeps the quantisation tables
    // within baseline limits.
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        int y = int(info.next_scanline);
        for (int x = 0; x < p.width; ++x) {
            const Rgb& c = p.at(x, y);
            row[std::size_t(x) * 3] = c.r, row[std::size_t(x) * 3 + 1] = c.g, row[std::size_t(x) * 3 + 2] = c.b;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied out before the compressor is destroyed and the buffer freed.
    out.assign(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return true;
}

std::vector<std::uint8_t> encode_picture(const Picture& p, PictureFormat format, const std::vector<Rgb>& palette,
                                         int quality, std::string& error) {
    std::vector<std::uint8_t> out;
    switch (format) {
        case PictureFormat::bmp: return encode_bmp(p);
        case PictureFormat::bmp_rle: return encode_bmp_rle(p, palette);
        case PictureFormat::pcx: return encode_pcx(p);
        case PictureFormat::own: return encode_own(p);
        // On JPEG failure out stays empty and error holds the reason. Only bmp_rle uses palette
        // and only jpeg uses quality.
        case PictureFormat::jpeg: encode_jpeg(p, quality, out, error); return out;
    }
    return out;
}

PictureFormat format_of_name(const std::string& name) {
    std::string ext;
    // The extension is whatever follows the last dot, lowercased; a name without a dot yields a
    // bitmap. bmp_rle is never chosen by name.
    if (auto dot = name.rfind('.'); dot != std::string::npos) ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "jpg" || ext == "jpeg") return PictureFormat::jpeg;
    if (ext == "pcx") return PictureFormat::pcx;
    if (ext == "obr") return PictureFormat::own;
    return PictureFormat::bmp;
}

}  // namespace tarvo::graphics
