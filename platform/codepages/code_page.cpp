#include "platform/codepages/code_page.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/codepages/line_characters.h"
#include "platform/codepages/page_tables.h"

namespace tarvo {

namespace {

// Each base letter with its accented forms; the first two are the forms of
// operations 317 and 318. Lower and upper case run in parallel.
struct LetterGroup {
    // The upper-case base is taken as base - 32.
    char base;  // lower case
    // Unused slots are 0, and the code skips zero entries.
    std::array<char32_t, 7> lower;
    std::array<char32_t, 7> upper;
};

// The order within a group matters: indexes 0 and 1 are what operations 317 and 318 produce, for
// example 'a' gives á and ä.
constexpr LetterGroup kLetterGroups[] = {
    {'a', {U'á', U'ä', U'à', U'ǎ', U'â', U'ă', U'ą'}, {U'Á', U'Ä', U'À', U'Ǎ', U'Â', U'Ă', U'Ą'}},
    {'c', {U'č', U'ć', U'ç'}, {U'Č', U'Ć', U'Ç'}},
    {'d', {U'ď', U'đ'}, {U'Ď', U'Đ'}},
    {'e', {U'é', U'ě', U'ë', U'ė', U'ę'}, {U'É', U'Ě', U'Ë', U'Ė', U'Ę'}},
    {'i', {U'í', U'î'}, {U'Í', U'Î'}},
    {'l', {U'ľ', U'ĺ', U'ł'}, {U'Ľ', U'Ĺ', U'Ł'}},
    {'n', {U'ň', U'ń'}, {U'Ň', U'Ń'}},
    {'o', {U'ó', U'ô', U'ö', U'ő'}, {U'Ó', U'Ô', U'Ö', U'Ő'}},
    {'r', {U'ř', U'ŕ'}, {U'Ř', U'Ŕ'}},
    {'s', {U'š', U'ś', U'ş'}, {U'Š', U'Ś', U'Ş'}},
    {'t', {U'ť', U'ţ'}, {U'Ť', U'Ţ'}},
    {'u', {U'ú', U'ů', U'ü', U'ű'}, {U'Ú', U'Ů', U'Ü', U'Ű'}},
    {'y', {U'ý'}, {U'Ý'}},
    {'z', {U'ž', U'ź', U'ż'}, {U'Ž', U'Ź', U'Ż'}},
};

// group indexes kLetterGroups, and form indexes the lower or upper array of that group.
struct LetterInfo {
    int group;
    int form;
    bool upper;
};

// Pseudo-graphics keys and their three forms.
struct PseudoKey {
    char key;
    char32_t form[3];
};
// Each key's three forms are indexed by the form argument of pseudo_graphic (0-2).
constexpr PseudoKey kPseudoKeys[] = {
    {'7', {U'┌', U'╔', U'╒'}}, {'8', {U'┬', U'╦', U'╤'}}, {'9', {U'┐', U'╗', U'╕'}},
    {'4', {U'├', U'╠', U'╞'}}, {'5', {U'┼', U'╬', U'╪'}}, {'6', {U'┤', U'╣', U'╡'}},
    {'1', {U'└', U'╚', U'╘'}}, {'2', {U'┴', U'╩', U'╧'}}, {'3', {U'┘', U'╝', U'╛'}},
    {'0', {U'─', U'═', U'═'}}, {'.', {U'│', U'║', U'│'}},
    {'+', {U'█', U'█', U'█'}}, {'*', {U'▄', U'▌', U'▒'}}, {'-', {U'▀', U'▐', U'░'}},
    {'\'', {U'▓', U'■', U'▪'}},
};

// Tables that do not depend on the internal page.
struct PageData {
    // A zero entry means the byte has no character; byte 0 is treated as a character throughout.
    char32_t unicode[kCodePageCount][256];
    // A page's bytes by code point, also made on first use.
    mutable std::unordered_map<char32_t, uint8_t> reverse[kCodePageCount];
    mutable std::once_flag reverse_made[kCodePageCount];
    std::unordered_map<char32_t, LetterInfo> letters;
    // Conversion rows are made on first use: a run converts between a few
    // pages, and making all 64 rows cost more than the rest of a start.
    mutable uint8_t conv[kCodePageCount][kCodePageCount][256];
    // One once_flag per page pair, so concurrent first use of a row builds it exactly once.
    mutable std::once_flag conv_made[kCodePageCount][kCodePageCount];

    PageData();
    const uint8_t* row(int from, int to) const {
        std::call_once(conv_made[from][to], [&] { make_row(from, to); });
        return conv[from][to];
    }
    void make_row(int from, int to) const;
    int byte_for(char32_t cp, int page) const {
        std::call_once(reverse_made[page], [&] {
            for (int b = 0; b < 256; ++b)
                if (unicode[page][b] || b == 0) reverse[page].emplace(unicode[page][b], uint8_t(b));  // first byte wins
        });
        auto it = reverse[page].find(cp);
        // -1 when the page has no byte for the code point.
        return it == reverse[page].end() ? -1 : it->second;
    }
    int map_code_point(char32_t cp, int page) const;
};

// A box character with every arm made single: what a page with only single
// lines shows for a double or mixed one.
char32_t single_form(const LineCharacter& c) {
    // Any nonzero arm (single or double) counts as a single arm.
    auto one = [](uint8_t w) { return w ? 1 : 0; };
    // Returns the first non-block line character below 0x256D with the same arms, or 0 when there
    // is none.
    for (const auto& s : kLineCharacters)
        if (!s.is_block() && s.unicode < 0x256D && s.up == one(c.up) && s.down == one(c.down) &&
            s.left == one(c.left) && s.right == one(c.right))
            return s.unicode;
    return 0;
}

// Fallbacks are tried in order, and each applies only when the page lacks the exact code point.
int PageData::map_code_point(char32_t cp, int page) const {
    if (int b = byte_for(cp, page); b >= 0) return b;
    if (const LineCharacter* line = line_character_for(cp)) {
        if (!line->is_block()) {
            // For example, ╒ on IBM 852, which has no mixed forms, becomes ┌.
            if (char32_t s = single_form(*line)) {
                if (int b = byte_for(s, page); b >= 0) return b;
            }
        } else if (line->shade == kDarkShade || (line->shade == kSolid && line->x1 - line->x0 == 8 &&
                                                line->y1 - line->y0 == 8)) {
            if (int b = byte_for(U'█', page); b >= 0) return b;
        }
        return line->ascii;
    }
    // An accented letter the page lacks becomes its base letter, upper case as base - 32; for
    // example, ő on Kamenický becomes 'o'.
    if (auto it = letters.find(cp); it != letters.end()) {
        char base = kLetterGroups[it->second.group].base;
        return byte_for(char32_t(it->second.upper ? base - 32 : base), page);
    }
    // No-break space falls back to a plain space.
    if (cp == 0xA0) return byte_for(U' ', page);
    return -1;
}

PageData::PageData() {
    // The KOI8-CS pages then get the line characters at their bytes, overriding the copied table.
    std::memcpy(unicode, codepages_detail::kPageUnicode, sizeof unicode);
    for (int p : {kPageKoi8Cs, kPageKoi8CsSecond})
        for (const auto& c : kLineCharacters) unicode[p][c.byte] = c.unicode;
    for (int g = 0; g < int(std::size(kLetterGroups)); ++g)
        for (int f = 0; f < 7; ++f) {
            // Zero slots of shorter groups are skipped, so only real letters are entered.
            if (kLetterGroups[g].lower[f]) letters.emplace(kLetterGroups[g].lower[f], LetterInfo{g, f, false});
            if (kLetterGroups[g].upper[f]) letters.emplace(kLetterGroups[g].upper[f], LetterInfo{g, f, true});
        }
}

void PageData::make_row(int from, int to) const {
    for (int x = 0; x < 256; ++x) {
        int r = x;
        char32_t cp = unicode[from][x];
        // No-break space from Windows 1250 always becomes a space, whatever the target page.
        if (from == kPageWin1250 && x == 0xA0) {
            r = ' ';
        } else if ((x > 126 || from == kPageMacCe || to == kPageMacCe) && cp) {
            int m = map_code_point(cp, to);
            if (m >= 0) r = m;
        }
        conv[from][to][x] = uint8_t(r);
    }
}

// Built on the first call; function-local statics are initialised once even under concurrent
// callers.
const PageData& page_data() {
    static const PageData data;
    return data;
}

// Tables derived for one internal page.
struct ClassTables {
    // CharClassBits of each byte.
    uint8_t bits[256];
    // Byte with the diacritics removed.
    uint8_t base[256];
    // Byte of the other case.
    uint8_t partner[256];
    // Results of operations 317 and 318.
    uint8_t accent[2][256];
};

std::unique_ptr<ClassTables> make_class_tables(int page) {
    const PageData& d = page_data();
    auto t = std::make_unique<ClassTables>();
    for (int x = 0; x < 256; ++x) {
        t->bits[x] = 0;
        // Every entry starts as the byte itself, so an operation that does not apply returns its
        // input.
        t->base[x] = t->partner[x] = t->accent[0][x] = t->accent[1][x] = uint8_t(x);
        char32_t cp = d.unicode[page][x];
        // Bytes without a character keep the identity entries; byte 0 is still classified.
        if (!cp && x) continue;
        auto set_byte = [&](uint8_t& slot, char32_t target) {
            if (int b = d.byte_for(target, page); b >= 0) slot = uint8_t(b);
        };
        // ASCII letters take their partner from ±32 and their accents from the group's first two
        // forms; a letter with no group, such as 'b', keeps itself.
        if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')) {
            bool upper = cp <= 'Z';
            t->bits[x] = kClassLetter | (upper ? kClassUpper : kClassLower);
            set_byte(t->partner[x], upper ? cp + 32 : cp - 32);
            char lower = char(upper ? cp + 32 : cp);
            for (const auto& g : kLetterGroups)
                if (g.base == lower)
                    for (int k = 0; k < 2; ++k)
                        if (g.lower[k]) set_byte(t->accent[k][x], upper ? g.upper[k] : g.lower[k]);
        } else if (auto it = d.letters.find(cp); it != d.letters.end()) {
            const LetterInfo& li = it->second;
            const LetterGroup& g = kLetterGroups[li.group];
            t->bits[x] = kClassLetter | kClassAccented | (li.upper ? kClassUpper : kClassLower);
            set_byte(t->base[x], li.upper ? char32_t(g.base - 32) : char32_t(g.base));
            set_byte(t->partner[x], li.upper ? g.lower[li.form] : g.upper[li.form]);
            for (int k = 0; k < 2; ++k)
                if (g.lower[k]) set_byte(t->accent[k][x], li.upper ? g.upper[k] : g.lower[k]);
        } else if (cp == U'ß') {
            // ß is a lower-case letter with no partner, so it is left unchanged by case
            // operations.
            t->bits[x] = kClassLetter | kClassLower;
        } else if ((page == kPageKoi8Cs || page == kPageKoi8CsSecond) && (x == 0xC7 || x == 0xE7)) {
            // the Czech letter "ch", a letter of its own with no code point
            t->bits[x] = kClassLetter | (x == 0xE7 ? kClassUpper : kClassLower);
            // x ^ 0x20 swaps 0xC7 and 0xE7.
            t->partner[x] = uint8_t(x ^ 0x20);
        } else if (line_character_for(cp)) {
            t->bits[x] = kClassLine;
        }
    }
    return t;
}

// Serialises builds; readers go through the atomics instead.
std::mutex g_build_mutex;
// One table set per page, never freed, so switching back to a page reuses it.
std::atomic<const ClassTables*> g_class_cache[kCodePageCount];
std::atomic<const ClassTables*> g_current{nullptr};
// The internal page starts as KOI8-CS.
std::atomic<int> g_internal{kPageKoi8Cs};

const ClassTables& class_tables() {
    const ClassTables* t = g_current.load(std::memory_order_acquire);
    // On first use, tables are built for the current internal page.
    if (!t) {
        build_tables(g_internal.load());
        t = g_current.load(std::memory_order_acquire);
    }
    return *t;
}

int resolve_page(int page) { return page < 0 ? internal_page() : page; }
bool valid_page(int page) { return page >= 0 && page < kCodePageCount; }

}  // namespace

// Pages outside 0-7 are ignored, and the previous tables stay in force.
void build_tables(int page) {
    if (!valid_page(page)) return;
    std::lock_guard lock(g_build_mutex);
    const ClassTables* t = g_class_cache[page].load();
    if (!t) {
        t = make_class_tables(page).release();  // kept for the life of the process
        g_class_cache[page].store(t);
    }
    g_internal.store(page);
    // The release store pairs with the acquire load in class_tables, so a reader never sees a
    // half-built table.
    g_current.store(t, std::memory_order_release);
}

int internal_page() { return g_internal.load(); }

int convert_char(int ch, int from, int to) {
    // Out-of-range bytes or pages return ch unchanged.
    if (ch < 0 || ch > 255 || !valid_page(from) || !valid_page(to)) return ch;
    return page_data().row(from, to)[ch];
}

const uint8_t* conversion_row(int from, int to) {
    if (!valid_page(from) || !valid_page(to)) return nullptr;
    return page_data().row(from, to);
}

void convert_text(char* text, int length, int from, int to) {
    // A null text, an invalid page or equal pages leave the text untouched.
    if (!text || !valid_page(from) || !valid_page(to) || from == to) return;
    const uint8_t* row = page_data().row(from, to);
    auto* p = reinterpret_cast<unsigned char*>(text);
    // A negative length runs until a zero byte; otherwise it runs length bytes.
    for (int i = 0; length < 0 ? p[i] != 0 : i < length;) {
        if (p[i] == 1) {
            // The skip covers the marker and the next two bytes without reading them, so a zero
            // attribute or font does not end a zero-terminated text.
            i += 3;  // attribute change: 1, colour attribute, font (either may be 0)
        } else if (p[i] == 2 && (length < 0 || i + 1 < length) && p[i + 1] == 0xFD) {
            i += 4;  // 16-bit character
        } else {
            p[i] = row[p[i]];
            ++i;
        }
    }
}

std::string convert_text(std::string_view text, int from, int to) {
    std::string out(text);
    convert_text(out.data(), int(out.size()), from, to);
    return out;
}

// Plain table lookups on the internal page's class tables; unknown operations return ch.
int char_class(int ch, int operation) {
    if (ch < 0 || ch > 255) return ch;
    const ClassTables& t = class_tables();
    switch (operation) {
        case kFirstAccent: return t.accent[0][ch];
        case kSecondAccent: return t.accent[1][ch];
        case kRemoveAccent: return t.base[ch];
        case kSwapCase: return t.partner[ch];
        // Only upper-case bytes change; all others return themselves.
        case kToLower: return (t.bits[ch] & kClassUpper) ? t.partner[ch] : ch;
        // Q, V, W and X are included because every ASCII letter gets a partner from ±32.
        case kToUpperQvwx: return (t.bits[ch] & kClassLower) ? t.partner[ch] : ch;
        default: return ch;
    }
}

uint8_t class_bits(int ch) { return ch < 0 || ch > 255 ? 0 : class_tables().bits[ch]; }
int base_letter(int ch) { return ch < 0 || ch > 255 ? ch : class_tables().base[ch]; }
int case_partner(int ch) { return ch < 0 || ch > 255 ? ch : class_tables().partner[ch]; }

int pseudo_graphic(char key, int form, int page) {
    page = resolve_page(page);
    if (form < 0 || form > 2 || !valid_page(page)) return -1;
    for (const auto& k : kPseudoKeys)
        if (k.key == key) return page_data().map_code_point(k.form[form], page);
    return -1;
}

// 0 also for out-of-range bytes or pages.
char32_t to_unicode(int ch, int page) {
    page = resolve_page(page);
    if (ch < 0 || ch > 255 || !valid_page(page)) return 0;
    return page_data().unicode[page][ch];
}

int from_unicode(char32_t cp, int page) {
    page = resolve_page(page);
    return valid_page(page) ? page_data().byte_for(cp, page) : -1;
}

// For example, č (U+010D) gives 0xC4 0x8D: 0x10D >> 6 is 4, and 0x10D & 0x3F is 0x0D.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string to_utf8(std::string_view text, int page) {
    page = resolve_page(page);
    std::string out;
    // Space for some two-byte sequences, so typical accented text needs no regrowth.
    out.reserve(text.size() + text.size() / 2);
    if (!valid_page(page)) return out;
    const PageData& d = page_data();
    bool koi8 = page == kPageKoi8Cs || page == kPageKoi8CsSecond;
    for (unsigned char c : text) {
        // Mac CE bytes below 0x80 still go through its table.
        if (c < 0x80 && page != kPageMacCe) {
            out += char(c);
        } else if (koi8 && (c == 0xC7 || c == 0xE7)) {
            // The KOI8-CS letter "ch" becomes two ASCII letters, so it does not survive a trip
            // back through from_utf8.
            out += c == 0xC7 ? "ch" : "CH";
        } else {
            char32_t cp = d.unicode[page][c];
            // A byte without a character becomes kUndefinedByteBase + byte, which from_utf8 turns
            // back into that byte.
            append_utf8(out, cp ? cp : kUndefinedByteBase + c);
        }
    }
    return out;
}

std::string from_utf8(std::string_view utf8, int page) {
    page = resolve_page(page);
    std::string out;
    out.reserve(utf8.size());
    if (!valid_page(page)) return out;
    const PageData& d = page_data();
    size_t i = 0, n = utf8.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        int extra;
        if (c < 0x80) { cp = c; extra = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
        else { out += '?'; ++i; continue; }
        // All continuation bytes must fit before the end; a cut-off sequence fails here.
        bool ok = i + size_t(extra) < n;
        for (int k = 1; ok && k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        // On failure only the lead byte is consumed, so each following continuation byte later
        // becomes its own '?'.
        if (!ok) { out += '?'; ++i; continue; }
        i += extra + 1;
        if (cp < 0x80 && page != kPageMacCe) { out += char(cp); continue; }
        // Private code points from to_utf8 give back their original byte.
        if (cp >= kUndefinedByteBase && cp < kUndefinedByteBase + 256) {
            out += char(cp - kUndefinedByteBase);
            continue;
        }
        int b = d.map_code_point(cp, page);
        // Code points with no byte and no fallback become '?'.
        out += b >= 0 ? char(b) : '?';
    }
    return out;
}

}  // namespace tarvo
