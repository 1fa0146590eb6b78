#pragma once
// Structure files of virtual relations (.vir) and of forms (.rvf). Both are
// text in the internal page:
//   line 1      the primary relation reference; a `>` at its end means a
//               relation is joined, and then three lines follow: the joined
//               relation's reference (again with `>` when one more follows),
//               the key list in it, the matching fields of the record built
//               so far;
//   the rest    the fields wanted, in order, separated by blanks, ended by
//               the word `en`: NAME or RELATION.NAME (a field of a joined
//               relation), optionally followed by one separator character
//               and by a switch list of its own in braces, "{hl,kj:5.}".
// A file that ends after the relations (no field list) shows every field.
#include <string>
#include <string_view>
#include <vector>

#include "relations/structure/relation_structure.h"

namespace tarvo::rel {

struct JoinedRelation {
    std::string reference;     // "Podrelace? "
    std::string keys;          // "Spojit dle? "
    std::string virtual_keys;  // "Druhá sada? "
};

struct StructureFileField {
    std::string relation;  // the qualifier before '.', empty for a plain name
    std::string name;
    char separator = ' ';
    std::string switches;  // the field's switch list without braces, empty when none
};

struct StructureFile {
    std::string reference;  // the primary relation, without the trailing '>'
    std::vector<JoinedRelation> joins;
    std::vector<StructureFileField> fields;
};

enum class StructureFileKind { Virtual, Form };

// Error 0 with the file kind and line for a joined relation whose lines are
// missing; error 78 naming a field switch code that forms do not know.
StructureFile parse_structure_file(std::string_view text, StructureFileKind kind);
// The text form, read back by parse_structure_file to the same value.
std::string format_structure_file(const StructureFile& file);

// The codes of a form field's switch list, in slot order.
inline constexpr std::string_view kFormFieldSwitches = "hlqaptnpkjhknubpcofglfalcradjzxbpozfwmpbkkhvcsgoca";

// The structure with the listed fields first, in the listed order (a
// qualified name is looked up by its field name), and the number of fields
// set to the number listed; with no fields listed, the structure as it is.
// A name the structure does not have: error 69 with " v VIR" or " v RVF".
RelationStructure apply_structure_file(const RelationStructure& s, const StructureFile& file, StructureFileKind kind);

}  // namespace tarvo::rel
