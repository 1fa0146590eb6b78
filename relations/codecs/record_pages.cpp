/*
 * The constructor collects once the byte ranges of the structure's text fields. Apply then runs
 * every byte in those ranges through the conversion row, clipped to the record's length. Variable
 * texts are converted as one block that starts at the area's base.
 */
#include "relations/codecs/record_pages.h"

#include <algorithm>

#include "platform/codepages/code_page.h"

namespace tarvo::rel {

RecordPageConverter::RecordPageConverter(const RelationStructure& s, int from_page, int to_page)
    : row_(tarvo::conversion_row(from_page, to_page)) {
    for (const FieldDescriptor& f : s.fields) {
        const int k = f.kind();
        // Plain and separated character kinds, and computed fields of subtype 1, are converted
        // byte by byte over their fixed span.
        if (k == kChars || k == kTextSep || k == kCharsSep || (k == kComputed && f.subtype() == 1))
            ranges_.emplace_back(f.first_byte(), f.byte_count());
        else if (k == kVarChars)
            var_fields_.emplace_back(static_cast<int>(f.aux & 0xFFFF), static_cast<int>(f.aux >> 16));
    }
}

void RecordPageConverter::apply(std::uint8_t* rec, std::size_t length) const {
    // Without a conversion row, the record is left as it is.
    if (!row_) return;
    auto convert = [&](std::size_t from, std::size_t n) {
        // Ranges that lie past the record's actual length are skipped or cut.
        if (from >= length) return;
        n = std::min(n, length - from);
        for (std::uint8_t *p = rec + from, *e = p + n; p < e; ++p) *p = row_[*p];
    };
    for (auto [at, n] : ranges_) convert(static_cast<std::size_t>(at), static_cast<std::size_t>(n));
    if (var_fields_.empty()) return;
    // The variable area: from its base over the lengths of all its fields.
    std::size_t base = 0, total = 0;
    // The block starts at the largest base seen and covers the sum of all length bytes. For
    // example, lengths 2 and 5 mean that 7 bytes are converted from the base. Length bytes that
    // lie beyond the record count as 0.
    for (auto [len_byte, area] : var_fields_) {
        base = std::max(base, static_cast<std::size_t>(area));
        if (static_cast<std::size_t>(len_byte) < length) total += rec[len_byte];
    }
    convert(base, total);
}

}  // namespace tarvo::rel
