/*
 * Builds the fixed-width text answers for flag, screen, printer, window and address queries. Each
 * function copies a template or chains fixed-size items, then overwrites known character positions
 * with current values. put_digits writes clamped zero-padded numbers into those positions, and
 * signed_item makes the five-character sign-and-digits item that the window strings chain
 * together. Window values come from WindowInfo through metric_value, and identifiers draw from a
 * caller-supplied 64-bit Mersenne Twister.
 */
#include "language/sysvars/templates.h"

#include <algorithm>
#include <cstdio>

namespace tarvo::sysvars {

namespace {

// Writes `value` as `width` zero-padded digits at `at` (clamped to the width).
void put_digits(std::string& s, std::size_t at, int width, long value) {
    // The clamp bound is 10^width - 1, so width 2 turns 123 into "99" and any negative value into
    // "00".
    long max = 1;
    for (int i = 0; i < width; ++i) max *= 10;
    value = std::clamp<long>(value, 0, max - 1);
    for (int i = width - 1; i >= 0; --i) {
        s[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

std::string signed_item(int v) {
    char buf[16];
    // The magnitude is capped at 9999, so -12 gives "-0012" and 12345 gives "+9999".
    std::snprintf(buf, sizeof buf, "%c%04d", v < 0 ? '-' : '+', std::min(std::abs(v), 9999));
    return buf;
}

}  // namespace

int flag_index(std::string_view code) {
    for (std::size_t i = 0; i < kFlagCodes.size(); ++i)
        if (kFlagCodes[i] == code) return static_cast<int>(i);
    return -1;
}

std::string flg_string(const FlagSettings& s) {
    std::string out(kFlgTemplate);
    // Pairs of three characters: sign and code. Position 6 holds A+digits,
    // position 19 the year pivot.
    std::size_t flag = 0;
    // The template holds 21 three-character pairs; the 19 pairs other than 6 and 19 take s.on in
    // order, so flag tracks the kFlagCodes index (pair 20, M4, reads on[18]).
    for (std::size_t pair = 0; pair < 21; ++pair) {
        std::size_t at = pair * 3;
        if (pair == 6) {
            out[at] = s.a_on ? '+' : '-';
            // Only the third character of the A pair changes, and a digit count above 9 writes
            // '9'.
            if (s.number_digits >= 0) out[at + 2] = static_cast<char>('0' + std::min(s.number_digits, 9));
            continue;
        }
        if (pair == 19) {
            out[at] = s.pivot_on ? '+' : '-';
            put_digits(out, at + 1, 2, s.year_pivot);
            continue;
        }
        out[at] = s.on[flag++] ? '+' : '-';
    }
    return out;
}

std::string vid_string(const WindowInfo& screen) {
    std::string out(kVidTemplate);
    // "VMG25+A+R+ED000+RT025+CT080+RG0000+CG0000"
    put_digits(out, 3, 2, screen.screen_rows);
    // Offsets follow the template: 3 is the two-digit count after "VMG" (rows above 99 show as
    // 99), 18 follows RT, 24 CT, 30 RG and 37 CG.
    put_digits(out, 18, 3, screen.screen_rows);
    put_digits(out, 24, 3, screen.screen_columns);
    put_digits(out, 30, 4, screen.canvas_height);
    put_digits(out, 37, 4, screen.width);
    return out;
}

std::string margins_string(const std::array<int, 4>& m) {
    std::string out(kMarginsTemplate);
    // Offsets 1, 6, 11 and 16 are the four-digit runs after each '+'.
    for (std::size_t i = 0; i < 4; ++i) put_digits(out, i * 5 + 1, 4, m[i]);
    return out;
}

std::string prn_string(const PrinterFacts& p) {
    std::string out(kPrnTemplate);
    // "NES+N+0+LI+BA021+RP060+CP072": lines per page after RP, columns after CP.
    put_digits(out, 19, 3, p.lines_per_page);
    put_digits(out, 25, 3, p.columns);
    // Truncating and then padding makes the name exactly 20 characters, so the result is always 28
    // + 20 + 20 characters.
    std::string name = p.name.substr(0, 20);
    name.resize(20, ' ');
    return out + name + margins_string(p.margins);
}

std::string win_string(const WindowInfo& w) {
    std::string out;
    for (int v : {w.left, w.top, w.width, w.height, w.rows, w.columns}) out += signed_item(v);
    return out;
}

std::string wino_string(const WindowInfo& w) {
    std::string out;
    for (int i = 0; i < 20; ++i) out += signed_item(metric_value(w, i));
    return out;
}

std::string padded_ipv4(std::string_view dotted) {
    int parts[4];
    char tail = 0;
    std::string text(dotted);
    if (std::sscanf(text.c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4)
        return text;
    for (int p : parts)
        if (p < 0 || p > 255) return text;
    char buf[20];
    std::snprintf(buf, sizeof buf, "%03d.%03d.%03d.%03d", parts[0], parts[1], parts[2], parts[3]);
    return buf;
}

Identifier new_identifier(std::mt19937_64& random) {
    std::uint8_t b[16];
    for (int i = 0; i < 16; i += 8) {
        std::uint64_t r = random();
        for (int k = 0; k < 8; ++k) b[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // variant 1
    static const char* hex = "0123456789ABCDEF";
    Identifier id;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of 36 characters, while
        // uuid gets the same 32 digits without them.
        if (i == 4 || i == 6 || i == 8 || i == 10) id.guid += '-';
        id.guid += hex[b[i] >> 4];
        id.guid += hex[b[i] & 15];
        id.uuid += hex[b[i] >> 4];
        id.uuid += hex[b[i] & 15];
    }
    return id;
}

}  // namespace tarvo::sysvars
