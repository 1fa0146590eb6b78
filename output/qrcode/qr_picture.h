#pragma once
// A QR code as a picture: black modules on white with the standard quiet
// zone of four modules, each module `scale` pixels square.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::qrcode {

struct QrMatrix {
    int width = 0;                   // modules per side
    std::vector<unsigned char> dark;  // width * width, row by row, 1 = dark
};

// The QR code of `utf8` (byte mode, error correction level M); nullopt when
// the text is too long for a QR code or libqrencode cannot be loaded.
std::optional<QrMatrix> encode(std::string_view utf8);

// The picture file's bytes: 24-bit BMP, or PNG (8-bit grey).
std::string bmp_picture(const QrMatrix& m, int scale);
std::optional<std::string> png_picture(const QrMatrix& m, int scale);

}  // namespace tarvo::qrcode
