/*
 * Reads a document once and gathers one item per distinct path of element and attribute names,
 * merging into it what the values of every occurrence say. The lexer drives start, text and end:
 * start finds or adds the element's item and its attributes' items and pushes a frame, text
 * collects the element's text in that frame, and end pops the frame and merges the text into the
 * item. Once reading is done, result flattens the gathered items, starting at the document
 * element, into a tree structure.
 */
#include "relations/xmldoc/structure_derivation.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "host/messages/tarvo_error.h"
#include "relations/xmldoc/item_values.h"

namespace tarvo::xmldoc {
namespace {

// One distinct path. parent and children are indices into found_, so the same name under two
// different parents gives two items.
struct Found {
    std::string name, prefix;
    int depth = 1;
    int parent = -1;
    bool attribute = false;
    bool group = false;
    bool text_in_group = false;
    Inferred value;
    // E.g. root "a" gives 1, and its child "bb" gives 1 + 1 + 2 = 4, the length of "a.bb".
    std::size_t path_length = 0;  // names joined by "."
    std::vector<int> children;    // in order of first occurrence
    int slot = 0;                 // its place among its parent's children
    int last_child = 0;           // the slot of the child met last
};

class Deriver final : public DocumentHandler {
public:
    explicit Deriver(const DeriveOptions& o) : options_(o) {}

    void start(const XmlName& name, const std::vector<XmlAttribute>& attributes) override {
        // The parent is the item of the innermost open element; -1 marks the document element.
        int parent = frames_.empty() ? -1 : frames_.back().item;
        // An element that holds a child element becomes a group when it ends, whatever text it
        // has.
        if (!frames_.empty()) frames_.back().children = true;
        int item = find_or_add(parent, name, false);
        // An element with attributes starts out as having children, so at its end its text is kept
        // as the group's own text rather than as a leaf value.
        frames_.push_back({item, !attributes.empty(), {}});
        for (const XmlAttribute& a : attributes) {
            int at = find_or_add(item, a.name, true);
            // Attribute values are inferred at once and merged into the attribute's item, so the
            // same attribute on repeated elements merges across all of them.
            merge(found_[static_cast<std::size_t>(at)].value, infer_value(a.value, options_.all_text));
        }
    }
    void text(std::string value) override {
        if (frames_.empty()) return;
        std::string& t = frames_.back().text;
        if (t.empty()) {
            t = std::move(value);
            return;
        }
        // Pieces of text within one element are joined with one blank, e.g. "a" and "b" give "a
        // b".
        t += ' ';
        t += value;
    }
    void end() override {
        if (frames_.empty()) return;
        Frame f = std::move(frames_.back());
        frames_.pop_back();
        Found& it = found_[static_cast<std::size_t>(f.item)];
        if (f.children) {
            it.group = true;
            if (!f.text.empty()) {
                it.text_in_group = true;
                merge(it.value, infer_value(f.text, options_.all_text));
            }
        } else {
            // A leaf merges its text even when it is empty; a group merges text only when there is
            // some.
            merge(it.value, infer_value(f.text, options_.all_text));
        }
    }

    // Items are emitted depth first from item 0, each parent before its children. Only items that
    // have a value get a field, built from their merged finding.
    TreeStructure result() const {
        TreeStructure s;
        s.case_sensitive = true;
        std::size_t longest = 0;
        std::function<void(int)> emit = [&](int i) {
            const Found& f = found_[static_cast<std::size_t>(i)];
            TreeItem it;
            it.depth = f.depth;
            it.group = f.group;
            it.attribute = f.attribute;
            it.group_text = f.group && f.text_in_group;
            it.name = f.name;
            it.prefix = f.prefix;
            if (it.has_value()) it.field = field_of(f.value, f.name);
            longest = std::max(longest, f.name.size());
            s.items.push_back(std::move(it));
            if (!f.group) return;
            // With first_occurrence set, children keep the order in which they were first met.
            if (options_.first_occurrence) {
                for (int c : f.children) emit(c);
                return;
            }
            // A group's own values first, then its groups in the order of their paths.
            std::vector<int> groups;
            // Values, meaning attributes and leaf elements, are emitted at once in
            // first-occurrence order; groups wait.
            for (int c : f.children) {
                if (found_[static_cast<std::size_t>(c)].group) groups.push_back(c);
                else emit(c);
            }
            // Names compare as std::string, by bytes, so "B" sorts before "a".
            std::stable_sort(groups.begin(), groups.end(), [&](int a, int b) {
                return found_[static_cast<std::size_t>(a)].name < found_[static_cast<std::size_t>(b)].name;
            });
            for (int c : groups) emit(c);
        };
        // A document with no element leaves found_ empty, and derive_structure reports it.
        if (!found_.empty()) emit(0);
        // The name width follows the longest single item name, not the path lengths.
        s.name_words = name_words_for(options_.name_length, longest);
        for (TreeItem& it : s.items)
            if (it.has_value()) it.field.name = it.name;
        s.layout();
        return s;
    }

private:
    struct Frame {
        int item;
        bool children;
        std::string text;
    };

    // Returns the item for `name` under `parent`, adding it if new. For an item already known, a
    // prefix met later fills its prefix only while that is still empty.
    int find_or_add(int parent, const XmlName& name, bool attribute) {
        // Documents repeat themselves: the child met last, or the one after
        // it, is most often the one asked for.
        if (parent >= 0) {
            Found& p = found_[static_cast<std::size_t>(parent)];
            const std::size_t count = p.children.size();
            // E.g. children [5,6,7] with last_child 1 try slot 1 (item 6), then slot 2 (item 7).
            // With last_child 2 they try slot 2, then slot 0 after wrapping.
            for (std::size_t k = 0; k < 2 && k < count; ++k) {
                std::size_t at = static_cast<std::size_t>(p.last_child) + k;
                if (at >= count) at -= count;
                Found& f = found_[static_cast<std::size_t>(p.children[at])];
                if (f.attribute != attribute || f.name != name.local) continue;
                p.last_child = static_cast<int>(at);
                if (f.prefix.empty()) f.prefix = name.prefix;
                return p.children[at];
            }
        }
        // The key separates attributes from elements of the same name, e.g. "3@id" and "3/id".
        std::string key = std::to_string(parent) + (attribute ? "@" : "/") + name.local;
        auto [pos, added] = index_.try_emplace(key, static_cast<int>(found_.size()));
        if (!added) {
            Found& f = found_[static_cast<std::size_t>(pos->second)];
            if (f.prefix.empty()) f.prefix = name.prefix;
            // A hit found through the map also becomes the parent's last child, so the next lookup
            // starts from it.
            if (parent >= 0) found_[static_cast<std::size_t>(parent)].last_child = f.slot;
            return pos->second;
        }
        Found f;
        f.name = name.local;
        f.prefix = name.prefix;
        f.attribute = attribute;
        f.parent = parent;
        f.depth = parent < 0 ? 1 : found_[static_cast<std::size_t>(parent)].depth + 1;
        f.path_length = parent < 0 ? name.local.size() : found_[static_cast<std::size_t>(parent)].path_length + 1 + name.local.size();
        // The length is checked before the item is stored, and the throw ends the whole
        // derivation; the message holds the path's start.
        if (f.path_length > kPathLimit) throw TarvoError(kErrorLongPath, path_text(parent, name.local));
        if (parent >= 0) {
            Found& p = found_[static_cast<std::size_t>(parent)];
            // slot is the new child's position, and the new child becomes the one met last.
            f.slot = p.last_child = static_cast<int>(p.children.size());
            p.children.push_back(static_cast<int>(found_.size()));
            // An element with an attribute item is a group even if it never holds a child element.
            if (attribute) p.group = true;
        } else if (!found_.empty()) {
            // A second document element is not read.
            return 0;
        }
        found_.push_back(std::move(f));
        return static_cast<int>(found_.size() - 1);
    }

    // The start of the path that is too long, at most 100 characters.
    std::string path_text(int parent, const std::string& last) const {
        std::vector<std::string> names{last};
        for (int p = parent; p >= 0; p = found_[static_cast<std::size_t>(p)].parent)
            names.push_back(found_[static_cast<std::size_t>(p)].name);
        std::string s;
        for (std::size_t k = names.size(); k-- > 0;) {
            if (!s.empty()) s += '.';
            s += names[k];
            if (s.size() > 100) break;
        }
        return s.substr(0, 100);
    }

    DeriveOptions options_;
    std::vector<Found> found_;
    std::unordered_map<std::string, int> index_;
    std::vector<Frame> frames_;
};

}  // namespace

// The whole document is read before result is built. A document with no element yields no items
// and throws kErrorNotTree.
TreeStructure derive_structure(std::string_view document, const DeriveOptions& options) {
    Deriver d(options);
    read_document_text(document, d, options.limits);
    TreeStructure s = d.result();
    if (s.items.empty()) throw TarvoError(kErrorNotTree, "no document element");
    return s;
}

}  // namespace tarvo::xmldoc
