/*
 * Reads menu source text into MenuItem values, writes them in the compiled record format, and
 * reads that format back with checks on every offset. In the compiler, parse_menu_source feeds
 * format_menu_file. parse_menu_file undoes format_menu_file: next-item links and record lengths
 * are computed when writing and only checked when reading. Errors are TarvoError 100 for a bad
 * source line, 44 for records that cannot be read, and 57 for levels or links that do not hold
 * together.
 */
#include "host/menus/menu_file.h"

#include "platform/codepages/code_page.h"
#include "host/keys/key_names.h"
#include "host/messages/tarvo_error.h"

#include <algorithm>
#include <set>

namespace tarvo {
namespace {

constexpr std::size_t kFixedPart = 44;
constexpr char kQuoteMark = static_cast<char>(0xAC);

// Little-endian: bytes 01 02 with bytes = 2 give 0x0201; the caller must have checked that at +
// bytes lies within b.
std::uint32_t get(std::string_view b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// Writes the low `bytes` bytes of v into positions that must already exist; higher bits are
// dropped.
void put(std::string& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Unlike the menu bar's trim, this one strips tabs as well.
std::string trim(std::string_view s) {
    auto a = s.find_first_not_of(" \t");
    if (a == std::string_view::npos) return {};
    auto b = s.find_last_not_of(" \t");
    return std::string(s.substr(a, b - a + 1));
}

}  // namespace

int hot_key_code(std::string_view hot_key) {
    // One character is its own code, lowered through char_class; two or three are looked up as a
    // key name; an unknown name or a longer hot key gives 0.
    if (hot_key.size() == 1) return char_class(static_cast<unsigned char>(hot_key[0]), kToLower);
    if (hot_key.size() >= 2 && hot_key.size() <= 3)
        if (int code = key_code_of_name(hot_key)) return code;
    return 0;
}

std::vector<MenuItem> parse_menu_source(std::string_view source) {
    std::vector<MenuItem> items;
    std::size_t at = 0;
    while (at < source.size()) {
        std::size_t end = source.find('\n', at);
        if (end == std::string_view::npos) end = source.size();
        std::string line(source.substr(at, end - at));
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '$') break;
        if (line.rfind(".;", 0) == 0 || trim(line).empty()) continue;
        MenuItem item;
        std::size_t indent = line.find_first_not_of(' ');
        // The depth lives in 5 flag bits, hence at most 31 levels, that is 62 columns of
        // indentation.
        item.depth = static_cast<int>(indent / 2);
        if (item.depth > 31) throw TarvoError(kErrorBadSubmenuRequest, line);
        std::string rest = line.substr(indent);
        if (!rest.empty() && rest[0] == '[') {
            auto close = rest.find(']');
            // An empty "[]" or an unclosed bracket is an error rather than text.
            if (close == std::string::npos || close == 1) throw TarvoError(kErrorBadSubmenuRequest, line);
            item.hot_key = rest.substr(1, close - 1);
            rest = rest.substr(close + 1);
        }
        auto comma = rest.find(',');
        item.text = trim(rest.substr(0, comma));
        if (comma != std::string::npos) {
            std::string command = trim(rest.substr(comma + 1));
            // Quotes go only when the same mark opens and closes, so "\"abc" stays as it is.
            if (command.size() >= 2 && (command[0] == '"' || command[0] == kQuoteMark) && command.back() == command[0])
                command = command.substr(1, command.size() - 2);
            item.command = command;
        }
        // A "-" line is a separator that cannot be chosen.
        if (item.text == "-") item.skip = true;
        // The first item must be at depth 0 and each later one at most one deeper than its
        // predecessor; going up any number of levels is allowed.
        if (!items.empty() ? item.depth > items.back().depth + 1 : item.depth > 0)
            throw TarvoError(kErrorBadSubmenuRequest, line);
        items.push_back(std::move(item));
    }
    return items;
}

std::string format_menu_file(const std::vector<MenuItem>& items) {
    std::vector<std::string> records;
    for (const auto& item : items) {
        // The fixed part starts zeroed, so unset padding, offsets and flags read as 0.
        std::string r(kFixedPart, '\0');
        r.replace(0, std::min<std::size_t>(3, item.hot_key.size()), item.hot_key.substr(0, 3));
        r[3] = static_cast<char>(item.hot_key.size());
        // Depth 2 with the open flag gives (2 << 11) | 0x400 = 0x1400 at offset 28.
        put(r, 28, static_cast<std::uint32_t>((item.depth & 0x1F) << 11 | (item.open ? kMenuItemOpen : 0)), 2);
        r[31] = item.skip ? 1 : 0;
        // Hot key characters past the third follow the fixed part, before the two texts.
        if (item.hot_key.size() > 3) r += item.hot_key.substr(3);
        for (const std::string* s : {&item.text, &item.command}) {
            std::string length(2, '\0');
            put(length, 0, static_cast<std::uint32_t>(s->size()), 2);
            r += length + *s;
        }
        records.push_back(std::move(r));
    }
    std::vector<std::size_t> starts;
    std::size_t total = 0;
    // starts[i] counts from the first record: records of 50 and 60 bytes start at 0 and 50.
    for (auto& r : records) starts.push_back(total), total += r.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The next item of the same branch: the next at this depth before one shallower.
        for (std::size_t j = i + 1; j < items.size() && items[j].depth >= items[i].depth; ++j)
            if (items[j].depth == items[i].depth) {
                // For depths 0,1,1,0, item 0 links to item 3 and item 1 to item 2; item 2 keeps 0
                // because item 3 is shallower.
                put(records[i], 32, static_cast<std::uint32_t>(starts[j]), 4);
                break;
            }
        // The last record keeps length 0, which tells the reader to stop.
        put(records[i], 40, i + 1 < records.size() ? static_cast<std::uint32_t>(records[i].size()) : 0, 4);
    }
    std::string out(4, '\0');
    // The leading total counts only record bytes, not its own four.
    put(out, 0, static_cast<std::uint32_t>(total), 4);
    for (auto& r : records) out += r;
    return out;
}

std::vector<MenuItem> parse_menu_file(std::string_view bytes, std::string_view name) {
    // Records that cannot be read make the file unusable (44); a branch chain
    // that does not hold together makes its sub-menus unreachable (57).
    auto damaged = [name](const char* why) { return TarvoError(kErrorMenuFileMissing, std::string(name) + ": " + why); };
    auto broken = [name](const char* why) { return TarvoError(kErrorNoSuchSubmenu, std::string(name) + ": " + why); };
    if (bytes.size() < 4) throw damaged("too short");
    std::size_t total = get(bytes, 0, 4);
    // Written as a subtraction so a huge total cannot overflow; bytes after the total are ignored.
    if (total > bytes.size() - 4) throw damaged("length past the end");
    std::string_view area = bytes.substr(4, total);
    std::vector<MenuItem> items;
    std::vector<std::size_t> starts;
    std::vector<std::size_t> links;
    for (std::size_t at = 0; at < area.size();) {
        // r runs to the area's end, so later checks measure what remains of the file, not the
        // record's own length.
        if (area.size() - at < kFixedPart) throw damaged("record cut short");
        std::string_view r = area.substr(at);
        MenuItem item;
        std::size_t hot = static_cast<unsigned char>(r[3]);
        std::size_t pos = kFixedPart;
        item.hot_key = std::string(r.substr(0, std::min<std::size_t>(hot, 3)));
        if (hot > 3) {
            if (r.size() < pos + hot - 3) throw damaged("hot key past the end");
            item.hot_key += r.substr(pos, hot - 3);
            pos += hot - 3;
        }
        std::uint32_t flags = get(r, 28, 2);
        item.depth = static_cast<int>(flags >> 11);
        item.open = flags & kMenuItemOpen;
        item.skip = r[31] != 0;
        for (std::string* s : {&item.text, &item.command}) {
            if (r.size() < pos + 2) throw damaged("text past the end");
            std::size_t n = get(r, pos, 2);
            if (r.size() < pos + 2 + n) throw damaged("text past the end");
            *s = std::string(r.substr(pos + 2, n));
            pos += 2 + n;
        }
        std::size_t length = get(r, 40, 4);
        starts.push_back(at);
        links.push_back(get(r, 32, 4));
        items.push_back(std::move(item));
        // A zero length ends the walk even if area bytes remain.
        if (length == 0) break;
        // A length below pos would overlap the bytes just read; with a 5-byte text and an empty
        // command pos is 44 + 7 + 2 = 53, the least length accepted.
        if (length < pos || length > r.size()) throw damaged("record length out of range");
        at += length;
    }
    // Levels go one deeper at a time, from the first level.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (i == 0 ? items[i].depth != 0 : items[i].depth > items[i - 1].depth + 1) throw broken("level out of order");
    // The chain of each branch: every link goes forward to the next item of
    // the same level before the branch ends, so a walk always ends.
    for (std::size_t i = 0; i < items.size(); ++i) {
        // next stays items.size() when no later sibling exists, so only a 0 link can pass there.
        std::size_t next = items.size();
        for (std::size_t j = i + 1; j < items.size() && items[j].depth >= items[i].depth; ++j)
            if (items[j].depth == items[i].depth) {
                next = j;
                break;
            }
        // A 0 link ends the branch and is not compared with next.
        if (links[i] == 0) continue;
        // starts is ascending, so a binary search finds the record a link names; a link into the
        // middle of a record fails.
        auto target = std::lower_bound(starts.begin(), starts.end(), links[i]);
        if (target == starts.end() || *target != links[i]) throw broken("item link out of range");
        // Only the exact next sibling is accepted, so links point forward and following them
        // always stops.
        if (static_cast<std::size_t>(target - starts.begin()) != next) throw broken("item link off its branch");
    }
    return items;
}

}  // namespace tarvo
