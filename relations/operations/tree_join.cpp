/*
 * Merges two relations sorted by the same key list into a tree relation. KeyedReader walks each
 * side's live records in key order and stops with an error when a key falls. tree_join lays out a
 * tree structure with a group for the parent relation and a nested group for the child, then pairs
 * the two readers in one merge pass. Each parent becomes one tree record, built from nodes and
 * values gathered by add_group and sealed by make_record; children that no parent takes are
 * written to the protocol. The whole result file is written once at the end, after any earlier
 * records when appending.
 */
#include "relations/operations/tree_join.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/indexes/index_layout.h"
#include "relations/indexes/key_list.h"
#include "relations/operations/record_flow.h"
#include "relations/operations/relational_ops.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_reference.h"
#include "relations/structure/field_kinds.h"
#include "relations/xmldoc/item_values.h"
#include "relations/xmldoc/tree_file.h"
#include "relations/xmldoc/tree_records.h"

namespace tarvo::ops {
namespace {

// Orders keys byte by byte; when one is a prefix of the other the shorter comes first, so {1,2}
// sorts before {1,2,0}, and equal sizes with equal bytes give 0.
int compare_keys(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t n = std::min(a.size(), b.size());
    int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Reads the live records of a source in key order, checking that order.
class KeyedReader {
public:
    // The key layout is built from the key list with both options off. key_ and record_ are sized
    // once, to the layout's key length and the structure's record length, and every next()
    // overwrites both.
    KeyedReader(Source& s, const rel::KeyList& keys)
        : s_(s), structure_(s.file->structure()), layout_(rel::IndexLayout::make(structure_, keys, false, false)),
          cursor_(s), key_(layout_.key_bytes()), record_(structure_.record_bytes) {}
    // Advances to the next record that is not deleted, copying it into record_ and recomputing its
    // key; at the end of the source it returns false and have() turns false. The first record is
    // never checked, since had_ is still false.
    bool next() {
        std::uint32_t number = 0;
        while (const std::uint8_t* rec = cursor_.next(&number)) {
            if (rel::record_deleted(structure_, rec)) continue;
            std::memcpy(record_.data(), rec, record_.size());
            // The previous key is kept so the new one can be checked against it; equal keys pass,
            // and only a smaller key is an error naming the record number.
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

// One side of the join in the tree: a group named after its relation and a
// value item for each of its fields that the result keeps.
struct GroupSide {
    int group = -1;                 // the group's item
    std::vector<int> fields;        // fields of the relation
    std::vector<int> items;         // their items
};

// The tree field that holds a relation field's value: numbers and dates keep
// their kind, anything else is a text of its display width.
rel::FieldDescriptor tree_field(const rel::FieldDescriptor& f) {
    // Numbers become decimal items with the source field's decimals and a display of 22 (4 * 5 +
    // 2); dates become day-month-year dates with '.' in flags. The fill is always a blank.
    rel::FieldDescriptor t;
    t.name = f.name;
    t.fill = ' ';
    switch (rel::value_class(f)) {
    case rel::ValueClass::Number:
        t.set_type(rel::kDecimal, 0, 0);
        t.set_width(5, f.decimals());
        t.display = 4 * 5 + 2;
        break;
    case rel::ValueClass::Date:
        t.set_type(rel::kDate2, 0, 0);
        t.set_width(1, 0);
        t.flags = '.';
        t.display = xmldoc::kFormDayMonthYear;
        break;
    default: {
        // Texts take the larger of the absolute display width and the byte count, held to 1..2047:
        // a display of -12 over 8 bytes gives 12.
        int width = std::clamp<int>(std::max<int>(std::abs(f.display), f.byte_count()), 1, 0x7FF);
        t.set_type(rel::kChars, 0, 0);
        t.set_width(width, 0);
        t.display = static_cast<std::int16_t>(width);
        break;
    }
    }
    return t;
}

// A field's value as the tree stores it (empty when the field is empty).
std::string stored_of(const rel::RelationStructure& s, const rel::FieldDescriptor& f, const rel::FieldDescriptor& t,
                      const std::uint8_t* rec) {
    std::string text;
    switch (rel::value_class(f)) {
    case rel::ValueClass::Number: {
        std::optional<std::int64_t> n = rel::get_number(f, rec);
        if (!n) return {};
        // The point is placed by the field's decimals: -5 with two decimals becomes "5", is padded
        // to "005", gets its point as "0.05", then its sign as "-0.05". An empty number or date
        // gives an empty value.
        bool negative = *n < 0;
        text = std::to_string(negative ? -*n : *n);
        if (f.decimals() > 0) {
            std::size_t dec = static_cast<std::size_t>(f.decimals());
            if (text.size() <= dec) text.insert(0, dec - text.size() + 1, '0');
            text.insert(text.size() - dec, ".");
        }
        if (negative) text.insert(0, "-");
        break;
    }
    case rel::ValueClass::Date: {
        std::optional<rel::CivilDate> d = rel::get_date(f, rec);
        if (!d) return {};
        char buf[32];
        // Two-digit day and month and a four-digit year, separated by points, whatever the source
        // field's own date form.
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d->day, d->month, d->year);
        text = buf;
        break;
    }
    // Text fields give their text as read; any other kind goes through the field's formatting.
    case rel::ValueClass::Text: text = rel::get_text(f, rec); break;
    default: text = rel::format_field(s, f, rec); break;
    }
    // The tree's own conversion then fits the text to the item's field t.
    return xmldoc::stored_value(t, text);
}

// Trees match when they have the same items in the same order, with equal depth, group flag and
// name; value items must also agree in their type and width words. Appending needs this, since the
// old file's records are kept as they are.
bool same_tree(const xmldoc::TreeStructure& a, const xmldoc::TreeStructure& b) {
    if (a.items.size() != b.items.size()) return false;
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        const xmldoc::TreeItem &x = a.items[i], &y = b.items[i];
        if (x.depth != y.depth || x.group != y.group || x.name != y.name ||
            (x.has_value() && (x.field.type_word != y.field.type_word || x.field.width_word != y.field.width_word)))
            return false;
    }
    return true;
}

}  // namespace

TreeJoinResult tree_join(const TreeJoinRequest& r, rel::RelationContext& ctx, print::PrintOutput& protocol) {
    Source t1 = open_source(r.parents, ctx);
    Source t2 = open_source(r.children, ctx);
    const rel::RelationStructure& s1 = t1.file->structure();
    const rel::RelationStructure& s2 = t2.file->structure();
    // The same key text is compiled against each structure, so its names must exist in both; the
    // readers' key bytes are then compared directly across the two sides.
    rel::KeyList k1 = rel::compile_key_list(s1, r.keys, false);
    rel::KeyList k2 = rel::compile_key_list(s2, r.keys, false);

    // The result: its data file, and the fields it keeps when it names a
    // definition of its own (else every field of both).
    std::size_t pos = 0;
    // The data file is the reference's data file, else its definition's name, with .rda added when
    // it has no extension; a reference with neither stops with kErrorOpen.
    rel::RelationRef ref = rel::parse_relation_reference(r.result, pos);
    std::string data = !ref.data_file.empty() ? ref.data_file : ref.definition;
    if (data.empty()) throw TarvoError(kErrorOpen, r.result + ": no data file");
    if (rel::extension_of(data).empty()) data += ".rda";
    const std::string path = rel::map_path(ctx, data);
    std::vector<std::string> wanted;
    // A definition of its own is an inline text, or a definition named next to a data file. Its
    // user field names, resolved without the data file, become the names kept on both sides;
    // without one, every field is kept.
    const bool own_definition = !ref.inline_text.empty() || (!ref.data_file.empty() && !ref.definition.empty());
    if (own_definition) {
        rel::RelationRef def = ref;
        def.data_file.clear();
        rel::ResolvedRelation d = rel::resolve_relation(def, ctx, false, &s1);
        for (int i = 0; i < d.structure.user_fields; ++i) wanted.push_back(d.structure.fields[static_cast<std::size_t>(i)].name);
    }
    auto kept = [&](const std::string& name) {
        if (!own_definition) return true;
        for (const std::string& w : wanted)
            if (rel::same_name(w, name, false)) return true;
        return false;
    };
    // Picks the key list by the address of the structure passed, so it must be s1 or s2 itself and
    // not a copy.
    auto is_key = [&](const rel::RelationStructure& s, int field) {
        for (const rel::KeyPart& p : (&s == &s1 ? k1 : k2).parts)
            if (p.field == field) return true;
        return false;
    };

    xmldoc::TreeStructure tree;
    tree.case_sensitive = false;
    // The tree is named after the result file's base name, cut to 20 characters.
    tree.name = rel::base_name(path).substr(0, 20);
    std::size_t longest = 0;
    // Adds one group item at the given depth, named after the relation (t1 or t2 when it has no
    // name), then a value item one level deeper for each kept field. The child side drops its key
    // fields, which the parent already holds; longest tracks the longest name for the name words.
    auto add_side = [&](const rel::RelationStructure& s, int depth, bool skip_keys) {
        GroupSide side;
        side.group = static_cast<int>(tree.items.size());
        xmldoc::TreeItem g;
        g.depth = depth;
        g.group = true;
        g.name = s.name.empty() ? (depth == 1 ? "t1" : "t2") : s.name;
        longest = std::max(longest, g.name.size());
        tree.items.push_back(g);
        for (int i = 0; i < s.user_fields; ++i) {
            const rel::FieldDescriptor& f = s.fields[static_cast<std::size_t>(i)];
            if ((skip_keys && is_key(s, i)) || !kept(f.name)) continue;
            xmldoc::TreeItem v;
            v.depth = depth + 1;
            v.name = f.name;
            v.field = tree_field(f);
            longest = std::max(longest, v.name.size());
            side.fields.push_back(i);
            side.items.push_back(static_cast<int>(tree.items.size()));
            tree.items.push_back(v);
        }
        return side;
    };
    // The parent group comes first at depth 1; the child group follows at depth 2, with its values
    // at 3.
    GroupSide parent_side = add_side(s1, 1, false);
    GroupSide child_side = add_side(s2, 2, true);
    // Value items' field names are cut to two characters per name word, so 4 name words give 8
    // characters; the item names stay whole.
    tree.name_words = xmldoc::name_words_for(ctx.definitions.name_length, longest);
    for (xmldoc::TreeItem& it : tree.items)
        if (it.has_value()) it.field.name = it.name.substr(0, 2u * static_cast<std::size_t>(tree.name_words));
    // Layout runs once all items are in and before any node is built, since add_group reads each
    // item's number and level.
    tree.layout();

    std::vector<std::string> records;
    // When appending to an existing file, its structure must match exactly (else error 176) and
    // its records go first; the whole file is written again at the end.
    if (r.append && rel::file_exists(path)) {
        xmldoc::TreeRelation before = xmldoc::read_tree_relation(path, data);
        if (!same_tree(before.structure, tree))
            throw TarvoError(176, data + from_utf8(": jiná stromová struktura"));
        records = std::move(before.records);
    }

    TreeJoinResult out;
    bool announced = false;
    // Reports one child record that no parent takes: the warning heading once, then the child's
    // key field texts separated by blanks. The record is also counted.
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
    // The nodes of one record: the values live in `values` until the record is made.
    std::vector<xmldoc::TreeNode> nodes;
    std::vector<std::string> values;
    // Adds a group node under parent (-1 for the root) and one value node per kept field under
    // that group, pushing each value in the same order. It returns the group node's index so
    // children can hang from it.
    auto add_group = [&](const rel::RelationStructure& s, const GroupSide& side, const std::uint8_t* rec, int parent) {
        const xmldoc::TreeItem& g = tree.items[static_cast<std::size_t>(side.group)];
        xmldoc::TreeNode n;
        n.item = g.number;
        n.level = g.level();
        n.parent = parent;
        const int at = static_cast<int>(nodes.size());
        nodes.push_back(n);
        for (std::size_t k = 0; k < side.fields.size(); ++k) {
            const xmldoc::TreeItem& v = tree.items[static_cast<std::size_t>(side.items[k])];
            values.push_back(stored_of(s, s.fields[static_cast<std::size_t>(side.fields[k])], v.field, rec));
            xmldoc::TreeNode vn;
            vn.item = v.number;
            vn.level = v.level();
            vn.parent = at;
            nodes.push_back(vn);
        }
        return at;
    };
    auto make_record = [&]() {
        // Values are put in place only now: `values` no longer moves.
        std::size_t k = 0;
        // Value nodes are the ones with a negative level; they meet their values in the order
        // add_group pushed both, so the k-th such node takes values[k].
        for (xmldoc::TreeNode& n : nodes)
            if (n.level < 0) n.value = values[k++];
        records.push_back(xmldoc::record_of(nodes));
        nodes.clear();
        values.clear();
    };
    KeyedReader parents(t1, k1), children(t2, k2);
    // The child reader is primed once; from here on, the loop always looks at its current record.
    children.next();
    while (parents.next()) {
        // Both sides ascend, so a child whose key is below the current parent's key can have no
        // parent.
        while (children.have() && compare_keys(children.key(), parents.key()) < 0) {
            orphan(children.record());
            children.next();
        }
        int parent = add_group(s1, parent_side, parents.record(), -1);
        ++out.parents;
        // Every child of the key, in the order of the child relation.
        for (; children.have() && compare_keys(children.key(), parents.key()) == 0; children.next()) {
            add_group(s2, child_side, children.record(), parent);
            ++out.children;
        }
        // The first parent of a key takes every child of that key, so a later parent with the same
        // key stands alone.
        make_record();
    }
    // Children left after the last parent have keys above every parent, so they are orphans too.
    for (; children.have(); children.next()) orphan(children.record());
    // The records, including any kept from the old file, are written in one piece together with
    // the tree's structure.
    xmldoc::write_whole_file(path, xmldoc::tree_relation_bytes(tree, records));
    return out;
}

}  // namespace tarvo::ops
