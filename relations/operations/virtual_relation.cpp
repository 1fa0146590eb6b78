/*
 * Builds a record that extends a primary relation's record with the records of joined relations.
 * The constructor grows a virtual structure part by part and loads each part's live records,
 * sorted by key, into memory; extend fills one shared buffer per call. Each part is looked up with
 * a key taken from the record built so far, so a part may key on fields of the primary or of
 * earlier parts.
 */
#include "relations/operations/virtual_relation.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "host/messages/tarvo_error.h"
#include "relations/files/record_stream.h"
#include "relations/indexes/key_list.h"

namespace tarvo::ops {

VirtualRelation::VirtualRelation(Source primary, const std::vector<JoinedPart>& parts, rel::RelationContext& ctx)
    : primary_(std::move(primary)) {
    structure_ = primary_.file->structure();
    // Only the primary's user fields stay; each part's fields are appended after them.
    structure_.fields.resize(static_cast<std::size_t>(structure_.user_fields));
    for (const JoinedPart& jp : parts) {
        Part p;
        Source s = open_source(jp.spec, ctx);
        p.file = std::move(s.file);
        const rel::RelationStructure& ps = p.file->structure();
        // Each part starts at the next even byte: a record of 37 bytes so far puts the part at 38,
        // and its field positions move by 38 / 2 = 19.
        p.at = (structure_.record_bytes + 1) & ~std::size_t{1};
        p.bytes = ps.record_bytes;
        // Keys of the part's fields and the matching fields of the record built so far.
        rel::KeyList own = rel::compile_key_list(ps, jp.keys, false);
        // The lookup keys are compiled against a copy of the structure so far, which stays fixed
        // while structure_ grows.
        p.lookup_structure = structure_;
        rel::KeyList lookup = rel::compile_key_list(p.lookup_structure, jp.virtual_keys, false);
        // The two key lists must agree in count and in key bytes, else kErrorListLength.
        if (own.parts.size() != lookup.parts.size()) throw TarvoError(kErrorListLength, jp.spec);
        p.own = std::make_unique<rel::IndexLayout>(rel::IndexLayout::make(ps, own, false, false));
        p.lookup = std::make_unique<rel::IndexLayout>(rel::IndexLayout::make(p.lookup_structure, lookup, false, false));
        if (p.own->key_bytes() != p.lookup->key_bytes()) throw TarvoError(kErrorListLength, jp.spec);
        // The part's records in key order, for binary search.
        const std::size_t kb = p.own->key_bytes();
        std::vector<std::uint8_t> recs, keys;
        SourceCursor cursor(*p.file, nullptr);  // computed fields with their values
        std::vector<std::uint8_t> k(kb);
        while (const std::uint8_t* r = cursor.next()) {
            if (rel::record_deleted(ps, r)) continue;
            p.own->record_key(ps, r, k.data());
            recs.insert(recs.end(), r, r + p.bytes);
            keys.insert(keys.end(), k.begin(), k.end());
        }
        // A zero key length leaves no records to search, so the part never matches.
        const std::size_t n = kb ? keys.size() / kb : 0;
        std::vector<std::uint32_t> order(n);
        std::iota(order.begin(), order.end(), 0u);
        // The stable sort keeps records with equal keys in file order, and extend finds the first
        // of them.
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return std::memcmp(keys.data() + a * kb, keys.data() + b * kb, kb) < 0;
        });
        p.records.resize(recs.size());
        p.keys.resize(keys.size());
        for (std::size_t i = 0; i < n; ++i) {
            std::memcpy(p.records.data() + i * p.bytes, recs.data() + order[i] * p.bytes, p.bytes);
            std::memcpy(p.keys.data() + i * kb, keys.data() + order[i] * kb, kb);
        }
        // Its fields join the virtual structure after the record so far; names already there stay theirs.
        for (int i = 0; i < ps.user_fields; ++i) {
            rel::FieldDescriptor f = ps.fields[static_cast<std::size_t>(i)];
            // A field whose name is already present is skipped; its bytes still sit in the part's
            // slice of the record.
            if (structure_.find(f.name)) continue;
            f.position = static_cast<std::int16_t>(f.position + static_cast<int>(p.at / 2));
            structure_.fields.push_back(f);
        }
        structure_.user_fields = static_cast<int>(structure_.fields.size());
        structure_.record_bytes = static_cast<std::uint32_t>(p.at + p.bytes);
        parts_.push_back(std::move(p));
    }
    record_.resize(structure_.record_bytes);
}

const std::uint8_t* VirtualRelation::extend(const std::uint8_t* primary_record) {
    // Zeroing first leaves every part without a match all zero.
    std::memset(record_.data(), 0, record_.size());
    std::memcpy(record_.data(), primary_record, primary_.file->record_length());
    for (Part& p : parts_) {
        const std::size_t kb = p.lookup->key_bytes();
        key_.resize(kb);
        // The key is read from record_ as filled so far, including the data of earlier parts.
        p.lookup->record_key(p.lookup_structure, record_.data(), key_.data());
        const std::size_t n = kb ? p.keys.size() / kb : 0;
        std::size_t lo = 0, hi = n;
        // Lower-bound search: lo ends at the first key that is not below the sought one.
        while (lo < hi) {
            std::size_t mid = (lo + hi) / 2;
            if (std::memcmp(p.keys.data() + mid * kb, key_.data(), kb) < 0) lo = mid + 1;
            else hi = mid;
        }
        if (lo < n && std::memcmp(p.keys.data() + lo * kb, key_.data(), kb) == 0)
            std::memcpy(record_.data() + p.at, p.records.data() + lo * p.bytes, p.bytes);
    }
    // The buffer is reused, so its contents change with the next call.
    return record_.data();
}

}  // namespace tarvo::ops
