#pragma once
// The structure of a tree-structured relation: a list of items in document
// order, each a group (an element with child elements or attributes) or an
// item that carries a value (an attribute, or an element that holds only
// text). It is kept as a structure image: the 256-byte header, then the
// items, each with its name, prefix and, for a value, one field descriptor.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "relations/structure/field_descriptor.h"

namespace tarvo::xmldoc {

inline constexpr std::uint16_t kItemAttribute = 0x1000;
inline constexpr std::uint16_t kItemGroupText = 0x0008;
inline constexpr int kItemHead = 28;
inline constexpr int kImageHeader = 256;
inline constexpr int kErrorNotTree = 182;
inline constexpr int kErrorDamaged = 339;

// Date display forms: three digits naming the parts in their order (1 day,
// 2 month, 3 four-digit year, 4 day of one or two digits, 5 month of one or
// two digits).
inline constexpr int kFormDayMonthYear = 123;
inline constexpr int kFormMonthDayYear = 213;
inline constexpr int kFormYearMonthDay = 321;
inline constexpr int kFormYearDayMonth = 312;
inline constexpr int kFormShortDayMonth = 453;
inline constexpr int kFormShortMonthDay = 543;

struct TreeItem {
    int depth = 1;             // the document element is 1
    bool group = false;
    bool attribute = false;
    bool group_text = false;   // a group that also holds a text value
    std::string name, prefix;  // prefix without the colon
    std::string alternative;   // a name loading matches instead (any case)
    rel::FieldDescriptor field;  // for a value item and a group with text

    // Filled in by TreeStructure::layout().
    std::uint32_t number = 0;
    int parent = -1;              // index of the parent item
    std::uint32_t offset = 0;     // from the first item
    std::uint32_t size = 0;       // with descendants for a group
    int end = 0;                  // index after the last descendant

    bool has_value() const { return !group || group_text; }
    std::int16_t level() const { return static_cast<std::int16_t>(group ? depth : -depth); }
    std::uint16_t item_flags() const;
};

class TreeStructure {
public:
    std::vector<TreeItem> items;
    bool case_sensitive = true;
    int name_words = 6;
    std::uint32_t record_bytes = 0;
    std::string name;

    // Numbers, parents, offsets, sizes and subtree ends from the order and
    // depths of the items. Throws 182 when the depths do not form a tree.
    void layout();
    std::uint32_t own_bytes(const TreeItem& item) const;
    int descriptor_bytes() const { return 2 * (8 + name_words); }

    std::vector<std::uint8_t> to_image() const;
    // Throws 182 for an image that is not a tree structure, 339 for a damaged one.
    static TreeStructure from_image(const std::uint8_t* data, std::size_t size);
    // The text definition: the header line, one line per item indented by two
    // blanks per level below 1, "$" at the end.
    std::string to_text() const;

    // The child of item `parent` (-1: the document element) named `name`; -1
    // when there is none. `exact`: names compared as written.
    // `kind`: 1 only attributes, 0 only elements, -1 either.
    int find_child(int parent, std::string_view name, bool exact, int kind = -1) const;
    // The item of a path ("a\b\c"): from the document element, else the first
    // item whose own path ends with it; -1 when there is none.
    int find_path(std::string_view path) const;
    // The structure of the subtree of item `index`, levels shifted so that it
    // is level 1.
    TreeStructure subtree(int index) const;
};

// A name area's width in words for names up to `longest` bytes.
int name_words_for(int configured, std::size_t longest);

}  // namespace tarvo::xmldoc
