/*
 * Computes a sum, a record count or an average of one field over a relation, reading its records
 * in blocks of up to 256 and leaving deleted ones out. When the reference names an index, the
 * index's entries are walked and each listed record is read from the base relation. Each kept
 * record goes through one shared accumulator: it is counted, has its computed fields filled in
 * when the context supplies a filler, and has its number added. connect_relation_sum hands this
 * function to a session's format context, keeping a reference to the relation context.
 */
#include "relations/files/relation_sum.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_values.h"
#include "relations/files/open_relation.h"
#include "relations/structure/le_bytes.h"

namespace tarvo::rel {

Number sum_relation(std::string_view reference, std::string_view field, int mode, RelationContext& ctx) {
    OpenedRelation opened = open_relation(reference, ctx, OpenIntent::Read);
    // A reference that opens no record file at all is error 44 before any field is looked at.
    if (!opened.file) throw TarvoError(44, std::string(reference) + ": not a relation of records");
    // An index: the records of its base relation that it lists.
    RelationFile& f = opened.base ? *opened.base : *opened.file;
    const FieldDescriptor* fd = nullptr;
    // Mode 1 only counts, so no field is looked up; fd stays null and each record is just counted.
    if (mode != 1) {
        fd = f.structure().find(field);
        if (!fd) throw TarvoError(69, std::string(field));
        // Decoding the field from a zero-filled record of the right length is a probe: a field
        // that cannot yield a number fails here with 90, before any record is read.
        std::vector<std::uint8_t> zeros(f.record_length(), 0);
        try {
            (void)get_number_value(*fd, zeros.data());
        } catch (const TarvoError&) {
            throw TarvoError(90, std::string(field) + ": not a number field");
        }
    }
    // Computed fields are summed with their values.
    std::function<void(std::uint8_t*)> compute = ctx.computed_values ? ctx.computed_values(f.structure()) : nullptr;
    std::vector<std::uint8_t> completed(compute ? f.record_length() : 0);
    Number total(0, 0);
    std::int64_t count = 0;
    int decimals = 0;
    // A record with an empty value is still counted, so it enlarges the average's divisor without
    // adding to the total.
    auto take = [&](const std::uint8_t* rec) {
        if (record_deleted(f.structure(), rec)) return;
        ++count;
        if (!fd) return;
        if (compute) {
            std::copy(rec, rec + completed.size(), completed.begin());
            compute(completed.data());
            rec = completed.data();
        }
        std::optional<Number> v = get_number_value(*fd, rec);
        if (!v) return;  // an empty value adds nothing
        // The average is given the most decimals seen among the values that were added.
        decimals = std::max(decimals, v->decimals());
        total = add(total, *v, true);
    };
    constexpr std::uint32_t kBlock = 256;
    RelationFile& walked = *opened.file;  // the relation, or the index's entries
    std::vector<std::uint8_t> block(static_cast<std::size_t>(kBlock) * walked.record_length());
    std::vector<std::uint8_t> base_record(opened.base ? f.record_length() : 0);
    walked.refresh_header();
    // The count is fixed here, so records appended while the sum runs are not read.
    const std::uint32_t last = walked.record_count();  // the records present when the sum starts
    for (std::uint32_t n = 1; n <= last;) {
        // The last block is cut short: with 604 records, the third read starts at 513 and asks for
        // 92.
        std::uint32_t got = walked.read_block(n, std::min(kBlock, last - n + 1), block.data());
        // A read that returns nothing ends the walk early, for example when the file has become
        // shorter than the count taken at the start.
        if (got == 0) break;
        for (std::uint32_t i = 0; i < got; ++i) {
            const std::uint8_t* rec = block.data() + static_cast<std::size_t>(i) * walked.record_length();
            if (!opened.base) {
                take(rec);
                continue;
            }
            // An entry ends in its base record number; the top bit marks a
            // deleted entry, 0 one left by a removal.
            std::uint32_t number = get32(rec + walked.record_length() - 4);
            if (number == 0 || (number & 0x80000000u)) continue;
            // A listed number past the base relation's end is skipped rather than summed.
            if (f.read(number, base_record.data()) != kPastEnd) take(base_record.data());
        }
        n += got;
    }
    if (mode == 1) return Number(count, 0);
    // An empty relation gives zero without dividing; otherwise the total is divided by the count
    // and rounded to the largest number of decimals seen.
    if (mode == 2) return count == 0 ? Number(0, decimals) : divide(total, Number(count, 0), decimals, true);
    return total;
}

void connect_relation_sum(FormatContext& format, RelationContext& ctx) {
    // The lambda keeps ctx by reference, so the context must outlive every later call of the
    // session's sum().
    format.relation_sum = [&ctx](std::string_view reference, std::string_view field, int mode) {
        return sum_relation(reference, field, mode, ctx);
    };
}

}  // namespace tarvo::rel
