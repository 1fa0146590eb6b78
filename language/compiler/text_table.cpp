/*
 * Compiles a text source into a lookup table. Each source line, cut to kTextTableEntryLength
 * characters, becomes one entry. A header of little-endian 16-bit offsets comes first, then the
 * entries stored back to back. trtxt reads the named source, builds the table and passes it to
 * write_output.
 */
#include "language/compiler/text_table.h"

#include <vector>

#include "host/messages/tarvo_error.h"
#include "language/compiler/compiler_errors.h"
#include "language/compiler/dos_names.h"
#include "language/compiler/line_source.h"

namespace tarvo::compiled {
namespace {

// Gives the byte length of the character starting at i: four when 0x02 is followed by 0xFD, three
// for 0x01, else one. It never runs past the end of s, so a unit cut off at the end stays short.
std::size_t unit(std::string_view s, std::size_t i) {
    std::size_t n = 1;
    auto b = static_cast<unsigned char>(s[i]);
    if (b == 0x02 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xFD) n = 4;
    else if (b == 0x01) n = 3;
    return std::min(n, s.size() - i);
}

}  // namespace

std::string build_text_table(std::string_view source) {
    auto lines = text_source(std::string(source));
    std::vector<std::string> entries;
    std::string line;
    while (lines->next(line)) {
        std::size_t end = 0, chars = 0;
        while (end < line.size() && chars < kTextTableEntryLength) {
            end += unit(line, end);
            ++chars;
        }
        line.resize(end);
        entries.push_back(line);
    }
    // Header plus texts. For example, entries "AB" and "C" give a 6-byte header with offsets 6, 8
    // and 9, and 9 bytes in all.
    std::size_t total = 2 * (entries.size() + 1);
    for (const std::string& e : entries) total += e.size();
    if (total > 0xFFFF) throw TarvoError(kOutOfMemory, "text table over 64 KB");

    std::string out;
    out.reserve(total);
    std::size_t offset = 2 * (entries.size() + 1);
    auto put16 = [&out](std::size_t v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    put16(offset);
    for (const std::string& e : entries) {
        offset += e.size();
        put16(offset);
    }
    for (const std::string& e : entries) out += e;
    return out;
}

void trtxt(std::string_view arguments) {
    auto [source, target] = source_and_target(arguments);
    if (target.empty()) target = with_extension(source, ".");
    std::string table = build_text_table(read_source_file(source));
    write_output(source, target, table);
}

}  // namespace tarvo::compiled
