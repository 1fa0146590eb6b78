/*
 * Turns an XML document, or the data file of a tree-structured relation, into flat records held in
 * memory that the relation operations can read. open_xml_relation reads and decodes the document,
 * derives its tree structure and loads it as tree records. It then writes them under a
 * process-wide mutex to the station's temporary relation and passes that path to
 * open_tree_relation_flat. That function reads the tree relation back, and flatten_tree makes one
 * flat record from each occurrence of a group that has no group below it. LoadedRecords serves
 * those records and throws error 44 on every write, append, rewrite, deletion mark or memo write.
 */
#include "relations/xmldoc/xml_relation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_header.h"
#include "relations/structure/le_bytes.h"
#include "relations/files/relation_reference.h"
#include "relations/structure/field_kinds.h"
#include "relations/structure/inline_definition.h"
#include "relations/xmldoc/document_text.h"
#include "relations/xmldoc/item_values.h"
#include "relations/xmldoc/structure_derivation.h"
#include "relations/xmldoc/tree_records.h"

namespace tarvo::xmldoc {
namespace {

// A document is read whole; larger ones are refused before anything is allocated.
constexpr std::size_t kDocumentLimit = std::size_t{1} << 31;

// Flat records served from memory: the operations read them, nothing writes them.
class LoadedRecords : public rel::ForeignRecords {
public:
    LoadedRecords(std::vector<std::vector<std::uint8_t>> records, std::string name)
        : records_(std::move(records)), name_(std::move(name)) {}
    std::uint32_t count() override { return static_cast<std::uint32_t>(records_.size()); }
    // Record numbers start at 1, so 0 and any number past the count both give rel::kPastEnd. The
    // copy takes the stored record's own size. Every record built by flatten_tree is
    // fs.record_bytes long, so buf must hold that many bytes.
    int read(std::uint32_t n, std::uint8_t* buf) override {
        if (n == 0 || n > records_.size()) return rel::kPastEnd;
        const std::vector<std::uint8_t>& r = records_[n - 1];
        std::memcpy(buf, r.data(), r.size());
        return 0;
    }
    std::uint32_t append(const std::uint8_t*, std::uint32_t) override { throw refused(); }
    void rewrite(std::uint32_t, const std::uint8_t*) override { throw refused(); }
    void set_deleted(std::uint32_t, bool) override { throw refused(); }
    // No memo text is kept with these records, so every memo read gives an empty string.
    std::string read_memo(const rel::FieldDescriptor&, const std::uint8_t*) override { return {}; }
    void write_memo(const rel::FieldDescriptor&, std::uint8_t*, std::string_view) override { throw refused(); }
    // No open file stands behind the records, so the descriptor is -1.
    int fd() const override { return -1; }
    void close() override {}

private:
    TarvoError refused() const { return TarvoError(44, name_ + ": an XML document is read only"); }
    std::vector<std::vector<std::uint8_t>> records_;
    std::string name_;
};

// Removes the temporary relation when the reading ends, however it ends.
struct RemovedAfterwards {
    std::string path;
    // An empty path means there is nothing to remove. A failed std::remove is ignored, because a
    // destructor must not throw.
    ~RemovedAfterwards() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

// The field a value item has in a flat record: its own kind, a date as an
// ordinary date field.
rel::FieldDescriptor flat_field(const TreeItem& item, const std::string& name) {
    // The copy keeps the item's kind but resets position and aux, so nothing of the tree's layout
    // carries over into the flat field.
    rel::FieldDescriptor f = item.field;
    f.name = name;
    f.position = 0;
    f.aux = 0;
    if (f.kind() == rel::kDate2 || f.kind() == rel::kDate) {
        // The same day value as an ordinary date field (`da`), which the
        // relations it is copied into have.
        f.set_type(rel::kDate, 0, 0);
        f.set_width(1, 0);
        f.flags = 0;
        f.display = 10;
    } else if (f.kind() != rel::kChars && f.kind() != rel::kDecimal) {
        // A kind the tree stores no value of: a text of its display width.
        f.set_type(rel::kChars, 0, 0);
        // The text is at least one character wide, even when the display width is 0 or negative.
        f.set_width(std::max<int>(1, f.display), 0);
        f.flags = 0;
    }
    return f;
}

// A name counts as taken when rel::same_name (called with false) matches it against any field
// already placed.
bool name_taken(const std::vector<rel::FieldDescriptor>& fields, const std::string& name) {
    for (const rel::FieldDescriptor& f : fields)
        if (rel::same_name(f.name, name, false)) return true;
    return false;
}

}  // namespace

FlatRelation flatten_tree(const TreeRelation& tree, const rel::DefinitionOptions& options) {
    const TreeStructure& ts = tree.structure;
    // Names get two characters per name word. For example, name_words() of 5 allows names of 10
    // characters.
    const std::size_t width = 2u * static_cast<std::size_t>(options.name_words());
    // One field per value item (a group with text included), in item order.
    rel::RelationStructure base;
    base.name_words = static_cast<std::uint16_t>(options.name_words());
    // Maps each item index to its field index. Items that carry no value, such as pure groups,
    // keep -1, and put skips their nodes.
    std::vector<int> field_of_item(ts.items.size(), -1);
    std::string names;
    for (std::size_t i = 0; i < ts.items.size(); ++i) {
        const TreeItem& it = ts.items[i];
        if (!it.has_value()) continue;
        std::string name = it.name.substr(0, width);
        // A second item with a name already used takes its parent's name in front. For example,
        // attribute "id" of group "radek" becomes "radek_id" when the document element already has
        // a value item "id".
        if (name_taken(base.fields, name) && it.parent >= 0)
            name = (ts.items[static_cast<std::size_t>(it.parent)].name + "_" + it.name).substr(0, width);
        // If the name is still taken, a number from 2 upward replaces the end of the item's own
        // name. With a width of 10, "abcdefghij" becomes "abcdefghi2".
        for (int k = 2; name_taken(base.fields, name); ++k) {
            std::string suffix = std::to_string(k);
            name = it.name.substr(0, width - suffix.size()) + suffix;
        }
        field_of_item[i] = static_cast<int>(base.fields.size());
        base.fields.push_back(flat_field(it, name));
        // The names are joined with spaces and closed by ")". parse_inline_definition then reads
        // them together with base to build the flat structure.
        names += (names.empty() ? "" : " ") + name;
    }
    FlatRelation out;
    // A document made only of empty groups leaves no field to build records from, so it is refused
    // with error 44.
    if (base.fields.empty()) throw TarvoError(44, ts.name + ": the document holds no values");
    base.user_fields = static_cast<int>(base.fields.size());
    out.structure = rel::parse_inline_definition(names + ")", options, &base);
    const rel::RelationStructure& fs = out.structure;

    // Each record starts as a copy of this template: zero bytes, with every text field set to
    // empty text.
    std::vector<std::uint8_t> empty(fs.record_bytes, 0);
    for (int k = 0; k < fs.user_fields; ++k) {
        const rel::FieldDescriptor& f = fs.fields[static_cast<std::size_t>(k)];
        if (f.kind() == rel::kChars) rel::set_text(f, empty.data(), "");
    }
    // Copies one node's stored bytes into its field, cut to the field's byte count. Only the first
    // non-empty value a field gets counts, and set remembers which fields are filled. Because
    // take_group runs from the innermost group outward, a group's own value beats an ancestor's
    // value of the same field. node.item is 1-based.
    auto put = [&](std::vector<std::uint8_t>& rec, const TreeNode& node, std::vector<bool>& set) {
        int k = field_of_item[node.item - 1];
        if (k < 0 || set[static_cast<std::size_t>(k)] || node.value.empty()) return;
        set[static_cast<std::size_t>(k)] = true;
        const rel::FieldDescriptor& f = fs.fields[static_cast<std::size_t>(k)];
        const int first = f.first_byte();
        if (f.kind() == rel::kChars) {
            std::string_view v = node.value.substr(0, static_cast<std::size_t>(f.byte_count()));
            std::memcpy(rec.data() + first, v.data(), v.size());
        } else {
            std::size_t n = std::min<std::size_t>(node.value.size(), static_cast<std::size_t>(f.byte_count()));
            std::memcpy(rec.data() + first, node.value.data(), n);
        }
    };
    for (const std::string& record : tree.records) {
        if (tree_record_deleted(record)) continue;
        // Nodes come in document order. Each node's end is the index just past its subtree, and
        // its parent is an index that is negative at the root.
        std::vector<TreeNode> nodes = record_nodes(record, ts);
        auto is_group = [&](const TreeNode& n) { return ts.items[n.item - 1].group; };
        // The values of group node g itself and of its value children.
        auto take_group = [&](int g, std::vector<std::uint8_t>& rec, std::vector<bool>& set) {
            const TreeNode& gn = nodes[static_cast<std::size_t>(g)];
            put(rec, gn, set);
            // Jumping to each child's end skips that child's subtree, so only direct children are
            // visited. Children that are groups are left to their own record.
            for (int c = g + 1; c < gn.end; c = nodes[static_cast<std::size_t>(c)].end)
                if (!is_group(nodes[static_cast<std::size_t>(c)])) put(rec, nodes[static_cast<std::size_t>(c)], set);
        };
        bool any_group = false;
        // Each group with no group child gives one record. In a document element with two "radek"
        // groups, there are two records. Each holds its own "radek" values and the shared values
        // of the document element.
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const TreeNode& n = nodes[i];
            if (!is_group(n)) continue;
            any_group = true;
            bool leaf = true;
            for (int c = static_cast<int>(i) + 1; c < n.end && leaf; c = nodes[static_cast<std::size_t>(c)].end)
                leaf = !is_group(nodes[static_cast<std::size_t>(c)]);
            if (!leaf) continue;
            std::vector<std::uint8_t> rec = empty;
            std::vector<bool> set(static_cast<std::size_t>(fs.user_fields), false);
            // Walks from the innermost group up through its parents to the root, filling each
            // field from the nearest group that has a value for it.
            for (int g = static_cast<int>(i); g >= 0; g = nodes[static_cast<std::size_t>(g)].parent) take_group(g, rec, set);
            out.records.push_back(std::move(rec));
        }
        // When there is no group node, every node goes into one record, and the first non-empty
        // value wins for each field.
        if (!any_group) {
            // A document element that only holds text: one record of it.
            std::vector<std::uint8_t> rec = empty;
            std::vector<bool> set(static_cast<std::size_t>(fs.user_fields), false);
            for (const TreeNode& n : nodes) put(rec, n, set);
            out.records.push_back(std::move(rec));
        }
    }
    return out;
}

std::string loaded_document_path(const rel::RelationContext& ctx) {
    char station[32];
    // A station number is written as three digits: 7 gives "007" and 1234 gives "234". With no
    // station (a negative number), "p" and the process id are used instead, so such processes get
    // different names.
    if (ctx.station >= 0) std::snprintf(station, sizeof station, "%03d", ctx.station % 1000);
    else std::snprintf(station, sizeof station, "p%ld", static_cast<long>(::getpid()));
    return rel::map_path(ctx, std::string("#$#") + station + ".rda");
}

std::unique_ptr<rel::RelationFile> open_xml_relation(const rel::RelationContext& ctx, const std::string& path,
                                                     const std::string& name) {
    // Documents larger than kDocumentLimit are refused before the bytes are read.
    std::string bytes = read_document(path, path, kDocumentLimit);
    // UTF-16 is recognised by its mark here too: read as bytes it would give
    // a wrong structure rather than an error.
    std::string text = document_text(bytes, EncodingChoice{});
    DeriveOptions derive;
    derive.name_length = ctx.definitions.name_length;
    // Item names are derived within the name length of the context's definitions.
    TreeStructure structure = derive_structure(text, derive);
    structure.name = name;
    LoadOptions load;
    // The limit is 20 per document byte and never below 20. For example, a 1000-byte document
    // allows 20000 and an empty one allows 20.
    load.record_limit = std::max<std::uint64_t>(bytes.size(), 1) * 20;
    LoadedDocument loaded = load_document(text, structure, load);
    // The document goes into the station's temporary relation as one tree
    // record, and is read from there as the source. The runtime threads of
    // the station share its name: one of them at a time.
    static std::mutex one_at_a_time;
    // The lock is taken after the document has been parsed, so only the writing, reading back and
    // removal of the shared file are serialised.
    std::lock_guard<std::mutex> hold(one_at_a_time);
    // temporary is declared after hold, so its destructor removes the file before the lock is
    // released. No other thread can write the same path in the meantime.
    RemovedAfterwards temporary{loaded_document_path(ctx)};
    write_whole_file(temporary.path, tree_relation_bytes(loaded.structure, loaded.records));
    // open_tree_relation_flat takes every record into memory, so removing the file afterwards
    // leaves the returned relation whole.
    return open_tree_relation_flat(ctx, temporary.path, name);
}

// Any short read returns false: of the header, or of the six bytes at the structure offset. After
// that, every listed value of the header and of the structure image must match.
bool is_tree_relation_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::uint8_t head[rel::kHeaderSize] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    rel::RelationHeader h = rel::RelationHeader::unpack(head);
    if (!h.has_header() || h.structure_offset < rel::kHeaderSize) return false;
    std::uint8_t image[6] = {};
    in.seekg(h.structure_offset);
    if (!in.read(reinterpret_cast<char*>(image), sizeof image)) return false;
    return rel::get16(image) == 128 && (rel::get16(image + 4) & 0x0001) && h.levels == 4 && h.pointer_code == 2 &&
           h.first_record == h.structure_end;
}

std::unique_ptr<rel::RelationFile> open_tree_relation_flat(const rel::RelationContext& ctx, const std::string& path,
                                                           const std::string& name) {
    // The whole relation is read and flattened in memory. The name is set on both structures, so
    // errors and the adopted relation carry it.
    TreeRelation tree = read_tree_relation(path, name);
    tree.structure.name = name;
    FlatRelation flat = flatten_tree(tree, ctx.definitions);
    flat.structure.name = name;
    rel::RelationStructure s = flat.structure;
    return rel::RelationFile::adopt(name, s, ctx, std::make_unique<LoadedRecords>(std::move(flat.records), name));
}

void install_xml_relations(rel::RelationContext& ctx) {
    // The context's open_xml hook forwards every document named in a relation specification to
    // open_xml_relation.
    ctx.open_xml = [](const rel::RelationContext& at, const std::string& path, const std::string& name) {
        return open_xml_relation(at, path, name);
    };
}

}  // namespace tarvo::xmldoc
