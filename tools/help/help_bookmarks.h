#pragma once
// Help bookmarks: entries of most-recently-used list 4. The list's 32-bit
// value holds only the topic number; the place in the topic (first line
// shown, cursor row, window height) goes after the name in the entry's text,
// behind byte 1, so no topic or page can overflow the value. Entries written
// as one number (topic x 10,000,000 + page x 10,000 + row x 100 + height)
// are still read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::help {

struct Bookmark {
    std::string name;  // internal page
    std::int64_t topic = 0;
    int top = 0;       // first line shown
    int cursor = 0;    // cursor row in the window
    int height = 0;    // text rows of the window
    bool operator==(const Bookmark&) const = default;
};

// The list entry's text and value.
std::pair<std::string, std::int32_t> encode_bookmark(const Bookmark& mark);
std::optional<Bookmark> decode_bookmark(std::string_view text, std::int32_t value);

// List 4 of the file at `mru_path`, newest first.
std::vector<Bookmark> read_bookmarks(const std::string& mru_path);
bool add_bookmark(const std::string& mru_path, const Bookmark& mark);

}  // namespace tarvo::help
