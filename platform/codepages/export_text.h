#pragma once
// Text of the internal code page as it leaves in an exported document (HTML,
// XML, RTF): Windows code page 1250 or UTF-8. The four-byte control of a
// character outside the 8-bit set (2, 0xFD, low, high) becomes that
// character; a form feed becomes a line feed.
#include <string>
#include <string_view>

namespace tarvo {

enum class ExportEncoding { kWindows1250, kUtf8 };

// The name a document gives the encoding ("windows-1250", "utf-8").
const char* export_encoding_name(ExportEncoding encoding);

// Converts `internal` for a document. In code page 1250 a character the page
// lacks is written as the markup reference "&#N;" when `markup` is set, else
// as '?'. Bytes without a character are dropped.
std::string export_text(std::string_view internal, ExportEncoding encoding, bool markup);

// Calls `emit(code point)` for every character of `internal` (the four-byte
// control as its code point, "ch" as two letters); bytes without a character
// are left out. Form feeds stay form feeds.
template <class Emit>
void for_each_code_point(std::string_view internal, Emit emit);

// Unicode of one internal byte; 0 when the byte has no character.
char32_t export_code_point(unsigned char byte);
// For the letter "ch" of a KOI8-CS internal page: 0 lower case, 1 upper; else -1.
int ch_letter(unsigned char byte);

template <class Emit>
void for_each_code_point(std::string_view internal, Emit emit) {
    for (std::size_t i = 0; i < internal.size(); ++i) {
        auto c = static_cast<unsigned char>(internal[i]);
        if (c == 2 && i + 3 < internal.size() && static_cast<unsigned char>(internal[i + 1]) == 0xFD) {
            emit(static_cast<char32_t>(static_cast<unsigned char>(internal[i + 2]) |
                                       (static_cast<unsigned char>(internal[i + 3]) << 8)));
            i += 3;
            continue;
        }
        if (int upper = ch_letter(c); upper >= 0) {  // the letter "ch" of KOI8-CS
            emit(static_cast<char32_t>(upper ? 'C' : 'c'));
            emit(static_cast<char32_t>(upper ? 'H' : 'h'));
            continue;
        }
        if (char32_t cp = export_code_point(c)) emit(cp);
    }
}

}  // namespace tarvo
