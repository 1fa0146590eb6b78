// Conversion of file-name components between the internal code page and the
// UTF-8 names on disk. Only this file knows how names are encoded.
//
// Until the code-page tables are linked here, bytes below 0x80 are ASCII and
// bytes from 0x80 are carried as the code points U+0080-U+00FF, so every name
// survives a round trip unchanged.
#include "platform/files/name_codec.h"

#include "platform/files/path_mapper.h"

namespace tarvo::files {

namespace {

void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at `i`; an invalid byte is returned as itself
// with the high bit flag 0x80000000 so the caller can keep it raw.
unsigned next_code_point(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra = (b >= 0xF0 && b < 0xF5) ? 3 : (b >= 0xE0 && b < 0xF0) ? 2 : (b >= 0xC2 && b < 0xE0) ? 1 : -1;
    if (extra < 0 || i + extra >= s.size()) {
        ++i;
        return 0x80000000u | b;
    }
    unsigned cp = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return 0x80000000u | b;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += extra + 1;
    return cp;
}

}  // namespace

std::string name_to_utf8(std::string_view internal) {
    std::string out;
    out.reserve(internal.size());
    for (char c : internal) append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string name_from_utf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        unsigned cp = next_code_point(utf8, i);
        if (cp & 0x80000000u) out += static_cast<char>(cp & 0xFF);
        else if (cp < 0x100) out += static_cast<char>(cp);
        else out += '?';
    }
    return out;
}

std::string name_fold_key(std::string_view utf8) {
    std::string key(utf8);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

}  // namespace tarvo::files
