/*
 * Turns help bookmarks into list 4 entries and back. encode_bookmark writes the place after the
 * separator byte. decode_bookmark reads either form and refuses topics below 1 or negative places.
 * read_bookmarks and add_bookmark wrap these around the list file.
 */
#include "tools/help/help_bookmarks.h"

#include "host/input/mru_lists.h"

#include <cstdio>

namespace tarvo::help {
namespace {

constexpr char kPlaceMark = '\x01';

}  // namespace

std::pair<std::string, std::int32_t> encode_bookmark(const Bookmark& mark) {
    char place[48];
    std::snprintf(place, sizeof place, "%c%d,%d,%d", kPlaceMark, mark.top, mark.cursor, mark.height);
    // The name is cut at any separator byte it holds, then to the room the place leaves, so
    // decoding finds this separator and the text stays within kMruTextLimit.
    std::string name = mark.name.substr(0, mark.name.find(kPlaceMark));
    std::size_t room = kMruTextLimit > std::string(place).size() ? kMruTextLimit - std::string(place).size() : 0;
    if (name.size() > room) name.resize(room);
    return {name + place, static_cast<std::int32_t>(mark.topic)};
}

std::optional<Bookmark> decode_bookmark(std::string_view text, std::int32_t value) {
    Bookmark mark;
    auto at = text.find(kPlaceMark);
    if (at != std::string_view::npos) {
        mark.name = std::string(text.substr(0, at));
        mark.topic = value;
        std::string place(text.substr(at + 1));
        if (std::sscanf(place.c_str(), "%d,%d,%d", &mark.top, &mark.cursor, &mark.height) != 3) return std::nullopt;
    } else {
        // The one-number form.
        if (value < 0) return std::nullopt;
        mark.name = std::string(text);
        mark.topic = value / 10000000;
        mark.height = value % 100;
        mark.cursor = value / 100 % 100;
        // Example: 120030420 gives topic 12, height 20, cursor 4 and page 3, so top = 3 x 20 = 60.
        mark.top = value / 10000 % 1000 * mark.height;
    }
    if (mark.topic < 1 || mark.top < 0 || mark.cursor < 0 || mark.height < 0) return std::nullopt;
    return mark;
}

std::vector<Bookmark> read_bookmarks(const std::string& mru_path) {
    std::vector<Bookmark> out;
    for (const MruEntry& e : mru_read(mru_path, kMruBookmarks))
        if (auto mark = decode_bookmark(e.text, e.value)) out.push_back(std::move(*mark));
    return out;
}

bool add_bookmark(const std::string& mru_path, const Bookmark& mark) {
    auto [text, value] = encode_bookmark(mark);
    return mru_add(mru_path, kMruBookmarks, text, value);
}

}  // namespace tarvo::help
