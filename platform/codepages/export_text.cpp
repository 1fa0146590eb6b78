/*
 * Turns internal-page text into text for an exported document. for_each_code_point in the header
 * decodes the bytes, using ch_letter and export_code_point for each byte. export_text then writes
 * each code point as UTF-8, or as Windows-1250 with a numeric reference or '?' for characters that
 * page lacks.
 */
#include "platform/codepages/export_text.h"

#include "platform/codepages/code_page.h"

namespace tarvo {

const char* export_encoding_name(ExportEncoding encoding) {
    return encoding == ExportEncoding::kUtf8 ? "utf-8" : "windows-1250";
}

int ch_letter(unsigned char byte) {
    const int page = internal_page();
    // Only bytes 0xC7 and 0xE7 of the two KOI8-CS internal pages are the letter "ch"; 0xE7 gives
    // the upper-case form.
    if ((page != kPageKoi8Cs && page != kPageKoi8CsSecond) || (byte != 0xC7 && byte != 0xE7)) return -1;
    return byte == 0xE7 ? 1 : 0;
}

char32_t export_code_point(unsigned char byte) {
    if (byte < 0x80) return byte;
    return to_unicode(byte);
}

std::string export_text(std::string_view internal, ExportEncoding encoding, bool markup) {
    std::string out;
    out.reserve(internal.size() + internal.size() / 4);
    for_each_code_point(internal, [&](char32_t cp) {
        if (cp == '\f') cp = '\n';
        if (encoding == ExportEncoding::kUtf8) {
            append_utf8(out, cp);
            return;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (int b = from_unicode(cp, kPageWin1250); b >= 0) {
            out += static_cast<char>(b);
        } else if (markup) {
            out += "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";";
        } else {
            out += '?';
        }
    });
    return out;
}

}  // namespace tarvo
