#pragma once
// One column of the grid browser and what the grid knows of each field kind:
// the class name its tip shows, the statistics it gets, the operators offered
// for its conditions, how a value is written into a condition and whether a
// sort key on it carries "+".
#include <cstdint>
#include <string>
#include <vector>

#include "relations/structure/relation_structure.h"

namespace tarvo::grid {

// Column flags, as the layout file and the menus know them.
inline constexpr std::uint16_t kVisible = 0x0001;
inline constexpr std::uint16_t kDescending = 0x0002;
inline constexpr std::uint16_t kSortMask = 0x00F0;
inline constexpr std::uint16_t kOperatorMask = 0x0F00;
inline constexpr std::uint16_t kSkipped = 0x1000;
inline constexpr std::uint16_t kSumInPrint = 0x2000;
inline constexpr std::uint16_t kOwnWidth = 0x4000;

inline constexpr int kSortKeyLimit = 9;

struct GridColumn {
    std::string heading;    // internal page
    std::string condition;  // a fragment of a selection expression; empty: none
    int field = 0;          // index in the structure
    int element = 0;        // 1-based element of a repeated field; 0 otherwise
    int pixel_width = 0;
    int char_width = 0;
    std::uint16_t flags = kVisible;

    bool visible() const { return flags & kVisible; }
    int sort_priority() const { return (flags & kSortMask) >> 4; }
    void set_sort_priority(int p) { flags = static_cast<std::uint16_t>((flags & ~kSortMask) | ((p & 15) << 4)); }
    bool descending() const { return flags & kDescending; }
    int comparison() const { return (flags & kOperatorMask) >> 8; }
    void set_comparison(int op) { flags = static_cast<std::uint16_t>((flags & ~kOperatorMask) | ((op & 15) << 8)); }
    bool operator==(const GridColumn&) const = default;
};

enum class Statistics { CountsOnly, MinMax, MinMaxSum };

struct FieldKindInfo {
    const char* class_name;  // UTF-8; empty: none
    Statistics statistics;
    bool equality_menu;      // "Rovno"/"Nerovno" only
    char open, close;        // how a value is enclosed: '~' the "¬" sign, 0 as it is
    bool sort_plus;          // "+" after the name in a sort key
    bool date_parts;         // marked parts of the value give a part qualifier
};

FieldKindInfo field_kind_info(int kind);

// Width of a column that shows `chars` characters with a cell `c` pixels wide.
inline int pixel_width_for(int chars, int c) { return chars * c + 30; }

// The characters a field is shown with when the layout does not say.
int shown_width(const rel::FieldDescriptor& f);

// The name a column goes by in conditions and sort keys: the field name and,
// for an element of a repeated field, the element in square brackets.
std::string column_name(const rel::RelationStructure& s, const GridColumn& c);

// The column's tip, one item a line (internal page): "Interní jméno: ",
// "Typ údaje: ", "Podmínka : ", "Třídění  : " and "Globalni negace nastavena".
std::vector<std::string> column_tip(const rel::RelationStructure& s, const GridColumn& c, bool negated);

// Every field a visible column in structure order (a repeated field shows its
// first element, headed "NAME[001]"); system fields (names beginning "#") are
// left out. Widths are cut to `max_chars`.
std::vector<GridColumn> default_columns(const rel::RelationStructure& s, int c, int max_chars);

}  // namespace tarvo::grid
