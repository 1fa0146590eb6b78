/*
 * Turns a screen picture into printer bytes. screen_mode decodes a mode value; dots_of thresholds
 * the RGB pixels into Dots for the two ESC/P encoders, which pack eight rows into each column
 * byte, band by band. pcl_raster thresholds the picture itself into one or three bit planes per
 * row. graphic_print_screen checks the row size against the buffer first, then picks the encoder
 * by mode.
 */
#include "output/printer/screen_print.h"

#include <cstdio>

#include "host/messages/tarvo_error.h"

namespace tarvo::printer {

ScreenMode screen_mode(int value) {
    ScreenMode m;
    // For example, 154 gives 154 / 50 = 3, so 600 dpi and mode 4; 104 gives 300 dpi and 54 gives
    // 150 dpi, both mode 4. Values up to 50 keep the 300 dpi default.
    if (value > 50) {
        int q = value / 50;
        m.dpi = q == 1 ? 150 : q == 2 ? 300 : 600;
        m.mode = value % 50;
    } else {
        m.mode = value;
    }
    return m;
}

Dots dots_of(const Picture& p) {
    Dots d;
    d.width = p.width;
    d.height = p.height;
    d.on.resize(static_cast<std::size_t>(p.width) * p.height);
    for (std::size_t i = 0; i < d.on.size(); ++i) {
        const std::uint8_t* c = &p.rgb[i * 3];
        // A weighted sum of red, green and blue; a pixel prints below 128, so pure red (76) prints
        // and white (255) does not.
        int luminance = (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000;
        d.on[i] = luminance < 128;
    }
    return d;
}

std::string text_margin(int top_margin) {
    std::string out;
    for (int i = 0; i < top_margin; ++i) out += "\n\r";
    return out;
}

namespace {

// A 16-bit count, low byte first: a width of 10 gives 0x0a, 0x00.
void count(std::string& out, int n) {
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8 & 0xFF);
}

// One byte per column from 8 rows (`rows[0]` on bit 7).
std::string column_bytes(const Dots& d, const int (&rows)[8]) {
    std::string out;
    for (int x = 0; x < d.width; ++x) {
        std::uint8_t b = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (d.at(x, rows[bit])) b |= static_cast<std::uint8_t>(0x80 >> bit);
        out += static_cast<char>(b);
    }
    return out;
}

}  // namespace

std::string escp_8dot(const Dots& d) {
    std::string out = "\x1b" "3\x17";  // 23/216 inch a line
    // A height of 9 gives two bands; the second has only row 8, on bit 7.
    for (int top = 0; top < d.height; top += 8) {
        int rows[8];
        for (int i = 0; i < 8; ++i) rows[i] = top + i;
        out += "\x1bK";
        count(out, d.width);
        out += column_bytes(d, rows);
        out += "\r\n";
    }
    return out;
}

// A band is 16 rows: the even rows in the first pass, the odd rows 1/216 inch
// lower in the second.
std::string escp_two_pass(const Dots& d) {
    std::string out;
    for (int top = 0; top < d.height; top += 16) {
        for (int pass = 0; pass < 2; ++pass) {
            int rows[8];
            // Pass 0 takes rows top, top+2, ..., top+14, and pass 1 the odd rows. The feeds of 1
            // and 22 after the two passes add up to 23, the spacing of the 8-dot mode.
            for (int i = 0; i < 8; ++i) rows[i] = top + 2 * i + pass;
            out += "\x1bZ";
            count(out, d.width);
            out += column_bytes(d, rows);
            out += '\r';
            out += "\x1b" "3";
            out += static_cast<char>(pass == 0 ? 1 : 22);
            out += '\n';
        }
    }
    out += "\x1b" "3\x24";  // 1/6 inch again
    return out;
}

std::string pcl_raster(const Picture& p, int dpi, bool colour, int column) {
    char head[64];
    std::snprintf(head, sizeof head, "\x1b&a%04dC\x1b*t%dR\x1b*r2Q", column, dpi);
    std::string out = head;
    if (colour) out += "\x1b*r-3U";
    out += "\x1b*r1A";
    // Row bytes rounded up, so a width of 10 takes 2 bytes.
    int bytes = (p.width + 7) / 8;
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(bytes));
    for (int y = 0; y < p.height; ++y) {
        int planes = colour ? 3 : 1;
        for (int k = 0; k < planes; ++k) {
            std::fill(plane.begin(), plane.end(), 0);
            for (int x = 0; x < p.width; ++x) {
                const std::uint8_t* c = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
                bool on;
                // Plane k is set where channel k is below 128, so a red pixel (255, 0, 0) prints
                // in planes 1 and 2 only.
                if (colour) on = c[k] < 128;  // cyan where red is missing, and so on
                else on = (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000 < 128;
                if (on) plane[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
            char seq[16];
            // 'V' ends every plane of a row but the last, which 'W' ends.
            std::snprintf(seq, sizeof seq, "\x1b*b%04d%c", bytes, k + 1 < planes ? 'V' : 'W');
            out += seq;
            out.append(reinterpret_cast<const char*>(plane.data()), plane.size());
        }
    }
    out += "\x1b*rB";
    return out;
}

std::string graphic_print_screen(const Picture& picture, ScreenMode mode, std::size_t buffer) {
    // One byte per column for ESC/P, or width/8 rounded up for PCL (three times that in colour).
    // For example, width 10 in mode 2 gives 10 + 16 = 26, which a 20-byte buffer fails.
    std::size_t row = mode.mode >= 4 ? static_cast<std::size_t>((picture.width + 7) / 8) * (mode.mode == 5 ? 3 : 1)
                                     : static_cast<std::size_t>(picture.width);
    if (buffer && row + 16 > buffer) throw TarvoError(kErrorScreenTooLarge);
    switch (mode.mode) {
    case 2: return escp_8dot(dots_of(picture));
    case 3: return escp_two_pass(dots_of(picture));
    case 4: return pcl_raster(picture, mode.dpi, false);
    case 5: return pcl_raster(picture, mode.dpi, true);
    // Any other mode value, 1 and 6 included, falls back to monochrome PCL.
    default: return pcl_raster(picture, mode.dpi, false);
    }
}

}  // namespace tarvo::printer
