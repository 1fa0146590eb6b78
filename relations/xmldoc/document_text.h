#pragma once
// A document's bytes turned into text of the internal code page: the
// encoding is named by the caller or found from the byte-order mark and the
// declaration. Characters the internal page lacks become the four-byte
// in-line control (2, 0xFD, low byte, high byte) of the screen's strings.
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::xmldoc {

enum class Encoding { Detect, AsIs, Utf8, Utf16, Page };

struct EncodingChoice {
    Encoding encoding = Encoding::Detect;
    int page = 0;  // with Encoding::Page: the code page (0-6)
};

// The choice of a `q5` value (11-99): its first digit less one names the
// file's page, 7 UTF-8, 8 UTF-16. Throws 78 for other values.
EncodingChoice encoding_of_switch(long value);

// Whether UTF-16 is taken from a byte-order mark (the conversion commands'
// loader does not).
struct DetectRules {
    bool utf16 = true;
};

Encoding detect_encoding(std::string_view bytes, const DetectRules& rules = {}, int* page = nullptr);

// The document as internal text, ending with a line feed. Throws 44 for a
// UTF-16 text that cannot be converted.
std::string document_text(std::string_view bytes, EncodingChoice choice, const DetectRules& rules = {});
// The same, converted in the bytes' own buffer where it can be.
std::string document_text_in_place(std::string&& bytes, EncodingChoice choice, const DetectRules& rules = {});

// Reads a whole file (44 when it cannot be opened); `limit` bytes at most
// (32 beyond).
std::string read_document(const std::string& path, const std::string& shown_name, std::size_t limit);

// Appends the internal form of a code point: its byte when the internal page
// has it, else the four-byte control (code points above 0xFFFF become '?').
void append_internal(std::string& out, char32_t cp);

// Internal text without blanks at its ends; a blank that is the high byte of
// an in-line control at the end stays.
std::string_view trim_blanks(std::string_view text);

}  // namespace tarvo::xmldoc
