#pragma once
// A help file (".xhl") read whole and answered defensively: every index
// entry, position and line length is checked against the file's size, so a
// damaged or cut file gives "no such topic" or shorter lines, never a read
// past the end.
//
// Layout, little-endian 32-bit words: word 0 is N, the number of topics in
// the direct index; word k (1..N) is topic k: bits 10-31 the position of its
// text, bits 0-9 its line count (1023: to the end of the text). A topic k
// above N: when word N is not 0 and at least k, word k + 1 names the index
// word that holds the topic's entry. The text is lines of a length byte and
// the line's bytes.
//
// A line refers to another topic with "{{K}}"; the viewer shows the line
// without the mark and follows the reference on Enter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::help {

inline constexpr int kToEndOfText = 1023;

class HelpFile {
public:
    HelpFile() = default;
    explicit HelpFile(std::string bytes) : bytes_(std::move(bytes)) {}

    // N of the direct index (0 for a file too short to have one).
    std::uint32_t direct_topics() const;
    // The topic's lines; nothing when it has no entry or the entry points
    // outside the file.
    std::optional<std::vector<std::string>> topic(std::int64_t number) const;
    // The highest topic number the direct index can hold.
    std::int64_t last_topic() const { return direct_topics(); }
    bool empty() const { return bytes_.empty(); }

private:
    std::optional<std::uint32_t> word(std::uint64_t index) const;
    std::string bytes_;
};

// What a shown line is: its text without reference marks and the topic it
// refers to (0: none).
struct HelpLine {
    std::string text;
    std::int64_t reference = 0;
};
HelpLine shown_line(std::string_view line);

}  // namespace tarvo::help
