#include "relations/xmldoc/document_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"

namespace tarvo::xmldoc {
namespace {

constexpr int kErrorOpen = 44;
constexpr int kErrorMemory = 32;
constexpr int kErrorSwitch = 78;

bool contains_nocase(std::string_view hay, std::string_view needle) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (needle.size() > hay.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && low(hay[i + k]) == low(needle[k])) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

// A character the internal page lacks is kept as a character reference until
// the value is decoded: the bytes of the in-line control could read as markup.
void append_document_char(std::string& out, char32_t cp) {
    int b = cp < 0x80 ? static_cast<int>(cp) : from_unicode(cp);
    if (b >= 0) {
        out += static_cast<char>(b);
        return;
    }
    out += "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";";
}

// UTF-8 decoded leniently from byte `i` on: a byte that starts no valid
// sequence stands for itself. Each piece of internal text goes to
// `emit(piece, to)`, `to` being the end of the bytes it stands for; when emit
// says false the walk stops there, giving the start of those bytes.
template <class Emit>
std::size_t walk_utf8(std::string_view in, std::size_t i, Emit&& emit) {
    std::string piece;
    while (i < in.size()) {
        // A run of ASCII goes over at once, eight bytes tested together.
        std::size_t run = i;
        while (run + 8 <= in.size()) {
            std::uint64_t eight;
            std::memcpy(&eight, in.data() + run, 8);
            if (eight & 0x8080808080808080u) break;
            run += 8;
        }
        while (run < in.size() && static_cast<unsigned char>(in[run]) < 0x80) ++run;
        if (run > i) {
            if (!emit(in.substr(i, run - i), run)) return i;
            i = run;
            if (i == in.size()) break;
        }
        auto c = static_cast<unsigned char>(in[i]);
        int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = n == 3 ? c & 0x07 : n == 2 ? c & 0x0F : c & 0x1F;
        bool ok = n > 0 && i + static_cast<std::size_t>(n) < in.size();
        for (int k = 1; ok && k <= n; ++k) {
            auto d = static_cast<unsigned char>(in[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (d & 0x3F);
        }
        const std::size_t length = ok ? static_cast<std::size_t>(n) + 1 : 1;
        piece.clear();
        append_document_char(piece, ok ? cp : c);
        if (!emit(std::string_view(piece), i + length)) return i;
        i += length;
    }
    return i;
}

// Where the text starts: after a byte-order mark.
std::size_t utf8_start(std::string_view in) {
    return in.size() >= 3 && static_cast<unsigned char>(in[0]) == 0xEF && static_cast<unsigned char>(in[1]) == 0xBB &&
                   static_cast<unsigned char>(in[2]) == 0xBF
               ? 3
               : 0;
}

std::string from_utf8_text(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    walk_utf8(in, utf8_start(in), [&](std::string_view piece, std::size_t) {
        out.append(piece);
        return true;
    });
    return out;
}

// The same, written over the bytes themselves: a piece is no longer than the
// bytes it stands for, except the reference of a character the page lacks;
// from the first piece that does not fit, the rest goes to a new string.
std::string from_utf8_text(std::string&& bytes) {
    std::size_t written = 0;
    const std::size_t stop = walk_utf8(bytes, utf8_start(bytes), [&](std::string_view piece, std::size_t to) {
        if (written + piece.size() > to) return false;
        std::memmove(bytes.data() + written, piece.data(), piece.size());
        written += piece.size();
        return true;
    });
    if (stop == bytes.size()) {
        bytes.resize(written);
        return std::move(bytes);
    }
    std::string out;
    out.reserve(written + (bytes.size() - stop) + 64);
    out.append(bytes.data(), written);
    walk_utf8(bytes, stop, [&](std::string_view piece, std::size_t) {
        out.append(piece);
        return true;
    });
    return out;
}

std::string utf16_to_utf8(std::string_view in) {
    const char* from = "UTF-16";  // reads the byte-order mark
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw TarvoError(kErrorOpen, "UTF-16");
    std::unique_ptr<void, int (*)(iconv_t)> close(cd, iconv_close);
    std::string out(in.size() * 2 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size() & ~std::size_t{1};
    char* dst = out.data();
    std::size_t room = out.size();
    while (left > 0) {
        if (iconv(cd, &src, &left, &dst, &room) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            std::size_t used = static_cast<std::size_t>(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            room = out.size() - used;
        } else {
            // An unpaired surrogate or a broken unit: a replacement character.
            std::size_t used = static_cast<std::size_t>(dst - out.data());
            if (room < 3) {
                out.resize(out.size() + 16);
                dst = out.data() + used;
                room = out.size() - used;
            }
            *dst++ = '?';
            --room;
            src += 2;
            left -= 2;
        }
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
}

}  // namespace

void append_internal(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
        return;
    }
    int b = from_unicode(cp);
    if (b >= 0x80) {
        out += static_cast<char>(b);
        return;
    }
    if (cp > 0xFFFF) {
        out += '?';
        return;
    }
    out += '\x02';
    out += '\xFD';
    out += static_cast<char>(cp & 0xFF);
    out += static_cast<char>(cp >> 8);
}

std::string_view trim_blanks(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size() && s[begin] == ' ') ++begin;
    if (s.find('\x02', begin) == std::string_view::npos) {
        // No in-line control: only the blanks at the end go.
        std::size_t end = s.size();
        while (end > begin && s[end - 1] == ' ') --end;
        return s.substr(begin, end - begin);
    }
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size();) {
        if (s[i] == '\x02' && i + 3 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xFD) {
            i += 4;
            end = i;
        } else {
            if (s[i] != ' ') end = i + 1;
            ++i;
        }
    }
    return s.substr(begin, end - begin);
}

EncodingChoice encoding_of_switch(long value) {
    if (value < 11 || value > 99) throw TarvoError(kErrorSwitch, "q5");
    int from = static_cast<int>((value - 11) / 10);
    if (from == 7) return {Encoding::Utf8, 0};
    if (from == 8) return {Encoding::Utf16, 0};
    if (from > 6) throw TarvoError(kErrorSwitch, "q5");
    return {Encoding::Page, from};
}

Encoding detect_encoding(std::string_view bytes, const DetectRules& rules, int* page) {
    if (rules.utf16 && bytes.size() >= 2) {
        auto a = static_cast<unsigned char>(bytes[0]), b = static_cast<unsigned char>(bytes[1]);
        if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF)) return Encoding::Utf16;
    }
    std::string_view head = bytes.substr(0, 100);
    if (contains_nocase(head, "UTF-8")) return Encoding::Utf8;
    if (contains_nocase(head, "windows-1250")) {
        if (page) *page = kPageWin1250;
        return Encoding::Page;
    }
    // A byte-order mark of UTF-8 says as much as the declaration.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return Encoding::Utf8;
    return Encoding::AsIs;
}

std::string document_text(std::string_view bytes, EncodingChoice choice, const DetectRules& rules) {
    if (choice.encoding == Encoding::Detect) choice.encoding = detect_encoding(bytes, rules, &choice.page);
    std::string text;
    switch (choice.encoding) {
    case Encoding::Utf8: text = from_utf8_text(bytes); break;
    case Encoding::Utf16: text = from_utf8_text(utf16_to_utf8(bytes)); break;
    case Encoding::Page:
        if (choice.page == internal_page()) {
            text = std::string(bytes);
            break;
        }
        // Through Unicode, so a character the run's page lacks (the euro sign) stays itself.
        text.reserve(bytes.size());
        for (char ch : bytes) {
            auto c = static_cast<unsigned char>(ch);
            char32_t cp = c < 0x80 ? c : to_unicode(c, choice.page);
            if (cp) append_document_char(text, cp);
            else text += static_cast<char>(convert_char(c, choice.page, internal_page()));
        }
        break;
    default: text = std::string(bytes); break;
    }
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

std::string document_text_in_place(std::string&& bytes, EncodingChoice choice, const DetectRules& rules) {
    if (choice.encoding == Encoding::Detect) choice.encoding = detect_encoding(bytes, rules, &choice.page);
    std::string text;
    switch (choice.encoding) {
    case Encoding::Utf8: text = from_utf8_text(std::move(bytes)); break;
    case Encoding::AsIs: text = std::move(bytes); break;
    case Encoding::Page:
        if (choice.page == internal_page()) {
            text = std::move(bytes);
            break;
        }
        return document_text(std::string_view(bytes), choice, rules);
    default: return document_text(std::string_view(bytes), choice, rules);
    }
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

std::string read_document(const std::string& path, const std::string& shown_name, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TarvoError(kErrorOpen, shown_name);
    in.seekg(0, std::ios::end);
    auto size = static_cast<std::streamoff>(in.tellg());
    if (size < 0) throw TarvoError(kErrorOpen, shown_name);
    if (static_cast<std::uint64_t>(size) > limit) throw TarvoError(kErrorMemory, shown_name);
    in.seekg(0);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !in.read(bytes.data(), size)) throw TarvoError(kErrorOpen, shown_name);
    return bytes;
}

}  // namespace tarvo::xmldoc
