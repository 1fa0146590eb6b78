/*
 * Turns a print file in internal code into an RTF document in one pass. print_file_to_rtf gathers
 * plain characters in a run and hands it to rtf_text, which escapes each code point through
 * append_code_point, whenever an attribute code, page break, line end or kept tab needs writing.
 * Attribute codes ask the RtfAttributeLook from attribute_look for a size and underline. For a
 * text printer that look comes from the attribute tables' printer bytes, read by read_sequence and
 * turned into a size by half_points_of. The document opens with rtf_header or with a template
 * whose trailing brace is moved after the text.
 */
#include "output/exports/rtf_conversion.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "output/printer/printer_definition.h"
#include "platform/codepages/code_page.h"
#include "platform/codepages/export_text.h"

namespace tarvo::exports {
namespace {

constexpr char kEsc = 27;

void append_code_point(std::string& out, char32_t cp) {
    // Braces and the backslash are RTF syntax and lie below 0x80, so they must be tested before
    // the plain seven-bit branch.
    if (cp == '\\' || cp == '{' || cp == '}') {
        out += '\\';
        out += static_cast<char>(cp);
    } else if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (int b = from_unicode(cp, kPageWin1250); b >= 0) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\'%02x", b);
        out += hex;
    } else {
        // RTF's Unicode control takes a signed 16-bit number, then a stand-in.
        const long n = cp > 0xFFFF ? '?' : static_cast<long>(static_cast<std::int16_t>(cp));
        out += "\\u" + std::to_string(n) + "?";
    }
}

// Pitch (characters per inch) and underline a sequence of printer bytes sends.
struct SequenceLook {
    // 0 means no pitch was found, which half_points_of turns into 0 half points, so the size is
    // left as it is.
    double cpi = 0;
    int width_factor = 1;
    int underline = -1;  // -1 not said, 0 off, 1 on
};

// Commands are applied in order, so a later pitch or underline in the same sequence overrides an
// earlier one.
void read_sequence(std::string_view s, SequenceLook& look) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // SI and DC2 count on their own, without ESC, so they are checked before the ESC test.
        if (c == 15) look.cpi = 17.14;  // SI: condensed
        if (c == 18) look.cpi = 10;     // DC2: condensed off
        if (c != kEsc || i + 1 >= s.size()) continue;
        const char k = s[i + 1];
        if (k == 'P') look.cpi = 10;
        else if (k == 'M') look.cpi = 12;
        else if (k == 'g') look.cpi = 15;
        else if (k == 15) look.cpi = 17.14;
        else if (k == 'W' && i + 2 < s.size()) look.width_factor = (s[i + 2] == 1 || s[i + 2] == '1') ? 2 : 1;
        else if (k == '-' && i + 2 < s.size()) look.underline = (s[i + 2] == 1 || s[i + 2] == '1') ? 1 : 0;
        else if (k == '(' && i + 2 < s.size() && s[i + 2] == 's') {
            // PCL: ESC ( s <number> H sets the pitch.
            std::size_t p = i + 3, start = p;
            while (p < s.size() && ((s[p] >= '0' && s[p] <= '9') || s[p] == '.')) ++p;
            // The pitch changes only when digits are followed by 'H'; "ESC ( s 16.67H" gives
            // 16.67.
            if (p > start && p < s.size() && s[p] == 'H') look.cpi = std::atof(std::string(s.substr(start, p - start)).c_str());
        } else if (k == '&' && i + 3 < s.size() && s[i + 2] == 'd') {
            // Any byte other than '@' after ESC & d counts as underline on.
            look.underline = s[i + 3] == '@' ? 0 : 1;  // PCL underline off / on
        }
    }
}

// 240 half points per inch of pitch: 10 cpi gives 24, 12 gives 20 and 17.14 gives 14; a width
// factor of 2 at 10 cpi gives 48.
int half_points_of(double cpi, int width_factor) {
    if (cpi <= 0) return 0;
    // Courier's advance is 0.6 em: 12 characters to the inch is 10 points.
    return static_cast<int>(std::lround(240.0 / cpi * width_factor));
}

}  // namespace

// The text-printer look captures `definition` by reference, so the definition must outlive every
// call of the returned function.
RtfAttributeLook attribute_look(const printer::PrinterDefinition& definition, int default_font) {
    if (definition.text_printer()) {
        return [&definition](int first, int second, int third) {
            SequenceLook s;
            auto entry = [&](int table, int digit) {
                const auto& t = definition.attributes[static_cast<std::size_t>(table)];
                // Digit 0 and digits past the end of a table read nothing. The second digit reads
                // table 0, the first table 1 and the third table 2, so table 2 has the last word
                // on pitch and underline.
                if (digit > 0 && static_cast<std::size_t>(digit) < t.size()) read_sequence(t[static_cast<std::size_t>(digit)], s);
            };
            entry(0, second);
            entry(1, first);
            entry(2, third);
            RtfLook look;
            look.half_points = half_points_of(s.cpi, s.width_factor);
            look.underline = s.underline == 1;
            return look;
        };
    }
    // A page printer's size comes only from the default font record (a 1-based index), whose
    // fourth value is read as the pitch: 10 gives 24 half points for every attribute. An index out
    // of range leaves 0.
    int half_points = 0;
    if (default_font > 0 && static_cast<std::size_t>(default_font) <= definition.fonts.size())
        half_points = half_points_of(definition.fonts[static_cast<std::size_t>(default_font) - 1].values[3], 1);
    return [half_points](int, int, int third) { return RtfLook{half_points, third != 0}; };
}

std::string rtf_header(const RtfPage& page) {
    // Clamping keeps each margin within five digits for the %05d fields.
    auto twips = [](int v) { return v < 0 ? 0 : v > 99999 ? 99999 : v; };
    char setup[160];
    // A landscape page is the A4 sheet turned: its width is the longer side.
    std::snprintf(setup, sizeof setup, "\\paperw%d\\paperh%d\\margl%05d\\margr%05d\\margt%05d\\margb%05d\\sl190\\f1\\fs20",
                  page.landscape ? 16838 : 11906, page.landscape ? 11906 : 16838, twips(page.left), twips(page.right),
                  twips(page.top), twips(page.bottom));
    std::string out = "{\\rtf1\\ansi\\deff4\\deflang1029{\\fonttbl{\\f1\\fmodern\\fcharset238\\fprq1 Courier New CE;}}";
    out += "\r\n";
    out += setup;
    if (page.landscape) out += "\\viewzk2\\lndscpsxn";
    // The space ends the last control word, so text that follows is not read as part of it.
    out += " ";
    return out;
}

std::string rtf_text(std::string_view internal) {
    std::string out;
    for_each_code_point(internal, [&](char32_t cp) { append_code_point(out, cp); });
    return out;
}

std::string print_file_to_rtf(std::string_view in, const RtfPage& page, const RtfAttributeLook& look,
                              const std::optional<std::string>& template_text) {
    std::string out, closing = "}";
    if (template_text) {
        out = *template_text;
        // The template's own closing brace closes the document after the text.
        std::size_t end = out.find_last_not_of(" \t\r\n\x1a");
        if (end != std::string::npos && out[end] == '}') {
            closing = out.substr(end);
            out.resize(end);
        }
        out += "\r\n";
    } else {
        out = rtf_header(page);
    }
    // Only a template keeps tabs (as "\tab ") and ends lines with a space after "\par"; without
    // one tabs are dropped.
    const bool layout = template_text.has_value();
    const char* line_end = layout ? "\\par \r\n" : "\\par\r\n";
    int size = 0;
    bool underline = false;
    std::string run;  // internal text waiting to be written
    auto flush = [&] {
        out += rtf_text(run);
        run.clear();
    };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        // The four-byte control is copied whole into the run for rtf_text to read; one cut short
        // by the end of the file falls to the control branch below, which drops its byte 2.
        if (c == 2 && i + 3 < in.size() && static_cast<unsigned char>(in[i + 1]) == 0xFD) {
            run.append(in.substr(i, 4));
            i += 3;
            continue;
        }
        if (c == '<' && i + 4 < in.size() && digit(in[i + 1]) && digit(in[i + 2]) && digit(in[i + 3]) && in[i + 4] == '>') {
            // Flushing first keeps the text before the code in the old size and underline.
            flush();
            RtfLook l = look ? look(in[i + 1] - '0', in[i + 2] - '0', in[i + 3] - '0') : RtfLook{};
            // 0 half points means the default 20, matching the "\fs20" of the built-in header.
            const int wanted = l.half_points ? l.half_points : 20;
            // size starts at 0, so the first attribute code always writes the font and size, even
            // when it wants 20.
            if (wanted != size || size == 0) {
                out += "\\f1\\fs" + std::to_string(wanted) + " ";
                size = wanted;
            }
            if (l.underline != underline) {
                out += l.underline ? "\\ul " : "\\ulnone ";
                underline = l.underline;
            }
            i += 4;
            continue;
        }
        if (c == '\f') {
            flush();
            out += "\\page ";
        } else if (c == '\n') {
            flush();
            out += line_end;
        } else if (c == '\t' && layout) {
            flush();
            out += "\\tab ";
        } else if (c < 32 || c == 127) {
            // CR, tab, the characters 19-24 and other controls leave nothing.
        } else {
            run += static_cast<char>(c);
        }
    }
    // The last flush writes text after the final break before the closing brace.
    flush();
    out += closing;
    return out;
}

}  // namespace tarvo::exports
