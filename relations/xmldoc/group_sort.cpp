/*
 * Reorders, inside each live tree record, the occurrences of one group by keys named in a request.
 * sort_groups turns the path and the comma-separated keys into structure indices. For each record
 * it builds the node list with record_nodes and lets RecordSorter rebuild that list in preorder
 * with its runs sorted. It writes the record back with record_of only when some run changed order.
 * The sorter's run count accumulates over all records and is reported once at the end.
 */
#include "relations/xmldoc/group_sort.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/structure/field_kinds.h"
#include "relations/xmldoc/tree_records.h"

namespace tarvo::xmldoc {
namespace {

// A sort key: the structure index of a value item directly under the group, and its direction.
struct Key {
    int item;  // index in the structure
    bool descending;
};

std::string trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// Compares two stored values of a field: numbers and dates by value, texts by bytes.
int compare(const rel::FieldDescriptor& f, std::string_view a, std::string_view b) {
    // An empty value sorts before any non-empty one, and two empty values are equal, so
    // occurrences lacking the key keep their order among themselves.
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    // The decoders read at the field's position, so a copy set to 0 reads the value from the start
    // of its own buffer.
    rel::FieldDescriptor at0 = f;
    at0.position = 0;
    // A number too short for the field, or one that fails to decode, falls through to the date
    // test and at last to byte order.
    if (f.kind() == rel::kDecimal && a.size() >= static_cast<std::size_t>(2 * f.width()) &&
        b.size() >= static_cast<std::size_t>(2 * f.width())) {
        auto x = rel::get_number(at0, reinterpret_cast<const std::uint8_t*>(a.data()));
        auto y = rel::get_number(at0, reinterpret_cast<const std::uint8_t*>(b.data()));
        if (x && y) return *x < *y ? -1 : *x > *y ? 1 : 0;
    }
    if ((f.kind() == rel::kDate2 || f.kind() == rel::kDate) && a.size() >= 2 && b.size() >= 2) {
        auto x = rel::get_date(at0, reinterpret_cast<const std::uint8_t*>(a.data()));
        auto y = rel::get_date(at0, reinterpret_cast<const std::uint8_t*>(b.data()));
        if (x && y) {
            // Dates compare as one integer: 5 March 2024 gives 20240305.
            auto v = [](const rel::CivilDate& d) { return d.year * 10000 + d.month * 100 + d.day; };
            return v(*x) < v(*y) ? -1 : v(*x) > v(*y) ? 1 : 0;
        }
    }
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

class RecordSorter {
public:
    RecordSorter(const TreeStructure& s, int group, const std::vector<Key>& keys) : s_(s), group_(group), keys_(keys) {}

    // The nodes in their new order; false when nothing moved.
    bool sort(const std::vector<TreeNode>& nodes, std::vector<TreeNode>& out) {
        // in_ lets key_value and emit reach the input while out is being built; moved_ is reset
        // for each record, but runs is not.
        in_ = &nodes;
        out.clear();
        moved_ = false;
        // Nodes are in preorder and each end is one past its subtree, so stepping to end visits
        // only the top-level nodes.
        for (std::size_t i = 0; i < nodes.size(); i = static_cast<std::size_t>(nodes[i].end))
            emit(static_cast<int>(i), -1, out);
        return moved_;
    }
    std::uint64_t runs = 0;

private:
    // Returns the value of the first direct child whose item, less one, is the key item; an
    // occurrence without that child gives the empty value, which compare puts first.
    std::string_view key_value(int occurrence, int key_item) const {
        const auto& nodes = *in_;
        const TreeNode& o = nodes[static_cast<std::size_t>(occurrence)];
        for (int c = occurrence + 1; c < o.end; c = nodes[static_cast<std::size_t>(c)].end)
            if (static_cast<int>(nodes[static_cast<std::size_t>(c)].item) - 1 == key_item)
                return nodes[static_cast<std::size_t>(c)].value;
        return {};
    }

    // Copies node i with its new parent index, then its children in their possibly new order, and
    // last sets its end to out's size, because positions in out differ from the input's once a run
    // moves.
    void emit(int i, int parent, std::vector<TreeNode>& out) {
        const auto& nodes = *in_;
        TreeNode n = nodes[static_cast<std::size_t>(i)];
        n.parent = parent;
        out.push_back(n);
        int me = static_cast<int>(out.size() - 1);
        std::vector<int> children;
        for (int c = i + 1; c < nodes[static_cast<std::size_t>(i)].end; c = nodes[static_cast<std::size_t>(c)].end)
            children.push_back(c);
        // Only consecutive children of the group form a run: for children g1 g2 x g3, g1 and g2
        // are sorted, while x and the lone g3 stay in place.
        for (std::size_t a = 0; a < children.size();) {
            std::size_t b = a;
            while (b < children.size() && static_cast<int>(nodes[static_cast<std::size_t>(children[b])].item) - 1 == group_) ++b;
            if (b - a >= 2) {
                ++runs;
                std::vector<int> before(children.begin() + static_cast<long>(a), children.begin() + static_cast<long>(b));
                // The first key that differs decides; with no keys every pair is equal and the
                // stable sort leaves the run as it was.
                std::stable_sort(children.begin() + static_cast<long>(a), children.begin() + static_cast<long>(b),
                                 [&](int x, int y) {
                                     for (const Key& k : keys_) {
                                         const TreeItem& it = s_.items[static_cast<std::size_t>(k.item)];
                                         int c = compare(it.field, key_value(x, k.item), key_value(y, k.item));
                                         if (c) return k.descending ? c > 0 : c < 0;
                                     }
                                     return false;
                                 });
                // moved_ is set only when the order actually changed, so a record already in order
                // is not rewritten.
                if (!std::equal(before.begin(), before.end(), children.begin() + static_cast<long>(a))) moved_ = true;
            }
            // When child a is no occurrence of the group, b equals a and the loop steps past it.
            a = b == a ? a + 1 : b;
        }
        for (int c : children) emit(c, me, out);
        out[static_cast<std::size_t>(me)].end = static_cast<int>(out.size());
    }

    const TreeStructure& s_;
    int group_;
    const std::vector<Key>& keys_;
    const std::vector<TreeNode>* in_ = nullptr;
    bool moved_ = false;
};

}  // namespace

GroupSortResult sort_groups(TreeRelation& relation, std::string_view request) {
    const TreeStructure& s = relation.structure;
    std::string text = trim(request);
    // The path ends at the first blank and the trimmed rest is the key list; a request with no
    // blank sorts with no keys and so changes nothing.
    std::size_t blank = text.find(' ');
    std::string path = text.substr(0, blank);
    std::string key_list = blank == std::string::npos ? std::string() : trim(std::string_view(text).substr(blank));
    int group = s.find_path(path);
    if (group < 0 || !s.items[static_cast<std::size_t>(group)].group) throw TarvoError(kErrorNoGroup, path);
    std::vector<Key> keys;
    std::size_t i = 0;
    while (i < key_list.size()) {
        // Keys are split at commas and empty pieces skipped; a trailing '-' makes a key
        // descending, a '+' or no sign ascending, and the second trim allows a blank before the
        // sign, as in "cena -".
        std::size_t e = key_list.find(',', i);
        if (e == std::string::npos) e = key_list.size();
        std::string k = trim(std::string_view(key_list).substr(i, e - i));
        i = e + 1;
        if (k.empty()) continue;
        bool descending = k.back() == '-';
        if (descending || k.back() == '+') k.pop_back();
        k = trim(k);
        int item = s.find_child(group, k, s.case_sensitive);
        // A key must be a direct child of the group, found under the structure's case rule, that
        // carries a value and is not a group itself.
        if (item < 0 || !s.items[static_cast<std::size_t>(item)].has_value() || s.items[static_cast<std::size_t>(item)].group)
            throw TarvoError(kErrorNoGroup, path + "\\" + k);
        keys.push_back({item, descending});
    }
    GroupSortResult r;
    RecordSorter sorter(s, group, keys);
    std::vector<TreeNode> sorted;
    for (std::string& rec : relation.records) {
        if (tree_record_deleted(rec)) continue;
        std::vector<TreeNode> nodes = record_nodes(rec, s);
        // sorted is reused for each record; sort clears it first.
        if (sorter.sort(nodes, sorted)) {
            std::string fresh = record_of(sorted);
            std::memcpy(fresh.data(), rec.data(), 8);  // the status word and what follows it stay
            rec = std::move(fresh);
        }
        // Every live record is counted here, whether it was rewritten or not.
        ++r.records;
    }
    r.runs = sorter.runs;
    return r;
}

}  // namespace tarvo::xmldoc
