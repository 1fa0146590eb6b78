/*
 * Parses a key translation file into a map from a key code to the sequence of codes it produces.
 * Each line is one key, read by read_key, then exactly one space, then codes read one at a time by
 * read_key until the line ends. read_key accepts <number> codes and converts single bytes from
 * KOI8-CS to the internal page. Any malformed line, or a running byte total above the limit,
 * throws TarvoError with the file's name and line number. load reads the whole file in binary and
 * passes its base name to parse.
 */
#include "host/keyboard/key_translation_file.h"

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"

#include <fstream>
#include <iterator>

namespace tarvo::keyboard {
namespace {

// The detail reads "name line N", or just "line N" when no name was given.
[[noreturn]] void bad(std::string_view name, int line) {
    std::string detail(name);
    if (!detail.empty()) detail += ' ';
    throw TarvoError(kBadKeyFileError, detail + "line " + std::to_string(line));
}

// One key at `pos`: a character or <number>; -1 when malformed.
int read_key(std::string_view s, std::size_t& pos) {
    if (pos >= s.size()) return -1;
    if (s[pos] == '<') {
        std::size_t close = s.find('>', pos + 1);
        // At most five characters may sit between the brackets. "<123456>" or non-digit content
        // such as "<abc>" falls through and '<' is read as a literal character.
        if (close != std::string_view::npos && close > pos + 1 && close - pos <= 6) {
            int value = 0;
            bool digits = true;
            for (std::size_t i = pos + 1; i < close; ++i) {
                if (s[i] < '0' || s[i] > '9') digits = false;
                else value = value * 10 + (s[i] - '0');
            }
            if (digits) {
                pos = close + 1;
                // The brackets are consumed even when the value is rejected; 0 and values above
                // 0xFFFF give -1, so "<0>" and "<70000>" are errors.
                return value > 0 && value <= 0xFFFF ? value : -1;
            }
        }
        // A lone '<' is the character itself.
    }
    // Cast to unsigned char first, so bytes from 0x80 up are not negative before conversion.
    int ch = static_cast<unsigned char>(s[pos++]);
    return convert_char(ch, kPageKoi8Cs, internal_page());
}

}  // namespace

KeyTranslationFile KeyTranslationFile::parse(std::string_view bytes, std::string_view name) {
    KeyTranslationFile file;
    std::size_t total = 0;
    int line_number = 0;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        start = end + 1;
        ++line_number;
        // Strips the carriage return of CRLF line endings.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Empty lines, and a line holding only the byte 0x1A, are skipped while still counted for
        // error line numbers.
        if (line.empty() || line == "\x1a") continue;
        std::size_t pos = 0;
        int key = read_key(line, pos);
        // The key needs a space and at least one byte after it, so "a", "ab" and "a " are all
        // rejected.
        if (key <= 0 || pos >= line.size() || line[pos] != ' ' || pos + 1 >= line.size()) bad(name, line_number);
        ++pos;
        // Counts bytes as written, across all lines: "<315>" adds five, not one.
        total += line.size() - pos;  // the sequence's bytes as written
        if (total > kKeyFileSequenceLimit) bad(name, line_number);
        std::vector<int> sequence;
        while (pos < line.size()) {
            int code = read_key(line, pos);
            if (code <= 0) bad(name, line_number);
            sequence.push_back(code);
        }
        // A later line for the same key replaces the earlier sequence.
        file.map_[key] = std::move(sequence);
    }
    return file;
}

KeyTranslationFile KeyTranslationFile::load(const std::string& linux_path) {
    std::ifstream in(linux_path, std::ios::binary);
    if (!in) throw TarvoError(kBadKeyFileError, linux_path);
    // Reads the whole file into memory in one pass.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto slash = linux_path.find_last_of('/');
    // Only the base name goes into error messages.
    return parse(bytes, slash == std::string::npos ? linux_path : linux_path.substr(slash + 1));
}

// Returns a pointer into map_, which stays usable while this object lives unchanged.
const std::vector<int>* KeyTranslationFile::sequence(int key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
}

}  // namespace tarvo::keyboard
