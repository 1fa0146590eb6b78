#include "relations/files/relation_sum.h"

#include <algorithm>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_values.h"
#include "relations/files/open_relation.h"

namespace tarvo::rel {

Number sum_relation(std::string_view reference, std::string_view field, int mode, RelationContext& ctx) {
    OpenedRelation opened = open_relation(reference, ctx, OpenIntent::Read);
    if (!opened.file) throw TarvoError(44, std::string(reference) + ": not a relation of records");
    RelationFile& f = *opened.file;
    const FieldDescriptor* fd = nullptr;
    if (mode != 1) {
        fd = f.structure().find(field);
        if (!fd) throw TarvoError(69, std::string(field));
        std::vector<std::uint8_t> zeros(f.record_length(), 0);
        try {
            (void)get_number_value(*fd, zeros.data());
        } catch (const TarvoError&) {
            throw TarvoError(90, std::string(field) + ": not a number field");
        }
    }
    constexpr std::uint32_t kBlock = 256;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(kBlock) * f.record_length());
    Number total(0, 0);
    std::int64_t count = 0;
    int decimals = 0;
    for (std::uint32_t n = 1;;) {
        std::uint32_t got = f.read_block(n, kBlock, block.data());
        if (got == 0) break;
        for (std::uint32_t i = 0; i < got; ++i) {
            const std::uint8_t* rec = block.data() + static_cast<std::size_t>(i) * f.record_length();
            if (rec[1] & 0x80) continue;  // deleted
            ++count;
            if (!fd) continue;
            std::optional<Number> v = get_number_value(*fd, rec);
            if (!v) continue;  // an empty value adds nothing
            decimals = std::max(decimals, v->decimals());
            total = add(total, *v, true);
        }
        n += got;
    }
    if (mode == 1) return Number(count, 0);
    if (mode == 2) return count == 0 ? Number(0, decimals) : divide(total, Number(count, 0), decimals, true);
    return total;
}

void connect_relation_sum(FormatContext& format, RelationContext& ctx) {
    format.relation_sum = [&ctx](std::string_view reference, std::string_view field, int mode) {
        return sum_relation(reference, field, mode, ctx);
    };
}

}  // namespace tarvo::rel
