/*
 * Builds the display lines that describe a relation, with Czech labels. relation_information maps
 * the name to a path and chooses a format. A container yields one line per occupied sub-relation
 * with its field names. A .dbf file is described from its own header and field descriptors. A file
 * that does not begin with four 0xFF bytes is returned as text lines. Any other file is opened as
 * a RelationFile, and its header and structure are summarised.
 */
#include "relations/files/relation_info.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "relations/files/container.h"
#include "relations/files/file_io.h"
#include "relations/files/open_file_table.h"
#include "relations/files/relation_file.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/le_bytes.h"

namespace tarvo::rel {

namespace {

std::string text(const char* utf8) { return tarvo::from_utf8(utf8); }

std::string stamp(std::uint32_t seconds) {
    // Zero stands for no timestamp and prints a placeholder of the same 19-character width as a
    // formatted stamp.
    if (seconds == 0) return "--.--.---- --:--:--";
    std::time_t t = seconds;
    std::tm tm {};
    // Uses the local time zone through POSIX localtime_r.
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &tm);
    return buf;
}

std::string counts(std::uint32_t records, std::uint32_t sorted) {
    char buf[96];
    // Right-aligned in nine columns; for example, 42 prints as seven spaces followed by 42.
    std::snprintf(buf, sizeof buf, "%9u", records);
    std::string out = text("Počet vět: ") + buf + text(" z toho setříděno: ");
    std::snprintf(buf, sizeof buf, "%9u", sorted);
    return out + buf;
}

std::string length_line(unsigned length) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%4u", length);
    // Ends with the file-type label, and callers append the type itself.
    return text("Délka věty: ") + buf + text(" bytů. Typ souboru: ");
}

void structure_lines(const RelationStructure& s, std::vector<std::string>& out) {
    out.push_back("Struktura tabulky:");
    // Only the first user_fields entries are listed, so any fields stored after them are left out.
    for (int i = 0; i < s.user_fields; ++i) out.push_back(s.fields[i].name + describe_field(s.fields[i]));
}

std::vector<std::string> dbase_information(const std::string& name, const std::string& bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Less than the 32-byte dBase header is an error.
    if (bytes.size() < 32) throw TarvoError(43, name);
    std::vector<std::string> out;
    out.push_back("Tabulka: " + name);
    // The record count comes from bytes 4-7, and there is no sorted count, so it is 0. Byte 29 is
    // shown as the code.
    out.push_back(counts(get32(p + 4), 0) + text(" Kód: ") + std::to_string(p[29]));
    std::string type;
    switch (p[0]) {
    case 3: case 131: type = "DBASE III"; break;
    case 139: type = "DBASE IV"; break;
    case 48: type = "FOX BASE 3.0"; break;
    case 245: type = "FOX BASE 2.5"; break;
    default: type = "Neznamy";
    }
    out.push_back(length_line(get16(p + 10)) + type);
    char date[16];
    // Bytes 1-3 hold the year since 1900, the month and the day; for example, 124, 5, 17 prints
    // 17.05.2024.
    std::snprintf(date, sizeof date, "%02d.%02d.%04d", p[3], p[2], 1900 + p[1]);
    out.push_back(date);
    out.push_back("Struktura tabulky:");
    int offset = 1;
    // Field descriptors are 32 bytes each, starting at 32. The loop stops at a 0x0D byte or when a
    // full descriptor no longer fits.
    for (std::size_t at = 32; at + 32 <= bytes.size() && p[at] != 0x0D; at += 32) {
        std::string field(reinterpret_cast<const char*>(p + at), 11);
        field.resize(field.find('\0') == std::string::npos ? 11 : field.find('\0'));
        char buf[64];
        // Shows the type (byte 11), length (16) and decimals (17). The running offset starts at 1,
        // after the record's flag byte, and prints as offset/2 and offset%2. For example, a first
        // field of length 10 shows [0000/01], and the next one shows [0005/01].
        std::snprintf(buf, sizeof buf, "(%c:%05d:%03d[%04d/%02d])", p[at + 11], p[at + 16], p[at + 17], offset / 2, offset % 2);
        out.push_back(field + buf);
        offset += p[at + 16];
    }
    return out;
}

}  // namespace

std::vector<std::string> relation_information(const std::string& name, const RelationContext& ctx) {
    std::string path = map_path(ctx, name);
    std::vector<std::string> out;
    if (is_container_name(path)) {
        auto entry = OpenFileTable::open(path, false);
        ContainerInfo c = read_container(entry->fd, name);
        // Slot 0 is skipped, and a zero offset marks an empty slot.
        for (int nn = 1; nn < static_cast<int>(c.offsets.size()); ++nn) {
            if (c.offsets[nn] == 0) continue;
            char head[16];
            std::snprintf(head, sizeof head, "X%02d ", nn);
            std::string line = head;
            // The sub-relation is opened under the extension x plus a two-digit number, e.g. x07
            // or x12.
            auto sub = RelationFile::open(with_extension(name, std::string("x") + (nn < 10 ? "0" : "") + std::to_string(nn)), ctx);
            const auto& s = sub->structure();
            for (int i = 0; i < s.user_fields; ++i) line += (i ? "," : "") + s.fields[i].name;
            out.push_back(line + ".");
        }
        return out;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TarvoError(44, name);
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (extension_of(path) == "dbf") return dbase_information(name, bytes);
    // Fewer than four bytes, or a first word other than the -1 magic, means a text file. Its lines
    // are returned with any trailing CR removed.
    if (bytes.size() < 4 || get32(p) != 0xFFFFFFFFu) {
        std::istringstream lines(bytes);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out.push_back(line);
        }
        return out;
    }
    // The file is reopened through RelationFile for its parsed header and structure; the bytes
    // read above only served the format checks.
    auto f = RelationFile::open(name, ctx);
    const RelationHeader& h = f->header();
    const RelationStructure& s = f->structure();
    out.push_back("Tabulka: " + name);
    out.push_back(counts(h.record_count, h.sorted_count));
    std::string type;
    // The index flag wins. Otherwise levels 0 means fixed length; any other value names a tree or
    // free-length layout with levels and pointer_code appended, e.g. /2/4.
    if (h.flags & kHeaderIndex) type = "index";
    else if (!h.levels) type = text("pevná délka");
    else type = text((s.flags & kFlagImage) ? "stromová str." : "volná délka") + "/" + std::to_string(h.levels) + "/" +
                std::to_string(h.pointer_code);
    std::string line = length_line(h.record_length) + type;
    // Both bits of kHeaderCache must be set.
    if ((h.flags & kHeaderCache) == kHeaderCache) line += text(" keš");
    out.push_back(line);
    if (s.has_system_fields()) out.push_back("Citac #cv=" + std::to_string(h.counter));
    out.push_back("Tabulka vznikla: " + stamp(h.created) + " " + stamp(h.updated));
    if (s.flags & kFlagJournal) out.push_back(text("Tabulka se žurnáluje"));
    if (s.case_sensitive()) out.push_back(" Case sensitive");
    structure_lines(s, out);
    return out;
}

}  // namespace tarvo::rel
