#pragma once
// Picture files of the graphics statements: Windows bitmaps (1, 4, 8, 24 and
// 32 bits, run-length compressed 4 and 8 bits), PCX (1 and 8 bits, one or
// three planes), JPEG through the JPEG library, and the system's own picture
// format. Every decoder checks each size and run against the bytes it has:
// a damaged file is refused with a reason, never read beyond its end.
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/pictures/picture.h"

namespace tarvo::graphics {

enum class PictureFormat { bmp, bmp_rle, jpeg, pcx, own };

// The system's own picture format: "TOBR", version 1, width and height as
// 16-bit little-endian numbers, then the rows from the top, each run-length
// coded as (count 1-255, blue, green, red) groups.
inline constexpr char kOwnMagic[4] = {'T', 'O', 'B', 'R'};

// Any of the formats, told by the first bytes.
bool decode_picture(const std::vector<std::uint8_t>& bytes, Picture& picture, std::string& error);
bool decode_bmp(const std::vector<std::uint8_t>& bytes, Picture& picture, std::string& error);
bool decode_pcx(const std::vector<std::uint8_t>& bytes, Picture& picture, std::string& error);
bool decode_own(const std::vector<std::uint8_t>& bytes, Picture& picture, std::string& error);
bool decode_jpeg(const std::vector<std::uint8_t>& bytes, Picture& picture, std::string& error);

// A 24-bit bitmap.
std::vector<std::uint8_t> encode_bmp(const Picture& picture);
// An 8-bit bitmap, run-length compressed, with the given palette (at most 256
// colours; each pixel takes its nearest colour).
std::vector<std::uint8_t> encode_bmp_rle(const Picture& picture, const std::vector<Rgb>& palette);
// A PCX file of three 8-bit planes.
std::vector<std::uint8_t> encode_pcx(const Picture& picture);
std::vector<std::uint8_t> encode_own(const Picture& picture);
// Quality 1-100; false with the reason when the library fails.
bool encode_jpeg(const Picture& picture, int quality, std::vector<std::uint8_t>& out, std::string& error);

std::vector<std::uint8_t> encode_picture(const Picture& picture, PictureFormat format, const std::vector<Rgb>& palette,
                                         int quality, std::string& error);

// The format a file name's extension names (".bmp", ".jpg"/".jpeg", ".pcx",
// ".obr"); a bitmap otherwise.
PictureFormat format_of_name(const std::string& name);

}  // namespace tarvo::graphics
