/*
 * Implements four record operations over relations opened through the record-flow helpers: copying
 * selected records (restrict), appending several files into one (union), summing by key groups
 * (aggregate) and matching two relations by key (join). Each operation opens its sources, compiles
 * its selections and blocks, and only then opens the target. It streams records through a
 * SourceCursor into a BulkAppender, calls append.finish(), and then calls Target::finish() so that
 * a target made anew takes its place. Deleted records are passed over and are not counted as read.
 * Aggregate and join need their inputs in ascending key order: a key that goes backwards throws
 * kErrorUnsorted.
 */
#include "relations/operations/relational_ops.h"

#include <algorithm>
#include <cstring>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "relations/codecs/structure_fields.h"
#include "relations/codecs/field_codec.h"
#include "relations/codecs/field_values.h"
#include "relations/files/record_stream.h"
#include "relations/indexes/index_layout.h"
#include "relations/indexes/key_list.h"
#include "relations/operations/answer_text.h"
#include "relations/operations/record_flow.h"

namespace tarvo::ops {
namespace {


// Never returns: the message carries the relation's name and the number of the record whose key
// went backwards.
[[noreturn]] void unsorted(const std::string& name, std::uint32_t number) {
    throw TarvoError(kErrorUnsorted,
                     name + from_utf8(": relace není setříděna dle klíčů (věta ") + std::to_string(number) + ")");
}

// Compares byte by byte over the shorter length, and then the shorter key sorts first. For
// example, {1,2} against {1,2,0} has two equal bytes, so the sizes 2 < 3 give -1.
int compare_keys(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t n = std::min(a.size(), b.size());
    int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool deleted(const rel::RelationStructure& s, const std::uint8_t* rec) {
    return rel::record_deleted(s, rec);
}

// Whether records of `a` go into `b` byte for byte: the same fields at the
// same places, nothing stamped on append, no contents outside the record.
bool same_layout(const rel::RelationStructure& a, const rel::RelationStructure& b) {
    // System fields are refused because they are stamped when a record is appended. Copying them
    // byte for byte would bypass that.
    if (a.record_bytes != b.record_bytes || a.user_fields != b.user_fields || a.fields.size() != b.fields.size() ||
        a.checked() != b.checked() || a.has_system_fields() || b.has_system_fields())
        return false;
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
        const rel::FieldDescriptor &x = a.fields[i], &y = b.fields[i];
        if (x.type_word != y.type_word || x.position != y.position || x.width_word != y.width_word || x.name != y.name)
            return false;
        rel::ValueClass c = rel::value_class(x);
        // Memos, variable-length texts and computed fields keep contents or values outside the
        // plain record bytes, so any of them rules out a block copy.
        if (c == rel::ValueClass::Outside || c == rel::ValueClass::VarText || x.kind() == rel::kComputed) return false;
    }
    return true;
}

}  // namespace

CopyResult restrict_relation(const RestrictRequest& r, rel::RelationContext& ctx) {
    Source opened = open_source(r.source, ctx);
    // The pointer is taken before `opened` is moved into the virtual relation. The cursor, the
    // deletion test and the memo copy all use this primary file.
    rel::RelationFile* primary = opened.file.get();
    VirtualRelation source(std::move(opened), r.joined, ctx);
    const rel::RelationStructure& ss = source.structure();
    expr::StructureFields sf(ss);
    // Compile everything before the target is created: a bad expression loses nothing.
    CompiledBlock source_block(sf, r.source_block);
    CompiledSelection select(sf, r.selection);
    // Passing the primary file makes open_target refuse a target that is this same file unless the
    // request appends.
    Target dst = open_target(r.target, ctx, ss, r.append, {primary});
    const rel::RelationStructure& ts = dst.file->structure();
    expr::StructureFields tf(ts);
    CompiledBlock block(tf, r.block);
    FieldCopy copy(ss, ts);

    CopyResult out;
    const rel::RelationStructure& ps = primary->structure();
    // A scratch copy sized for the virtual structure. The source block changes this copy and never
    // the record the cursor returned.
    std::vector<std::uint8_t> work(ss.record_bytes);
    SourceCursor cursor(*primary, source.primary_order());
    rel::BulkAppender append(*dst.file);
    while (const std::uint8_t* rec = cursor.next()) {
        if (deleted(ps, rec)) continue;
        ++out.read;
        // With joined relations, extend() builds the combined record that the selection and the
        // copy then read.
        const std::uint8_t* from = r.joined.empty() ? rec : source.extend(rec);
        if (!source_block.empty()) {
            std::memcpy(work.data(), from, work.size());
            source_block(work.data());
            from = work.data();
        }
        if (!select(from)) continue;
        // The target block runs on the copied record before commit, so it sees the target's fields
        // already filled.
        std::uint8_t* to = append.slot();
        copy.apply(from, to);
        // The memos of the record read (a joined record has none of its own).
        const bool memos = copy.has_memos() && r.joined.empty();
        if (memos) copy.copy_memos(*primary, rec, *dst.file, to);
        block(to);
        append.commit();
        if (memos) append.flush();  // the record points at what was just stored
        ++out.written;
    }
    append.finish();
    dst.finish();
    return out;
}

CopyResult union_files(const std::string& definition, const std::string& target, const std::vector<std::string>& sources,
                       rel::RelationContext& ctx) {
    CopyResult out;
    // With no sources, nothing is opened and no target is made; both counts stay zero.
    if (sources.empty()) return out;
    std::vector<Source> opened;
    for (const std::string& s : sources) opened.push_back(open_source(definition + " " + s, ctx));
    // The target always appends, takes the first source's structure as its default, and gets no
    // sources to check against.
    Target dst = open_target(definition + " " + target, ctx, opened.front().file->structure(), true, {});
    const rel::RelationStructure& ts = dst.file->structure();
    rel::BulkAppender append(*dst.file);
    std::vector<std::uint8_t> block;
    for (Source& s : opened) {
        if (same_layout(s.file->structure(), ts)) {
            // Whole blocks: the live records are appended as they are read.
            append.flush();
            const std::uint32_t len = s.file->record_length();
            // The number of records in roughly one mebibyte. For example, len 100 gives 10485
            // records; a record longer than that gives 1.
            const std::uint32_t per = std::max<std::uint32_t>(1, (1u << 20) / len);
            block.resize(static_cast<std::size_t>(per) * len);
            const std::uint32_t last = s.file->record_count();
            for (std::uint32_t n = 1; n <= last;) {
                // Asks for no more than the records left up to `last`; a short or zero read ends
                // the loop.
                std::uint32_t got = s.file->read_block(n, std::min(per, last - n + 1), block.data());
                if (got == 0) break;
                std::uint32_t live = 0;
                for (std::uint32_t i = 0; i < got; ++i) {
                    std::uint8_t* r = block.data() + static_cast<std::size_t>(i) * len;
                    if (deleted(s.file->structure(), r)) continue;
                    // Live records are packed towards the front of the block in place, so one
                    // append_many writes exactly `live` records.
                    if (live != i) std::memcpy(block.data() + static_cast<std::size_t>(live) * len, r, len);
                    ++live;
                }
                dst.file->append_many(block.data(), live);
                out.read += live;
                out.written += live;
                n += got;
            }
            continue;
        }
        FieldCopy copy(s.file->structure(), ts);
        const std::uint32_t last = s.file->record_count();  // records appended meanwhile are not read again
        rel::RecordCursor cursor(*s.file);
        std::uint32_t n = 0;
        while (const std::uint8_t* rec = cursor.next(&n)) {
            // Stops at the count taken before copying, in case the target's records are appended
            // to this same file.
            if (n > last) break;
            if (deleted(s.file->structure(), rec)) continue;
            ++out.read;
            copy.apply(rec, append.slot());
            append.commit();
            ++out.written;
        }
    }
    append.finish();
    dst.finish();
    return out;
}

CopyResult aggregate(const SumRequest& r, rel::RelationContext& ctx) {
    // `into` names the target field for each summed field. It may be empty, and then the same
    // names are used; otherwise its length must match.
    if (!r.into.empty() && r.into.size() != r.summed.size()) throw TarvoError(kErrorListLength, "sum");
    Source opened = open_source(r.source, ctx);
    rel::RelationFile* primary = opened.file.get();
    VirtualRelation source(std::move(opened), r.joined, ctx);
    const rel::RelationStructure& ss = source.structure();
    expr::StructureFields sf(ss);
    // The key list and layout turn each record's key fields into bytes, so that group boundaries
    // can be found with memcmp.
    rel::KeyList keys = rel::compile_key_list(ss, r.keys, false);
    rel::IndexLayout layout = rel::IndexLayout::make(ss, keys, false, false);
    CompiledSelection select(sf, r.selection);
    CompiledBlock input_block(sf, r.input_block);
    std::vector<const rel::FieldDescriptor*> from;
    for (const std::string& n : r.summed) from.push_back(&field_named(ss, n));

    Target dst = open_target(r.target, ctx, ss, r.append, {primary});
    const rel::RelationStructure& ts = dst.file->structure();
    expr::StructureFields tf(ts);
    CompiledBlock running(tf, r.running_block);
    CompiledBlock final_block(tf, r.final_block);
    FieldCopy copy(ss, ts);
    std::vector<const rel::FieldDescriptor*> into;
    for (std::size_t i = 0; i < from.size(); ++i)
        into.push_back(&field_named(ts, r.into.empty() ? r.summed[i] : r.into[i]));
    const rel::FieldDescriptor* counter = r.counter.empty() ? nullptr : &field_named(ts, r.counter);

    CopyResult out;
    std::vector<std::uint8_t> key(layout.key_bytes()), group_key(layout.key_bytes()), work(ss.record_bytes);
    std::vector<std::uint8_t> sum(ts.record_bytes);
    std::vector<std::int64_t> acc(from.size());
    // -1 means no value has been seen yet. The first non-null value fixes the scale for the whole
    // run, across groups too. For example, a first value of 1.5 gives 15, a later 2 is rescaled to
    // 20, and the sum 35 is written as 3.5.
    std::vector<int> decimals(from.size(), -1);
    std::int64_t count = 0;
    bool open = false;
    rel::BulkAppender append(*dst.file);

    // Writes the sums and the counter into the group record, runs the final block, and appends the
    // result as one output record.
    auto close_group = [&] {
        for (std::size_t i = 0; i < into.size(); ++i)
            rel::set_number_value(*into[i], sum.data(), Number(acc[i], decimals[i] < 0 ? 0 : decimals[i]));
        if (counter) rel::set_number_value(*counter, sum.data(), Number(count, 0));
        final_block(sum.data());
        std::memcpy(append.slot(), sum.data(), sum.size());
        append.commit();
        ++out.written;
    };

    SourceCursor cursor(*primary, source.primary_order());
    std::uint32_t n = 0;
    while (const std::uint8_t* rec = cursor.next(&n)) {
        if (deleted(primary->structure(), rec)) continue;
        ++out.read;
        std::memcpy(work.data(), r.joined.empty() ? rec : source.extend(rec), work.size());
        if (!select(work.data())) continue;
        input_block(work.data());
        layout.record_key(ss, work.data(), key.data());
        // The first record compares as greater, which opens the first group.
        int c = open ? std::memcmp(key.data(), group_key.data(), key.size()) : 1;
        if (c < 0) unsorted(primary->name(), n);
        if (c > 0) {
            if (open) close_group();
            // A new group starts from a zeroed record. The fields of the group's first record are
            // copied in by name, and the summed fields are overwritten at close.
            std::memset(sum.data(), 0, sum.size());
            copy.apply(work.data(), sum.data());
            std::fill(acc.begin(), acc.end(), 0);
            count = 0;
            group_key = key;
            open = true;
        }
        for (std::size_t i = 0; i < from.size(); ++i) {
            std::optional<Number> v = rel::get_number_value(*from[i], work.data());
            if (!v) continue;
            if (decimals[i] < 0) decimals[i] = v->decimals();
            acc[i] += v->rescaled(decimals[i], true).scaled();
        }
        ++count;
        // Partial sums are written into the record only when there is a running block to see them;
        // close_group writes the final values either way.
        if (!running.empty()) {
            for (std::size_t i = 0; i < into.size(); ++i)
                rel::set_number_value(*into[i], sum.data(), Number(acc[i], decimals[i] < 0 ? 0 : decimals[i]));
            running(sum.data());
        }
    }
    // When no record passed the selection, no group was opened and nothing is written.
    if (open) close_group();
    append.finish();
    dst.finish();
    return out;
}

JoinResult join_relations(const JoinRequest& r, rel::RelationContext& ctx, print::PrintOutput& protocol) {
    Source t1 = open_source(r.extended, ctx);
    Source t2 = open_source(r.extending, ctx);
    const rel::RelationStructure& s1 = t1.file->structure();
    const rel::RelationStructure& s2 = t2.file->structure();
    rel::KeyList k1 = rel::compile_key_list(s1, r.keys, false);
    // Without its own keys, the second relation uses the first one's. Both lists must have the
    // same number of parts.
    rel::KeyList k2 = rel::compile_key_list(s2, r.other_keys.empty() ? r.keys : r.other_keys, false);
    if (k1.parts.size() != k2.parts.size()) throw TarvoError(kErrorListLength, "spo");
    rel::IndexLayout l1 = rel::IndexLayout::make(s1, k1, false, false);
    rel::IndexLayout l2 = rel::IndexLayout::make(s2, k2, false, false);
    expr::StructureFields f1(s1), f2(s2);
    CompiledSelection sel1(f1, r.select1), sel2(f2, r.select2);

    // The result's structure defaults to t1's fields followed by t2's others.
    rel::RelationStructure base = s1;
    Target t3 = open_target(r.result, ctx, base, r.append, {t1.file.get(), t2.file.get()});
    const rel::RelationStructure& s3 = t3.file->structure();
    expr::StructureFields f3(s3);
    CompiledSelection sel3(f3, r.select3);
    CompiledBlock block(f3, r.block);
    FieldCopy copy1(s1, s3);
    // t2 fill only the fields t1 does not have.
    rel::RelationStructure s2_only = s2;
    s2_only.fields.clear();
    int kept = 0;
    for (int i = 0; i < s2.user_fields; ++i) {
        const rel::FieldDescriptor& f = s2.fields[static_cast<std::size_t>(i)];
        // A field of t2 whose name t1 also has is left out, so t1's value stays in the result.
        if (!s1.find(f.name)) {
            s2_only.fields.push_back(f);
            ++kept;
        }
    }
    s2_only.user_fields = kept;
    FieldCopy copy2(s2_only, s3);

    JoinResult out;
    std::vector<std::uint8_t> key1(l1.key_bytes()), prev1(l1.key_bytes()), key2(l2.key_bytes()), prev2(l2.key_bytes());
    std::vector<std::uint8_t> rec2(s2.record_bytes);
    bool have2 = false, had1 = false, had2 = false, announced = false;
    std::uint32_t n1 = 0, n2 = 0;
    SourceCursor c1(t1), c2(t2);
    rel::BulkAppender append(*t3.file);
    std::vector<std::uint8_t> out_rec(s3.record_bytes);

    // Moves to the next live, selected t2 record and copies it into rec2 so it stays available
    // after later reads. It also checks that t2's keys never go backwards.
    auto next2 = [&]() -> bool {
        while (const std::uint8_t* rec = c2.next(&n2)) {
            if (deleted(s2, rec) || !sel2(rec)) continue;
            std::memcpy(rec2.data(), rec, rec2.size());
            l2.record_key(s2, rec2.data(), key2.data());
            if (had2 && compare_keys(key2, prev2) < 0) unsorted(t2.file->name(), n2);
            prev2 = key2;
            had2 = true;
            return true;
        }
        return false;
    };
    auto key_text = [&](const rel::RelationStructure& s, const rel::KeyList& k, const std::uint8_t* rec) {
        std::string t;
        for (const rel::KeyPart& p : k.parts) {
            if (!t.empty()) t += ' ';
            t += rel::get_text(s.fields[static_cast<std::size_t>(p.field)], rec);
        }
        return t;
    };
    // The heading, and the optional title after it, is printed once, just before the first
    // unmatched key.
    auto report = [&](const std::string& text) {
        if (!announced) {
            announced = true;
            protocol.line(from_utf8("Pozor tisknu chyby"));
            if (!r.error_title.empty()) protocol.line(r.error_title);
        }
        protocol.line(text);
    };

    // The current t2 group: its first record; later records with the same key are duplicates.
    std::vector<std::uint8_t> g_rec(s2.record_bytes), g_key(l2.key_bytes());
    bool g_have = false;
    have2 = next2();
    // The current t2 record becomes the group. Each following record with an equal key is counted
    // and printed as a duplicate. This leaves have2 and rec2 on the first record of the next key.
    auto load_group = [&] {
        g_have = have2;
        if (!have2) return;
        g_rec = rec2;
        g_key = key2;
        while ((have2 = next2()) && compare_keys(key2, g_key) == 0) {
            ++out.duplicates;
            protocol.line(from_utf8("Dvoják! ") + key_text(s2, k2, rec2.data()));
        }
    };
    load_group();
    while (const std::uint8_t* rec = c1.next(&n1)) {
        if (deleted(s1, rec) || !sel1(rec)) continue;
        ++out.read;
        l1.record_key(s1, rec, key1.data());
        if (had1 && compare_keys(key1, prev1) < 0) unsorted(t1.file->name(), n1);
        prev1 = key1;
        had1 = true;
        while (g_have && compare_keys(g_key, key1) < 0) load_group();
        bool matched = g_have && compare_keys(g_key, key1) == 0;
        // Zeroing the record means fields that neither source fills start at zero for every output
        // record.
        std::memset(out_rec.data(), 0, out_rec.size());
        copy1.apply(rec, out_rec.data());
        if (matched) {
            copy2.apply(g_rec.data(), out_rec.data());
        } else {
            ++out.unmatched;
            report(key_text(s1, k1, rec));
            // An unmatched record is counted and reported even when it is kept; kept records get
            // only t1's fields.
            if (!r.keep_unmatched) continue;
        }
        // The block runs before the final selection, so that selection can test values the block
        // computed.
        block(out_rec.data());
        if (!sel3(out_rec.data())) continue;
        std::memcpy(append.slot(), out_rec.data(), out_rec.size());
        append.commit();
        ++out.written;
    }
    // Pending records are written before the target is closed and put in place.
    append.finish();
    t3.finish();
    return out;
}

}  // namespace tarvo::ops
