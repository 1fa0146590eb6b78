#include "relations/operations/tree_join.h"

#include <cstring>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/indexes/index_layout.h"
#include "relations/indexes/key_list.h"
#include "relations/operations/record_flow.h"
#include "relations/operations/relational_ops.h"

namespace tarvo::ops {
namespace {

// The level of a record in t3's level field: a number field takes 1 or 2, a text field "1" or "2".
void set_level(const rel::FieldDescriptor& f, std::uint8_t* rec, int level) {
    if (rel::value_class(f) == rel::ValueClass::Number) {
        std::int64_t scaled = level;
        for (int i = 0; i < f.decimals(); ++i) scaled *= 10;
        rel::set_number(f, rec, scaled);
    } else if (rel::value_class(f) == rel::ValueClass::Text) {
        rel::set_text(f, rec, std::to_string(level));
    }
}

int compare_keys(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t n = std::min(a.size(), b.size());
    int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Reads the live records of a source in key order, checking that order.
class KeyedReader {
public:
    KeyedReader(Source& s, const rel::KeyList& keys)
        : s_(s), structure_(s.file->structure()), layout_(rel::IndexLayout::make(structure_, keys, false, false)),
          cursor_(s), key_(layout_.key_bytes()), record_(structure_.record_bytes) {}
    bool next() {
        std::uint32_t number = 0;
        while (const std::uint8_t* rec = cursor_.next(&number)) {
            if (rel::record_deleted(structure_, rec)) continue;
            std::memcpy(record_.data(), rec, record_.size());
            std::vector<std::uint8_t> before = key_;
            layout_.record_key(structure_, record_.data(), key_.data());
            if (had_ && compare_keys(key_, before) < 0)
                throw TarvoError(kErrorUnsorted, s_.file->name() + from_utf8(": relace není setříděna dle klíčů (věta ") +
                                                     std::to_string(number) + ")");
            had_ = true;
            return have_ = true;
        }
        return have_ = false;
    }
    bool have() const { return have_; }
    const std::vector<std::uint8_t>& key() const { return key_; }
    const std::uint8_t* record() const { return record_.data(); }

private:
    Source& s_;
    const rel::RelationStructure& structure_;
    rel::IndexLayout layout_;
    SourceCursor cursor_;
    std::vector<std::uint8_t> key_, record_;
    bool had_ = false, have_ = false;
};

}  // namespace

TreeJoinResult tree_join(const TreeJoinRequest& r, rel::RelationContext& ctx, print::PrintOutput& protocol) {
    Source t1 = open_source(r.parents, ctx);
    Source t2 = open_source(r.children, ctx);
    const rel::RelationStructure& s1 = t1.file->structure();
    const rel::RelationStructure& s2 = t2.file->structure();
    rel::KeyList k1 = rel::compile_key_list(s1, r.keys, false);
    rel::KeyList k2 = rel::compile_key_list(s2, r.keys, false);
    // The result's structure defaults to t1's fields followed by t2's others.
    rel::RelationStructure base = s1;
    for (int i = 0; i < s2.user_fields; ++i) {
        rel::FieldDescriptor f = s2.fields[static_cast<std::size_t>(i)];
        if (base.find(f.name)) continue;
        f.position = static_cast<std::int16_t>(f.position + static_cast<int>(s1.record_bytes / 2));
        base.fields.push_back(f);
    }
    base.user_fields = static_cast<int>(base.fields.size());
    base.record_bytes = s1.record_bytes + s2.record_bytes;
    Target t3 = open_target(r.result, ctx, base, r.append, {t1.file.get(), t2.file.get()});
    const rel::RelationStructure& s3 = t3.file->structure();
    FieldCopy copy1(s1, s3), copy2(s2, s3);
    const rel::FieldDescriptor* level = s3.find(kGroupLevelField);

    TreeJoinResult out;
    bool announced = false;
    auto orphan = [&](const std::uint8_t* rec) {
        if (!announced) {
            announced = true;
            protocol.line(from_utf8("Pozor tisknu chyby"));
        }
        std::string t;
        for (const rel::KeyPart& p : k2.parts) {
            if (!t.empty()) t += ' ';
            t += rel::get_text(s2.fields[static_cast<std::size_t>(p.field)], rec);
        }
        protocol.line(t);
        ++out.orphans;
    };
    KeyedReader parents(t1, k1), children(t2, k2);
    rel::BulkAppender append(*t3.file);
    children.next();
    while (parents.next()) {
        while (children.have() && compare_keys(children.key(), parents.key()) < 0) {
            orphan(children.record());
            children.next();
        }
        std::uint8_t* to = append.slot();
        copy1.apply(parents.record(), to);
        if (level) set_level(*level, to, 1);
        append.commit();
        ++out.parents;
        // Every child of the key, in the order of the child relation.
        for (; children.have() && compare_keys(children.key(), parents.key()) == 0; children.next()) {
            to = append.slot();
            copy2.apply(children.record(), to);
            if (level) set_level(*level, to, 2);
            append.commit();
            ++out.children;
        }
    }
    for (; children.have(); children.next()) orphan(children.record());
    append.finish();
    t3.finish();
    return out;
}

}  // namespace tarvo::ops
