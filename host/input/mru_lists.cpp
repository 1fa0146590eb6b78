/*
 * Reads and writes five most-recently-used lists in one fixed-size binary file, each list a count
 * followed by fixed records of a little-endian value and zero-padded text. parse() decodes one
 * list from the whole file image. mru_add() reads the image, rebuilds one list with the new entry
 * first, and writes the whole image back through replace_private_file. mru_read() and mru_find()
 * only read the file.
 */
#include "host/input/mru_lists.h"

#include "platform/codepages/code_page.h"
#include "host/input/private_file.h"
#include "host/messages/secret_mask.h"

#include <fstream>
#include <iterator>

namespace tarvo {
namespace {

// 2 + 20 * 84 = 1,682 bytes per list; five lists make the 8,410-byte file.
constexpr std::size_t kListSize = 2 + kMruEntries * 84;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Little-endian: the bytes 0x14 0x00 read as 20.
std::uint32_t get(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

void put(std::string& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::vector<MruEntry> parse(const std::string& bytes, int list) {
    std::vector<MruEntry> out;
    // A file of the wrong size or a list number out of range gives an empty list.
    if (bytes.size() != kMruFileSize || list < 0 || list >= kMruLists) return out;
    std::size_t base = static_cast<std::size_t>(list) * kListSize;
    // The count is capped at 20 and never trusted further than that.
    int count = std::min<int>(static_cast<int>(get(bytes, base, 2)), kMruEntries);
    for (int i = 0; i < count; ++i) {
        std::size_t at = base + 2 + static_cast<std::size_t>(i) * 84;
        std::string text = bytes.substr(at + 4, 80);
        // The text runs to the first NUL, or to 78 characters when the NUL comes later or not at
        // all.
        text.resize(std::min(text.find('\0'), kMruTextLimit));
        out.push_back({text, static_cast<std::int32_t>(get(bytes, at, 4))});
    }
    return out;
}

}  // namespace

std::string mru_title(int list) {
    static const char* const kTitles[] = {"SOUBOR", "HLEDAT", "NA ŘÁDEK", "ADRESÁŘ", "PAMĚŤ"};
    // A list number out of range gives an empty title.
    return list >= 0 && list < kMruLists ? from_utf8(kTitles[list]) : std::string();
}

int mru_input_width(int list, int screen_width) { return list == kMruLines ? 9 : screen_width; }

std::vector<MruEntry> mru_read(const std::string& linux_path, int list) {
    return parse(read_file(linux_path), list);
}

std::optional<MruEntry> mru_find(const std::string& linux_path, int list, std::string_view text) {
    for (auto& e : mru_read(linux_path, list))
        if (e.text == text.substr(0, std::min(text.size(), kMruTextLimit))) return e;
    return std::nullopt;
}

bool mru_add(const std::string& linux_path, int list, std::string_view raw, std::int32_t value) {
    if (list < 0 || list >= kMruLists) return false;
    std::string bytes = read_file(linux_path);
    // A missing or wrongly sized file starts as a zeroed image, so in that case the other lists
    // start empty.
    if (bytes.size() != kMruFileSize) bytes.assign(kMruFileSize, '\0');
    std::string text = mask_secrets(raw);
    text.resize(std::min(text.size(), kMruTextLimit));
    std::vector<MruEntry> entries{{text, value}};
    for (auto& e : parse(bytes, list))
        if (e.text != text && entries.size() < static_cast<std::size_t>(kMruEntries)) entries.push_back(e);
    std::size_t base = static_cast<std::size_t>(list) * kListSize;
    // The list area is zeroed first, so the bytes after each text and the records no longer used
    // are all zero.
    bytes.replace(base, kListSize, std::string(kListSize, '\0'));
    put(bytes, base, static_cast<std::uint32_t>(entries.size()), 2);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::size_t at = base + 2 + i * 84;
        put(bytes, at, static_cast<std::uint32_t>(entries[i].value), 4);
        bytes.replace(at + 4, entries[i].text.size(), entries[i].text);
    }
    // The result says whether the whole image was written.
    return replace_private_file(linux_path, bytes);
}

}  // namespace tarvo
