/*
 * Formats the values PDF objects are written from: numbers, literal and hex strings, text strings,
 * and deflated stream data. A lenient UTF-8 decoder serves the text-string encoding.
 */
#include "output/pdf/pdf_syntax.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tarvo::pdf {

std::string number(double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    // -0.5 becomes "-.5".
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    else if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
    return s;
}

std::string literal_string(std::string_view bytes) {
    std::string out = "(";
    for (unsigned char c : bytes) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            char buf[8];
            // Always three octal digits, so the escape cannot run into a following digit; byte 10
            // becomes \012.
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + ")";
}

std::string hex_string(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

std::u32string utf8_code_points(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the count of continuation bytes: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
        // When a continuation byte is missing, the lead byte alone is emitted as its own value and
        // decoding resumes at the next byte.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = extra == 3 ? c & 7 : extra == 2 ? c & 15 : extra == 1 ? c & 31 : c;
        bool ok = true;  // a stray continuation byte stands for itself
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (!ok) {
            out += static_cast<char32_t>(c);
            ++i;
        } else {
            out += cp;
            i += 1 + extra;
        }
    }
    return out;
}

std::string text_string_bytes(std::string_view utf8) {
    bool ascii = true;
    for (unsigned char c : utf8) ascii = ascii && c < 0x80;
    if (ascii) return std::string(utf8);
    std::string out = "\xFE\xFF";
    auto unit = [&out](unsigned u) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    };
    for (char32_t cp : utf8_code_points(utf8)) {
        // Above the basic plane a surrogate pair is written: U+1F600 gives D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

std::string deflate(std::string_view data) {
    // compressBound gives zlib's worst-case size; compress2 writes the real size back for the
    // resize.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                       static_cast<uLong>(data.size()), Z_BEST_COMPRESSION);
    if (rc != Z_OK) throw std::runtime_error("Flate error " + std::to_string(rc));
    out.resize(size);
    return out;
}

}  // namespace tarvo::pdf
