// Conversion of file-name components between the internal code page and the
// UTF-8 names on disk. Only this file knows how names are encoded.
//
// Names are converted through the internal code page. A name on disk that is
// not valid UTF-8 (written by some other program) is compared by its bytes, so
// that two such names never fold to the same key.
#include "platform/files/name_codec.h"

#include "platform/codepages/code_page.h"
#include "platform/files/path_mapper.h"

namespace tarvo::files {

namespace {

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

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size())
        if (next_code_point(s, i) & 0x80000000u) return false;
    return true;
}

}  // namespace

std::string name_to_utf8(std::string_view internal) { return tarvo::to_utf8(internal); }

std::string name_from_utf8(std::string_view utf8) { return tarvo::from_utf8(utf8); }

std::string name_fold_key(std::string_view utf8) {
    // Printable ASCII, most names on disk, is the same in every internal page
    // and only its small letters have a partner: the key at once.
    bool ascii = true;
    for (char c : utf8) ascii = ascii && c >= 0x20 && c <= 0x7E;
    if (ascii) {
        std::string key(utf8);
        for (char& c : key)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return key;
    }
    if (!valid_utf8(utf8)) {
        std::string key = "\x01";
        key += utf8;
        return key;
    }
    std::string key = tarvo::from_utf8(utf8);
    for (char& c : key) {
        int ch = static_cast<unsigned char>(c);
        if (tarvo::class_bits(ch) & tarvo::kClassLower) c = static_cast<char>(tarvo::case_partner(ch));
        else if (ch >= 'a' && ch <= 'z') c = static_cast<char>(ch - 'a' + 'A');
    }
    return key;
}

}  // namespace tarvo::files
