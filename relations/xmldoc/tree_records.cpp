/*
 * Turns a document read by the lexer into tree records for a given structure, and turns a single
 * record into nodes and back. Loader keeps one node per element or attribute it can place in the
 * structure, in document order, with each element's attributes right after it. The stored values
 * go in a separate growing area. When reading ends, plan decides whether the whole document makes
 * one record or each occurrence of a chosen group item starts one. serialize then writes each
 * planned record, into strings through result or in pieces to a file through write. record_nodes
 * checks and parses a stored record, and record_of builds one from nodes.
 */
#include "relations/xmldoc/tree_records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>

#include "host/messages/tarvo_error.h"
#include "platform/files/atomic_file.h"
#include "relations/structure/le_bytes.h"
#include "relations/xmldoc/tree_file.h"
#include "relations/xmldoc/item_values.h"

namespace tarvo::xmldoc {
namespace {

using rel::get16;
using rel::get32;
using rel::put16;
using rel::put32;

// A node's length field holds 16 bits, so a value may take only what is left of 0xFFFF after the
// node head.
constexpr std::size_t kMaxValue = 0xFFFF - kNodeHead;

// A list of plain values grown with realloc: a large block grows by being
// remapped, so its bytes are neither copied nor touched again.
template <class T>
class GrowingArray {
    // Blocks are moved by realloc and filled by memcpy without running constructors, so only
    // trivially copyable types fit.
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GrowingArray() = default;
    // The array owns one malloc'd block, freed in the destructor, so copying it is not allowed.
    GrowingArray(const GrowingArray&) = delete;
    GrowingArray& operator=(const GrowingArray&) = delete;
    ~GrowingArray() { std::free(data_); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    const T* data() const { return data_; }
    T& back() { return data_[size_ - 1]; }

    void push_back(const T& value) {
        if (size_ == capacity_) grow(size_ + 1);
        data_[size_++] = value;
    }
    void append(const T* values, std::size_t count) {
        // Comparing against capacity_ - size_ cannot overflow the way size_ + count could.
        if (count > capacity_ - size_) grow(size_ + count);
        if (count) std::memcpy(data_ + size_, values, count * sizeof(T));
        size_ += count;
    }

private:
    void grow(std::size_t needed) {
        // Capacity is held to at most half the element count size_t can count, so doubling it and
        // multiplying by sizeof(T) stay in range.
        const std::size_t most = std::numeric_limits<std::size_t>::max() / sizeof(T) / 2;
        if (needed > most) throw std::bad_alloc();
        // The new capacity is the largest of what is needed, twice the old and 4096 bytes' worth.
        // For char that gives 4096, 8192, 16384.
        std::size_t capacity = std::max<std::size_t>({needed, 2 * capacity_, 4096 / sizeof(T)});
        void* p = std::realloc(data_, capacity * sizeof(T));
        if (!p) throw std::bad_alloc();
        data_ = static_cast<T*>(p);
        capacity_ = capacity;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

// A node while the document is read; its stored value lives in the
// loader's value area, so the list of nodes stays flat.
struct Node {
    int item;               // index in the structure
    int parent;             // index in the node list
    // Index one past the node's last descendant, set when the node closes.
    int end;
    std::uint32_t size;     // of the stored value
    std::uint64_t at;       // of the stored value in the value area
    // Starts as the node's own head and gains its value and each child's total as they close.
    std::uint64_t total;    // bytes with descendants
    std::uint8_t flags;
};

class Loader final : public DocumentHandler {
public:
    Loader(const TreeStructure& s, const LoadOptions& o) : s_(s), o_(o) {
        // The fast child lookup is used only when no item has alternative names and names compare
        // exactly.
        for (const TreeItem& it : s_.items) plain_names_ = plain_names_ && it.alternative.empty();
        plain_names_ = plain_names_ && exact();
        // One list per item, plus slot 0 for the items at document level.
        children_.resize(s_.items.size() + 1);
        listed_.assign(s_.items.size() + 1, false);
    }

    void start(const XmlName& name, const std::vector<XmlAttribute>& attributes) override {
        const Frame* up = frames_.empty() ? nullptr : &frames_.back();
        // A new frame has no node yet. path_at is one past the parent's, so the document element
        // sits at 0.
        Frame f{-1, 0, up ? up->path_at + 1 : 0, {}};
        if (!o_.only.empty()) {
            // names_ is cut back to the open path before the new name goes on, so it holds exactly
            // the names from the document element down.
            names_.resize(static_cast<std::size_t>(f.path_at));
            names_.push_back(name.local);
        }
        // Inside an element that was not kept, nothing is looked up or counted, so only the
        // topmost dropped element adds to skipped_.
        if (!up || up->node >= 0) {
            // With no path filter, and below a kept path, every element is kept; otherwise kept()
            // decides. An element on the way to a kept path (1) is kept too, so the path's
            // ancestors stay in the record.
            f.filter = o_.only.empty() || (up && up->filter == 2) ? 2 : kept();
            int parent_item = up ? nodes_[static_cast<std::size_t>(up->node)].item : -1;
            int item = f.filter ? find_child(parent_item, name.local, 0) : -1;
            if (item >= 0) f.node = add(item, 0, up ? up->node : -1);
            else ++skipped_;
        }
        frames_.push_back(f);
        if (f.node < 0) return;
        // Attributes follow the element's node; its text goes in front of them.
        for (const XmlAttribute& a : attributes) {
            int item = find_child(nodes_[static_cast<std::size_t>(f.node)].item, a.name.local, 1);
            if (item < 0) {
                ++skipped_;
                continue;
            }
            int n = add(item, kNodeAttribute, f.node);
            close(n, a.value);
        }
    }

    void text(std::string value) override {
        // Text inside an element without a node is dropped.
        if (frames_.empty() || frames_.back().node < 0) return;
        std::string& t = frames_.back().text;
        if (t.empty()) {
            t = std::move(value);
            return;
        }
        t += ' ';
        t += value;
    }

    void end() override {
        if (frames_.empty()) return;
        Frame f = std::move(frames_.back());
        frames_.pop_back();
        if (f.node < 0) return;
        // An element's own value is stored only now, after its attributes and children were added.
        // This is why values live in values_ and not in node order.
        close(f.node, f.text);
    }

    // What the records will be: their structure and, for each, its first
    // node with the numbering and levels it is written with.
    struct RecordPlan {
        int first;
        int item_base;
        int shift;
        std::vector<std::pair<std::uint32_t, std::string_view>> extras;  // attribute nodes after the first
    };
    struct Plan {
        TreeStructure structure;
        std::vector<RecordPlan> records;
    };

    Plan plan() const {
        Plan out;
        // With no group item, the whole document is one record, numbered as the structure stands
        // (base 0, no level shift). An empty node list gives no record.
        if (o_.group < 0) {
            out.structure = s_;
            if (!nodes_.empty()) out.records.push_back({0, 0, 0, {}});
            return out;
        }
        const int g = o_.group;
        const TreeItem& group = s_.items[static_cast<std::size_t>(g)];
        // The namespace declarations of the group's ancestors go with every
        // record, so its prefixes keep their meaning (the nearest one counts).
        std::vector<int> carried;
        // A namespace declaration is an attribute with prefix "xmlns", or one named "xmlns" with
        // no prefix.
        auto declares = [](const TreeItem& it) {
            return it.attribute && (it.prefix == "xmlns" || (it.prefix.empty() && it.name == "xmlns"));
        };
        auto same_declaration = [](const TreeItem& x, const TreeItem& y) { return x.prefix == y.prefix && x.name == y.name; };
        // Ancestors are walked from the nearest outward. A declaration is carried only if neither
        // the group nor an already carried declaration has the same prefix and name, so the
        // nearest one wins.
        for (int a = group.parent; a >= 0; a = s_.items[static_cast<std::size_t>(a)].parent) {
            const TreeItem& anc = s_.items[static_cast<std::size_t>(a)];
            // Stepping c to items[c].end visits only a's direct children, jumping over each
            // child's subtree.
            for (int c = a + 1; c < anc.end; c = s_.items[static_cast<std::size_t>(c)].end) {
                const TreeItem& it = s_.items[static_cast<std::size_t>(c)];
                if (!declares(it)) continue;
                bool known = s_.find_child(g, it.name, true, 1) >= 0 &&
                             same_declaration(s_.items[static_cast<std::size_t>(s_.find_child(g, it.name, true, 1))], it);
                for (int k : carried) known = known || same_declaration(s_.items[static_cast<std::size_t>(k)], it);
                if (!known) carried.push_back(c);
            }
        }
        out.structure = s_.subtree(g);
        for (std::size_t k = 0; k < carried.size(); ++k) {
            TreeItem it = s_.items[static_cast<std::size_t>(carried[k])];
            // Carried declarations go right after the group item at depth 2, as attributes of each
            // record's top node.
            it.depth = 2;
            out.structure.items.insert(out.structure.items.begin() + 1 + static_cast<long>(k), std::move(it));
        }
        out.structure.layout();
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            if (nodes_[i].item != g) continue;
            // Numbers come out as item - item_base + 1. E.g. g = 10 with two carried items gives
            // base 8, so item 12 becomes 5. That matches the subtree: group at 0, carried at 1 and
            // 2, item 11 at 3 and item 12 at 4, numbered from 1.
            RecordPlan r{static_cast<int>(i), g - static_cast<int>(carried.size()), group.depth - 1, {}};
            // A carried declaration with no value in scope at this occurrence is left out of its
            // record.
            for (std::size_t k = 0; k < carried.size(); ++k)
                if (std::optional<std::string_view> v = declared_value(static_cast<int>(i), carried[k]))
                    r.extras.emplace_back(static_cast<std::uint32_t>(2 + k), *v);
            out.records.push_back(std::move(r));
            // Jumping past the descendants leaves a nested occurrence of the group item inside the
            // outer record.
            i = static_cast<std::size_t>(nodes_[i].end) - 1;
        }
        return out;
    }

    LoadedDocument result() const {
        Plan plan = this->plan();
        LoadedDocument out;
        out.skipped = skipped_;
        out.structure = std::move(plan.structure);
        for (const RecordPlan& r : plan.records) {
            // Each record string is sized by record_length and zero-filled first, and room hands
            // out consecutive slices of it.
            std::string rec(static_cast<std::size_t>(record_length(r)), '\0');
            std::size_t pos = 0;
            serialize(r, [&](std::size_t n) {
                auto* p = reinterpret_cast<std::uint8_t*>(rec.data() + pos);
                pos += n;
                return p;
            });
            out.records.push_back(std::move(rec));
        }
        return out;
    }

    // The records written to `writer` behind the header, in pieces of about a
    // megabyte: the records are never held whole.
    std::size_t write(const std::string& path, int error) const {
        Plan plan = this->plan();
        std::uint64_t longest = 0;
        for (const RecordPlan& r : plan.records) longest = std::max(longest, record_length(r));
        files::AtomicFileWriter writer(path);
        bool ok = writer.write(tree_relation_head(std::move(plan.structure), plan.records.size(), longest));
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        // A request that does not fit makes the held bytes flush first. The largest node request,
        // a node head plus kMaxValue bytes, fits an empty buffer.
        std::string buffer(kPiece + kNodeHead + kMaxValue, '\0');
        std::size_t used = 0;
        for (const RecordPlan& r : plan.records) {
            if (!ok) break;
            serialize(r, [&](std::size_t n) {
                if (used + n > buffer.size()) {
                    ok = ok && writer.write(std::string_view(buffer.data(), used));
                    used = 0;
                }
                auto* p = reinterpret_cast<std::uint8_t*>(buffer.data() + used);
                // The buffer is reused from piece to piece, so each slice must be zeroed again
                // before it is handed out.
                std::memset(p, 0, n);
                used += n;
                return p;
            });
        }
        // Flushes what the last records left in the buffer; commit comes only after every write
        // succeeded.
        ok = ok && writer.write(std::string_view(buffer.data(), used));
        if (!ok || !writer.commit()) throw TarvoError(error, path + ": " + writer.error());
        return plan.records.size();
    }

private:
    struct Frame {
        int node;
        int filter;   // 0 not kept, 1 on the way to a kept path, 2 kept
        int path_at;  // depth - 1
        std::string text;
    };

    bool exact() const { return o_.exact_names || s_.case_sensitive; }

    // TreeStructure::find_child, with the children of each item (the items
    // one level deeper in its range) listed once on first use, so that a
    // lookup passes over no grandchildren.
    int find_child(int parent, std::string_view name, int kind) {
        // Without plain names, lookups go through the structure's own search with its alternative
        // names and case rule.
        if (!plain_names_) return s_.find_child(parent, name, exact(), kind);
        const auto slot = static_cast<std::size_t>(parent + 1);
        std::vector<int>& list = children_[slot];
        if (!listed_[slot]) {
            listed_[slot] = true;
            const int from = parent < 0 ? 0 : parent + 1;
            const int to = parent < 0 ? static_cast<int>(s_.items.size()) : s_.items[static_cast<std::size_t>(parent)].end;
            // The children of `parent` are exactly the items one level deeper in its range; at
            // document level they are all items of depth 1.
            const int depth = parent < 0 ? 1 : s_.items[static_cast<std::size_t>(parent)].depth + 1;
            for (int i = from; i < to; ++i)
                if (s_.items[static_cast<std::size_t>(i)].depth == depth) list.push_back(i);
        }
        for (int i : list) {
            const TreeItem& it = s_.items[static_cast<std::size_t>(i)];
            // kind 0 asks for an element, 1 for an attribute, and a negative kind for either.
            if (kind >= 0 && it.attribute != (kind == 1)) continue;
            if (it.name == name) return i;
        }
        return -1;
    }

    // 2 when the open path is a kept path, 1 when it leads to one, else 0.
    int kept() const {
        // E.g. with only = {a.b.c}: the open path a.b gives 1, a.b.c gives 2 and a.x gives 0.
        // Below a.b.c, start inherits 2 without asking.
        int best = 0;
        for (const auto& path : o_.only) {
            if (path.size() < names_.size()) continue;
            bool prefix = true;
            for (std::size_t k = 0; k < names_.size() && prefix; ++k) prefix = path[k] == names_[k];
            if (prefix) best = std::max(best, path.size() == names_.size() ? 2 : 1);
        }
        return best;
    }

    int add(int item, std::uint8_t flags, int parent) {
        // A node's total starts at its own head; its value and its children are added in close.
        nodes_.push_back(Node{item, parent, 0, 0, 0, kNodeHead, flags});
        return static_cast<int>(nodes_.size() - 1);
    }

    std::string_view value_of(const Node& n) const { return {values_.data() + n.at, n.size}; }

    void close(int n, const std::string& raw) {
        Node& node = nodes_[static_cast<std::size_t>(n)];
        const TreeItem& it = s_.items[static_cast<std::size_t>(node.item)];
        // Only an item with a field and a non-empty text stores a value. stored_value may still
        // give an empty one, such as a date that is none, which leaves size 0.
        if (it.has_value() && !raw.empty()) {
            std::string value = stored_value(it.field, raw);
            if (value.size() > kMaxValue)
                throw TarvoError(kErrorDocument, it.name + ": a value longer than " + std::to_string(kMaxValue));
            node.at = values_.size();
            node.size = static_cast<std::uint32_t>(value.size());
            values_.append(value.data(), value.size());
            if (it.group) node.flags |= kNodeGroupText;
        }
        node.total += node.size;
        // Every descendant was added before this close, so the node list's size is one past the
        // last of them.
        node.end = static_cast<int>(nodes_.size());
        // used_ counts node heads and values over the whole document. A record_limit of 0 means no
        // limit.
        used_ += kNodeHead + node.size;
        if (o_.record_limit && used_ > o_.record_limit)
            throw TarvoError(kErrorMemory, "records over " + std::to_string(o_.record_limit) + " bytes");
        // Children close before their parent, so the parent's total is complete by the time it
        // closes.
        if (node.parent >= 0) nodes_[static_cast<std::size_t>(node.parent)].total += node.total;
    }

    // The value of the declaration `item` in scope at node `n`: on the nearest
    // ancestor element that has it.
    std::optional<std::string_view> declared_value(int n, int item) const {
        // Ancestors are searched nearest first; only the attribute nodes directly after each
        // ancestor are scanned.
        for (int a = nodes_[static_cast<std::size_t>(n)].parent; a >= 0; a = nodes_[static_cast<std::size_t>(a)].parent) {
            const Node& anc = nodes_[static_cast<std::size_t>(a)];
            for (int c = a + 1; c < anc.end && (nodes_[static_cast<std::size_t>(c)].flags & kNodeAttribute); ++c)
                if (nodes_[static_cast<std::size_t>(c)].item == item) return value_of(nodes_[static_cast<std::size_t>(c)]);
        }
        return std::nullopt;
    }

    std::uint64_t record_length(const RecordPlan& r) const {
        std::uint64_t extra_bytes = 0;
        for (const auto& e : r.extras) extra_bytes += kNodeHead + e.second.size();
        // The record head, the first node's subtree, the carried extras and the zero node that
        // ends the record.
        std::uint64_t length = kRecordHead + nodes_[static_cast<std::size_t>(r.first)].total + extra_bytes + kNodeHead;
        if (length > 0xFFFFFFFFu) throw TarvoError(kErrorMemory, "a record over 4 GB");
        return length;
    }

    // The record of node `first` and its descendants; items renumbered so that
    // item `item_base` is 1 (the first node's own item stays 1), levels raised
    // by `shift`; `extras` are attribute nodes of the first node written
    // right after it (their item numbers as given). `room(n)` gives the next
    // n bytes of the record, zeroed, to be filled.
    template <class Room>
    void serialize(const RecordPlan& r, Room room) const {
        const int first = r.first;
        const Node& top = nodes_[static_cast<std::size_t>(first)];
        std::uint64_t extra_bytes = 0;
        for (const auto& e : r.extras) extra_bytes += kNodeHead + e.second.size();
        const std::uint64_t length = record_length(r);
        std::uint8_t* head = room(kRecordHead);
        put16(head + 8, kRecordHead);
        put32(head + 12, static_cast<std::uint32_t>(length));
        // at holds each written node's offset in the record, so a child can store its distance
        // back to its parent.
        std::vector<std::uint32_t> at(static_cast<std::size_t>(top.end - first));
        std::uint32_t pos = kRecordHead;
        auto write = [&](std::uint32_t number, int level, std::uint8_t flags, std::string_view value, std::uint64_t total,
                         std::uint32_t back) {
            std::uint8_t* p = room(kNodeHead + value.size());
            put32(p, number);
            // The level is positive for a group and negative for a value, shifted so that the
            // record's top node stands at level 1.
            put16(p + 4, static_cast<std::uint16_t>(static_cast<std::int16_t>(level)));
            p[6] = flags;
            put16(p + 8, static_cast<std::uint32_t>(kNodeHead + value.size()));
            // The node head holds the item number at 0, the level at 4, the flags at 6, the node
            // length at 8, the subtree bytes at 12 and the distance back to the parent at 16.
            put32(p + 12, static_cast<std::uint32_t>(total));
            put32(p + 16, back);
            if (!value.empty()) std::memcpy(p + kNodeHead, value.data(), value.size());
            pos += static_cast<std::uint32_t>(kNodeHead + value.size());
        };
        for (int i = first; i < top.end; ++i) {
            const Node& n = nodes_[static_cast<std::size_t>(i)];
            const TreeItem& it = s_.items[static_cast<std::size_t>(n.item)];
            at[static_cast<std::size_t>(i - first)] = pos;
            int depth = it.depth - r.shift;
            std::uint32_t number = i == first ? 1 : static_cast<std::uint32_t>(n.item - r.item_base + 1);
            write(number, it.group ? depth : -depth, n.flags, value_of(n), n.total + (i == first ? extra_bytes : 0),
                  i == first ? 0 : pos - at[static_cast<std::size_t>(n.parent - first)]);
            if (i == first)
                for (const auto& [item, value] : r.extras)
                    write(item, -2, kNodeAttribute, value, kNodeHead + value.size(), pos - at[0]);
        }
        room(kNodeHead);  // the node of zeros that ends the record
    }

    const TreeStructure& s_;
    const LoadOptions& o_;
    bool plain_names_ = true;                 // names compared as written, no alternative names
    std::vector<std::vector<int>> children_;  // by parent item + 1
    std::vector<bool> listed_;
    GrowingArray<Node> nodes_;
    GrowingArray<char> values_;  // the stored values of all nodes, one after another
    std::vector<Frame> frames_;
    std::vector<std::string> names_;
    std::uint64_t skipped_ = 0;
    std::uint64_t used_ = 0;
};

}  // namespace

LoadedDocument load_document(std::string_view document, const TreeStructure& structure, const LoadOptions& options) {
    Loader l(structure, options);
    read_document_text(document, l, options.limits);
    return l.result();
}

std::size_t load_document_into(const std::string& path, std::string_view document, const TreeStructure& structure,
                               const LoadOptions& options, int error) {
    Loader l(structure, options);
    read_document_text(document, l, options.limits);
    return l.write(path, error);
}

std::vector<TreeNode> record_nodes(std::string_view record, const TreeStructure& s) {
    auto* b = reinterpret_cast<const std::uint8_t*>(record.data());
    // The record must hold its head and at least the end node, and its own length word must equal
    // its size.
    if (record.size() < kRecordHead + kNodeHead || get32(b + 12) != record.size())
        throw TarvoError(kErrorDamaged, "record length");
    std::vector<TreeNode> out;
    std::vector<int> open;  // node indices
    std::vector<std::uint32_t> at;
    std::size_t pos = kRecordHead;
    for (;;) {
        if (pos + kNodeHead > record.size()) throw TarvoError(kErrorDamaged, "record end");
        const std::uint8_t* p = b + pos;
        bool zero = true;
        // The end of the record is a node head made of zeros only.
        for (int k = 0; k < kNodeHead && zero; ++k) zero = p[k] == 0;
        if (zero) break;
        TreeNode n;
        n.item = get32(p);
        n.level = static_cast<std::int16_t>(get16(p + 4));
        n.flags = p[6];
        std::size_t len = get16(p + 8);
        // Item numbers are 1-based indices into the structure. The node length must cover at least
        // its head and stay inside the record.
        if (n.item < 1 || n.item > s.items.size() || len < kNodeHead || pos + len > record.size())
            throw TarvoError(kErrorDamaged, "node at " + std::to_string(pos));
        const TreeItem& it = s.items[n.item - 1];
        n.value = record.substr(pos + kNodeHead, len - kNodeHead);
        std::uint32_t back = get32(p + 16);
        // The parent is the open node the distance names; it must be the item's parent.
        while (!open.empty() && s.items[out[static_cast<std::size_t>(open.back())].item - 1].depth >= it.depth) {
            out[static_cast<std::size_t>(open.back())].end = static_cast<int>(out.size());
            open.pop_back();
        }
        n.parent = open.empty() ? -1 : open.back();
        // Only the first node may lack a parent, with distance 0. Any other node needs its
        // structure parent as the open node, at exactly the stored distance.
        bool fits = n.parent < 0 ? (out.empty() && back == 0)
                                 : (static_cast<int>(out[static_cast<std::size_t>(n.parent)].item) - 1 == it.parent &&
                                    back == pos - at[static_cast<std::size_t>(n.parent)]);
        if (!fits) throw TarvoError(kErrorDamaged, "node at " + std::to_string(pos));
        out.push_back(n);
        at.push_back(static_cast<std::uint32_t>(pos));
        // Groups stay open for their children, while a value node ends right after itself.
        if (it.group) open.push_back(static_cast<int>(out.size() - 1));
        else out.back().end = static_cast<int>(out.size());
        pos += len;
    }
    // Groups still open at the end node end with the record.
    for (int o : open) out[static_cast<std::size_t>(o)].end = static_cast<int>(out.size());
    return out;
}

std::string record_of(const std::vector<TreeNode>& nodes) {
    std::vector<std::uint64_t> total(nodes.size(), 0);
    // Parents precede their children, so walking backwards gives each node its full total before
    // it is added to its parent. E.g. a root with one empty child gets two node heads.
    for (std::size_t k = nodes.size(); k-- > 0;) {
        total[k] += kNodeHead + nodes[k].value.size();
        if (nodes[k].parent >= 0) total[static_cast<std::size_t>(nodes[k].parent)] += total[k];
    }
    // The closing zero node is counted here and comes for free from the zero-filled string.
    std::uint64_t length = kRecordHead + kNodeHead;
    for (const TreeNode& n : nodes) length += kNodeHead + n.value.size();
    std::string rec(static_cast<std::size_t>(length), '\0');
    auto* b = reinterpret_cast<std::uint8_t*>(rec.data());
    put16(b + 8, kRecordHead);
    put32(b + 12, static_cast<std::uint32_t>(length));
    std::vector<std::uint32_t> at(nodes.size());
    std::uint32_t pos = kRecordHead;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const TreeNode& n = nodes[i];
        at[i] = pos;
        std::uint8_t* p = b + pos;
        put32(p, n.item);
        // Levels are written as given; the parent distance is derived from the offsets already
        // placed.
        put16(p + 4, static_cast<std::uint16_t>(n.level));
        p[6] = n.flags;
        put16(p + 8, static_cast<std::uint32_t>(kNodeHead + n.value.size()));
        put32(p + 12, static_cast<std::uint32_t>(total[i]));
        put32(p + 16, n.parent < 0 ? 0 : pos - at[static_cast<std::size_t>(n.parent)]);
        std::memcpy(p + kNodeHead, n.value.data(), n.value.size());
        pos += static_cast<std::uint32_t>(kNodeHead + n.value.size());
    }
    return rec;
}

}  // namespace tarvo::xmldoc
