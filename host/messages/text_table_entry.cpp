/*
 * Returns text n of a compiled table from its 16-bit little-endian offsets, with nullopt for any
 * index or offset that falls outside the table.
 */
#include "host/messages/text_table_entry.h"

namespace tarvo {

std::optional<std::string> text_table_entry(std::string_view table, int n) {
    auto at = [&](std::size_t k) -> std::size_t {
        return static_cast<unsigned char>(table[2 * k]) | (static_cast<unsigned char>(table[2 * k + 1]) << 8);
    };
    if (n < 1 || table.size() < 2) return std::nullopt;
    // The first offset points just past the offsets, so a first offset of 8 means four offsets and
    // three entries.
    std::size_t count = at(0) / 2 - 1;
    if (static_cast<std::size_t>(n) > count || 2 * (count + 1) > table.size()) return std::nullopt;
    std::size_t from = at(static_cast<std::size_t>(n) - 1), to = at(static_cast<std::size_t>(n));
    if (from > to || to > table.size()) return std::nullopt;
    return std::string(table.substr(from, to - from));
}

}  // namespace tarvo
