/*
 * Describes a tree relation's items and converts that description to and from its binary structure
 * image and its text definition. layout() is the core: from nothing but the order and depths of
 * the items it checks that they form one tree and derives each item's number, parent, byte offset,
 * size and subtree end. from_image and subtree both call layout last, so those derived fields
 * never come from stored data. to_image writes each item's own bytes in list order as
 * little-endian words, and from_image reads them back until a zero item number. find_child and
 * find_path look items up by name and depend on the subtree ends that layout sets.
 */
#include "relations/xmldoc/tree_structure.h"

#include <algorithm>
#include <cstring>

#include "host/messages/tarvo_error.h"
#include "relations/structure/le_bytes.h"

namespace tarvo::xmldoc {
namespace {

using rel::get16;
using rel::get32;
using rel::put16;
using rel::put32;

// from_image accepts only images whose header word at byte 4 carries kStructureImage; to_image
// writes kOrganisation into the word at byte 64 and adds kCaseSensitive there, the only bit of
// that word read back.
constexpr std::uint16_t kStructureImage = 0x0001;
constexpr std::uint16_t kOrganisation = 0x44;
constexpr std::uint16_t kCaseSensitive = 0x200;
// Deepest level layout accepts; a depth outside 1..kMaxDepth is rejected with 182 before any tree
// check.
constexpr int kMaxDepth = 4096;

// Folds only ASCII capitals, so bytes of national characters must match exactly even in a
// comparison that ignores case.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same(std::string_view a, std::string_view b, bool exact) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (exact ? a[i] != b[i] : lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Writes descriptor_bytes() bytes: seven little-endian fields in the first 16, then a name area of
// 2 * name_words bytes filled with blanks and holding as much of `name` as fits, so a longer name
// is cut off.
void write_descriptor(const rel::FieldDescriptor& f, std::string_view name, int name_words, std::uint8_t* p) {
    put16(p, f.type_word);
    put16(p + 2, static_cast<std::uint16_t>(f.position));
    put16(p + 4, f.width_word);
    put16(p + 6, f.flags);
    put32(p + 8, f.aux);
    put16(p + 12, f.fill);
    put16(p + 14, static_cast<std::uint16_t>(f.display));
    std::memset(p + 16, ' ', static_cast<std::size_t>(2 * name_words));
    std::memcpy(p + 16, name.data(), std::min<std::size_t>(name.size(), static_cast<std::size_t>(2 * name_words)));
}

// Reverses write_descriptor; trailing blanks of the name area are dropped, so a 12-byte area
// holding "Price" and seven blanks gives "Price".
rel::FieldDescriptor read_descriptor(const std::uint8_t* p, int name_words) {
    rel::FieldDescriptor f;
    f.type_word = get16(p);
    f.position = static_cast<std::int16_t>(get16(p + 2));
    f.width_word = get16(p + 4);
    f.flags = get16(p + 6);
    f.aux = get32(p + 8);
    f.fill = get16(p + 12);
    f.display = static_cast<std::int16_t>(get16(p + 14));
    std::string n(reinterpret_cast<const char*>(p + 16), static_cast<std::size_t>(2 * name_words));
    while (!n.empty() && n.back() == ' ') n.pop_back();
    f.name = n;
    return f;
}

}  // namespace

// Packs the image flags word: kItemAttribute, kItemGroupText only for a group, and in bits 4 to 11
// the alternative name's length capped at 255, which from_image uses to cut the alternative back
// out of the descriptor's name area.
std::uint16_t TreeItem::item_flags() const {
    std::uint16_t f = 0;
    if (attribute) f |= kItemAttribute;
    if (group && group_text) f |= kItemGroupText;
    if (!alternative.empty()) f |= static_cast<std::uint16_t>((std::min<std::size_t>(alternative.size(), 255)) << 4);
    return f;
}

// The larger of `configured` (raised to at least 1) and `longest`, rounded up to two-byte words:
// configured 6 and longest 15 give 15 bytes, 8 words; configured 0 and longest 0 give 1 word.
int name_words_for(int configured, std::size_t longest) {
    std::size_t n = std::max<std::size_t>(static_cast<std::size_t>(std::max(configured, 1)), longest);
    return static_cast<int>((n + 1) / 2);
}

// The item's bytes in the image: the 28-byte head, its name and prefix with no separator, and one
// descriptor when it carries a value; descendants are not counted here.
std::uint32_t TreeStructure::own_bytes(const TreeItem& item) const {
    std::uint32_t n = kItemHead + static_cast<std::uint32_t>(item.name.size() + item.prefix.size());
    if (item.has_value()) n += static_cast<std::uint32_t>(descriptor_bytes());
    return n;
}

// The first item must be at depth 1 and every later item exactly one level below the nearest
// preceding open group; as only groups are pushed, a value item can have no children, and a second
// item at depth 1 throws. Offsets are running sums of own_bytes in list order, so each subtree's
// bytes are contiguous.
void TreeStructure::layout() {
    std::vector<int> open;  // indices of the open groups
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        TreeItem& it = items[i];
        if (it.depth < 1 || it.depth > kMaxDepth) throw TarvoError(kErrorNotTree, "level " + std::to_string(it.depth));
        while (!open.empty() && items[static_cast<std::size_t>(open.back())].depth >= it.depth) open.pop_back();
        int expected = open.empty() ? 1 : items[static_cast<std::size_t>(open.back())].depth + 1;
        // A jump of more than one level (1 then 3), or any item after the first with no open
        // group, throws 182.
        if (it.depth != expected || (i > 0 && open.empty()))
            throw TarvoError(kErrorNotTree, it.name + ": level " + std::to_string(it.depth));
        it.parent = open.empty() ? -1 : open.back();
        it.number = static_cast<std::uint32_t>(i + 1);
        it.offset = offset;
        it.size = own_bytes(it);
        offset += it.size;
        if (it.group) open.push_back(static_cast<int>(i));
    }
    // Sizes and subtree ends, from the last item back.
    for (std::size_t k = 0; k < items.size(); ++k) items[k].end = static_cast<int>(k + 1);
    // Walking backwards, each descendant comes before its ancestors, so a child's end already
    // covers its own subtree when it is passed up to its parent.
    for (std::size_t k = items.size(); k-- > 0;) {
        const TreeItem& it = items[k];
        if (it.parent >= 0) {
            TreeItem& p = items[static_cast<std::size_t>(it.parent)];
            p.end = std::max(p.end, it.end);
        }
    }
    for (std::size_t k = 0; k < items.size(); ++k) {
        TreeItem& it = items[k];
        if (it.group) {
            // A group's size covers its own bytes and all its descendants': the offset of the
            // first item after its subtree, or the total when the subtree runs to the end of the
            // list.
            std::uint32_t last = static_cast<std::size_t>(it.end) < items.size()
                                     ? items[static_cast<std::size_t>(it.end)].offset
                                     : offset;
            it.size = last - it.offset;
        }
    }
}

// The 256-byte header, then the items in list order at their own_bytes lengths, then a zeroed
// 28-byte item whose number 0 marks the end for from_image.
std::vector<std::uint8_t> TreeStructure::to_image() const {
    std::uint32_t body = 0;
    int values = 0;
    for (const TreeItem& it : items) {
        body += own_bytes(it);
        if (it.has_value()) ++values;
    }
    std::vector<std::uint8_t> out(kImageHeader + body + kItemHead, 0);
    std::uint8_t* h = out.data();
    put16(h + 0, 128);
    put16(h + 2, static_cast<std::uint16_t>(8 + name_words));
    put16(h + 4, kStructureImage);
    put16(h + 12, static_cast<std::uint16_t>(std::min(values, 0xFFFF)));
    // Record length in two-byte words, rounded up (101 bytes give 51), then in bytes; from_image
    // reads back only the byte count.
    put32(h + 16, (record_bytes + 1) / 2);
    put32(h + 20, record_bytes);
    put32(h + 24, static_cast<std::uint32_t>(out.size()));
    std::memset(h + 28, ' ', 20);
    std::memcpy(h + 28, name.data(), std::min<std::size_t>(name.size(), 20));
    put16(h + 64, static_cast<std::uint16_t>(kOrganisation | (case_sensitive ? kCaseSensitive : 0)));
    put16(h + 68, static_cast<std::uint16_t>(name_words));
    std::uint8_t* p = h + kImageHeader;
    for (const TreeItem& it : items) {
        put32(p, it.number);
        put16(p + 4, static_cast<std::uint16_t>(it.level()));
        put32(p + 8, it.size);
        std::uint16_t name_bytes = static_cast<std::uint16_t>(it.name.size() + it.prefix.size());
        // This entry length leaves the descriptor out; from_image does not read it but recomputes
        // each item's length from the name and prefix lengths and the descriptor size.
        put16(p + 12, static_cast<std::uint16_t>(kItemHead + name_bytes));
        put16(p + 14, static_cast<std::uint16_t>(it.name.size()));
        put16(p + 16, static_cast<std::uint16_t>(it.prefix.size()));
        // Stored relative to the parent item's offset; the document element stores 0.
        put32(p + 20, it.parent < 0 ? 0 : it.offset - items[static_cast<std::size_t>(it.parent)].offset);
        put16(p + 24, it.item_flags());
        std::memcpy(p + kItemHead, it.name.data(), it.name.size());
        std::memcpy(p + kItemHead + it.name.size(), it.prefix.data(), it.prefix.size());
        // The descriptor's name area carries the alternative name when there is one, so from_image
        // rebuilds the alternative from it and the item's name from the name bytes.
        if (it.has_value())
            write_descriptor(it.field, it.alternative.empty() ? it.name : it.alternative, name_words,
                             p + kItemHead + name_bytes);
        p += own_bytes(it);
    }
    return out;
}

// Reads items until too few bytes remain for a head or an item number is 0, then lays them out
// again, so stored numbers, sizes and offsets serve only as that end mark.
TreeStructure TreeStructure::from_image(const std::uint8_t* data, std::size_t size) {
    if (size < kImageHeader || get16(data) != 128) throw TarvoError(kErrorNotTree, "not a structure image");
    if (!(get16(data + 4) & kStructureImage)) throw TarvoError(kErrorNotTree, "not a tree structure");
    TreeStructure s;
    int dw = get16(data + 2);
    // The descriptor length in words is 8 fixed words plus the name area, so name_words ranges
    // from 1 to 200.
    if (dw < 9 || dw > 8 + 200) throw TarvoError(kErrorDamaged, "descriptor size");
    s.name_words = dw - 8;
    s.record_bytes = get32(data + 20);
    std::size_t total = std::min<std::size_t>(get32(data + 24), size);
    s.name.assign(reinterpret_cast<const char*>(data + 28), 20);
    while (!s.name.empty() && s.name.back() == ' ') s.name.pop_back();
    s.case_sensitive = get16(data + 64) & kCaseSensitive;
    std::size_t at = kImageHeader;
    while (at + kItemHead <= total) {
        const std::uint8_t* p = data + at;
        if (get32(p) == 0) break;
        TreeItem it;
        auto level = static_cast<std::int16_t>(get16(p + 4));
        std::size_t name_len = get16(p + 14), prefix_len = get16(p + 16);
        std::uint16_t flags = get16(p + 24);
        // The level's sign tells a group (positive) from a value item (negative); a level of 0
        // gives depth 0, which layout rejects with 182.
        it.group = level > 0;
        it.depth = level > 0 ? level : -level;
        it.attribute = flags & kItemAttribute;
        it.group_text = it.group && (flags & kItemGroupText);
        // Whether a descriptor follows depends on the flags already read: every value item and a
        // group flagged with text; its length, 2 * dw, equals descriptor_bytes() for s.
        std::size_t own = kItemHead + name_len + prefix_len + (it.has_value() ? static_cast<std::size_t>(2 * dw) : 0);
        if (at + own > total) throw TarvoError(kErrorDamaged, "structure item " + std::to_string(get32(p)));
        it.name.assign(reinterpret_cast<const char*>(p + kItemHead), name_len);
        it.prefix.assign(reinterpret_cast<const char*>(p + kItemHead + name_len), prefix_len);
        if (it.has_value()) {
            it.field = read_descriptor(p + kItemHead + name_len + prefix_len, s.name_words);
            std::size_t alt = (flags >> 4) & 0xFF;
            // The first `alt` bytes of the descriptor name after its trailing blanks were trimmed,
            // so the alternative is never longer than that name.
            if (alt > 0) it.alternative = it.field.name.substr(0, std::min(alt, it.field.name.size()));
        }
        s.items.push_back(std::move(it));
        at += own;
    }
    // An image with no items before the end mark throws 182, which also keeps layout from seeing
    // an empty list.
    if (s.items.empty()) throw TarvoError(kErrorNotTree, "no items");
    s.layout();
    return s;
}

std::string TreeStructure::to_text() const {
    int longest = 0;
    for (const TreeItem& it : items) longest = std::max(longest, static_cast<int>(it.name.size()));
    // Record length in words, name area width in words, "&" for case-sensitive names, then "/4":
    // record_bytes 101, name_words 6 and case-sensitive names give "51 6&/4".
    std::string out = std::to_string((record_bytes + 1) / 2) + " " + std::to_string(name_words) +
                      (case_sensitive ? "&" : "") + "/4\r\n";
    for (const TreeItem& it : items) {
        std::string line(static_cast<std::size_t>(2 * (it.depth - 1)), ' ');
        if (it.attribute) line += '@';
        if (!it.prefix.empty()) line += it.prefix + ":";
        line += it.name;
        if (it.has_value()) {
            const rel::FieldDescriptor& f = it.field;
            // Seven numbers per value: kind, position counted from 1, decimals * 100 plus offset
            // (2 decimals and offset 5 give 205), width, fill, display form and flags.
            line += " " + std::to_string(f.kind()) + " " + std::to_string(f.position + 1) + " " +
                    std::to_string(f.decimals() * 100 + f.offset()) + " " + std::to_string(f.width()) + " " +
                    std::to_string(f.fill) + " " + std::to_string(f.display) + " " + std::to_string(f.flags);
        }
        out += line + "\r\n";
    }
    out += "$\r\n";
    return out;
}

// Scans only the parent's subtree (parent+1 up to its end), skipping deeper descendants by depth;
// with parent -1 it scans every item at depth 1. An item with an alternative name matches by that
// name alone, always ignoring ASCII case whatever `exact` says; the first match in list order
// wins.
int TreeStructure::find_child(int parent, std::string_view n, bool exact, int kind) const {
    int from = parent < 0 ? 0 : parent + 1;
    int to = parent < 0 ? static_cast<int>(items.size()) : items[static_cast<std::size_t>(parent)].end;
    int depth = parent < 0 ? 1 : items[static_cast<std::size_t>(parent)].depth + 1;
    for (int i = from; i < to; ++i) {
        const TreeItem& it = items[static_cast<std::size_t>(i)];
        if (it.depth != depth || (kind >= 0 && it.attribute != (kind == 1))) continue;
        if (!it.alternative.empty() ? same(it.alternative, n, false) : same(it.name, n, exact)) return i;
    }
    return -1;
}

// Splits on both "\" and "/", dropping empty parts, so "\a//b\" gives a and b; a path of only
// separators returns -1.
int TreeStructure::find_path(std::string_view path) const {
    std::vector<std::string> names;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t e = path.find_first_of("\\/", i);
        if (e == std::string_view::npos) e = path.size();
        if (e > i) names.emplace_back(path.substr(i, e - i));
        i = e + 1;
    }
    if (names.empty()) return -1;
    int at = -1;
    bool whole = true;
    for (const std::string& n : names) {
        // Walks down from the document element with the structure's case rule; child lookup here
        // accepts alternative names and either kind of item.
        at = find_child(at, n, case_sensitive);
        if (at < 0) {
            whole = false;
            break;
        }
    }
    if (whole) return at;
    // A path that does not start at the document element: the first item whose
    // own path ends with it.
    for (std::size_t k = 0; k < items.size(); ++k) {
        // For each item in list order, compares the names from the last backwards against the item
        // and its ancestors by plain name, ignoring prefixes and alternatives: with items r, r\a,
        // r\a\b the path "a\b" fails from the top and then matches b.
        int cur = static_cast<int>(k);
        bool ok = true;
        for (std::size_t j = names.size(); j-- > 0;) {
            if (cur < 0 || !same(items[static_cast<std::size_t>(cur)].name, names[j], case_sensitive)) {
                ok = false;
                break;
            }
            cur = items[static_cast<std::size_t>(cur)].parent;
        }
        if (ok) return static_cast<int>(k);
    }
    return -1;
}

// Copies the subtree's contiguous items and lifts their depths so the top one is 1: under a top
// item at depth 3, children at depth 4 become depth 2. layout then renumbers them from 1 and
// restarts offsets at 0.
TreeStructure TreeStructure::subtree(int index) const {
    TreeStructure s;
    s.case_sensitive = case_sensitive;
    s.name_words = name_words;
    s.name = name;
    const TreeItem& top = items[static_cast<std::size_t>(index)];
    for (int i = index; i < top.end; ++i) {
        TreeItem it = items[static_cast<std::size_t>(i)];
        it.depth -= top.depth - 1;
        s.items.push_back(std::move(it));
    }
    s.layout();
    return s;
}

}  // namespace tarvo::xmldoc
