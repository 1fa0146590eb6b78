/*
 * Turns key-script text into key codes in one left-to-right pass, tracking the line number for its
 * messages. Quoted text gives one key per character: ASCII as itself, and other UTF-8 code points
 * through the syntax's code-page function. A #NNN token gives a raw code, PAUSE gives a marker
 * above every raw code, and any other token of up to three letters is looked up by its upper-case
 * name. Any fault throws KeyScriptError with the current line.
 */
#include "host/headless/key_script.h"

#include <cctype>

namespace tarvo {
namespace {

// A fixed set of separators, independent of the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Decodes one UTF-8 sequence at text[i]; advances i. Returns -1 on bad input.
long decode_utf8(std::string_view text, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the count of continuation bytes; stray continuation bytes and leads of
    // five bytes or more give -1.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) return -1;
    // Keeps only the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    long cp = extra == 0 ? c : c & (0x3F >> extra);
    // The last byte of the sequence, at i + extra, must lie inside the text.
    if (i + extra >= text.size()) return -1;  // sequence cut off
    for (int k = 1; k <= extra; ++k) {
        unsigned char d = static_cast<unsigned char>(text[i + k]);
        if ((d & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr long kMin[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms are refused: C0 80 decodes to 0, below the two-byte minimum of 0x80.
    if (cp < kMin[extra] || cp > 0x10FFFF) return -1;
    i += extra + 1;
    return cp;
}

}  // namespace

std::vector<KeyCode> parse_key_script(std::string_view text, const KeyScriptSyntax& syntax, int first_line) {
    std::vector<KeyCode> keys;
    int line = first_line;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // Line feeds are counted before the general space test so that the line number advances.
        if (c == '\n') { ++line; ++i; continue; }
        if (is_space(c)) { ++i; continue; }
        if (c == ';') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c == '"') {
            ++i;
            for (;;) {
                // Text may not cross a line, and the error names the line on which the text
                // opened.
                if (i >= text.size() || text[i] == '\n') throw KeyScriptError(line, "text without its closing quote");
                if (text[i] == '"') { ++i; break; }
                if (text[i] == '\\') {
                    if (i + 1 >= text.size() || (text[i + 1] != '"' && text[i + 1] != '\\'))
                        throw KeyScriptError(line, "only \\\" and \\\\ may follow a backslash in text");
                    // An escape gives the byte of the quote or backslash itself.
                    keys.push_back(static_cast<unsigned char>(text[i + 1]));
                    i += 2;
                    continue;
                }
                std::size_t at = i;
                long cp = decode_utf8(text, i);
                if (cp < 0) throw KeyScriptError(line, "text is not valid UTF-8");
                if (cp < 0x20) throw KeyScriptError(line, "control character in text; write it as a key name");
                int byte = cp < 0x80 ? static_cast<int>(cp) : syntax.internal_of_unicode(static_cast<char32_t>(cp));
                // A result of 0 is refused as well as -1.
                if (byte <= 0)
                    throw KeyScriptError(line, "character '" + std::string(text.substr(at, i - at)) +
                                                   "' has no place in the internal code page");
                keys.push_back(byte);
            }
            // The closing quote must be followed by white space or the end of the text, so "a"CR
            // is refused.
            if (i < text.size() && !is_space(text[i])) throw KeyScriptError(line, "text must be followed by white space");
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        std::string_view token = text.substr(start, i - start);
        if (token[0] == '#') {
            std::string_view digits = token.substr(1);
            long value = 0;
            // A limit of five digits bounds the value before the range check; leading zeros are
            // allowed, so #013 gives 13.
            bool ok = !digits.empty() && digits.size() <= 5;
            for (char d : digits) {
                if (d < '0' || d > '9') { ok = false; break; }
                value = value * 10 + (d - '0');
            }
            if (!ok || value < 1 || value > 65535)
                throw KeyScriptError(line, "raw key code '" + std::string(token) + "' is not a number from 1 to 65535");
            keys.push_back(static_cast<KeyCode>(value));
            continue;
        }
        std::string name(token);
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (name == "PAUSE") {
            keys.push_back(kPauseScriptKey);
            continue;
        }
        // Tokens longer than three letters are never looked up and always fail as unknown names.
        KeyCode code = name.size() <= 3 ? syntax.key_of_name(name) : 0;
        if (code <= 0) throw KeyScriptError(line, "unknown key name '" + std::string(token) + "'");
        keys.push_back(code);
    }
    return keys;
}

}  // namespace tarvo
