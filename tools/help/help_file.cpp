/*
 * Reads topics out of the help file's bytes and strips reference marks from shown lines. Every
 * access goes through word, which refuses any index whose four bytes are not all in the file.
 * topic finds an entry directly or through the extension and checks its position, then reads
 * length-prefixed lines, cutting any that run past the end.
 */
#include "tools/help/help_file.h"

#include <algorithm>

namespace tarvo::help {

std::optional<std::uint32_t> HelpFile::word(std::uint64_t index) const {
    // The word count is compared first, so 4 * index never exceeds the size and the subtraction
    // cannot wrap; with 10 bytes, index 1 is read and index 2 has only 2 bytes left.
    if (index > (bytes_.size() / 4) || bytes_.size() - 4 * index < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes_[4 * index + static_cast<std::uint64_t>(i)]);
    return v;
}

std::uint32_t HelpFile::direct_topics() const {
    auto n = word(0);
    if (!n) return 0;
    // An index larger than the file is cut to what the file holds.
    std::uint64_t words = bytes_.size() / 4;
    return words == 0 ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(*n, words - 1));
}

std::optional<std::vector<std::string>> HelpFile::topic(std::int64_t number) const {
    if (number < 1) return std::nullopt;
    const std::uint32_t direct = direct_topics();
    std::optional<std::uint32_t> entry;
    if (number <= static_cast<std::int64_t>(direct)) {
        entry = word(static_cast<std::uint64_t>(number));
    } else {
        auto last = word(direct);
        if (direct == 0 || !last || *last == 0 || static_cast<std::int64_t>(*last) < number) return std::nullopt;
        // E.g. words {2, e, 4, 0, 1, 1, 1}: topic 3 is within word 2 = 4, word 4 holds 1, so word
        // 1 is the entry; topic 5 exceeds 4.
        auto at = word(static_cast<std::uint64_t>(number) + 1);
        if (!at || *at == 0) return std::nullopt;
        entry = word(*at);
    }
    if (!entry || *entry == 0) return std::nullopt;
    std::uint64_t position = *entry >> 10;
    std::uint32_t count = *entry & 0x3FF;
    // The text lies after the index; an entry pointing into the index or past the end is damage.
    if (position < 4 * (static_cast<std::uint64_t>(direct) + 1) || position >= bytes_.size()) return std::nullopt;
    std::vector<std::string> lines;
    std::uint64_t at = position;
    // A count of 0 reads no line and so gives no topic.
    while (at < bytes_.size() && (count == kToEndOfText || lines.size() < count)) {
        std::size_t length = static_cast<unsigned char>(bytes_[at]);
        ++at;
        std::size_t available = std::min<std::uint64_t>(length, bytes_.size() - at);
        lines.emplace_back(bytes_, at, available);
        at += available;
    }
    if (lines.empty()) return std::nullopt;
    return lines;
}

HelpLine shown_line(std::string_view line) {
    HelpLine out;
    for (std::size_t i = 0; i < line.size();) {
        if (line.compare(i, 2, "{{") == 0) {
            std::size_t q = i + 2;
            std::int64_t n = 0;
            while (q < line.size() && line[q] >= '0' && line[q] <= '9' && n < 100000000) n = n * 10 + (line[q++] - '0');
            // Digits stop being taken once the number reaches 100000000, so a number with more
            // digits fails the "}}" check and stays as text, as does "{{}}". Only the first mark
            // with a nonzero number sets the reference, but every mark is removed.
            if (q > i + 2 && line.compare(q, 2, "}}") == 0) {
                if (!out.reference) out.reference = n;
                i = q + 2;
                continue;
            }
        }
        out.text += line[i++];
    }
    return out;
}

}  // namespace tarvo::help
