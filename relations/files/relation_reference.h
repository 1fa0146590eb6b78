#pragma once
// The relation reference a user types to name a relation:
//   DEFINITION[(n)][flags][[ALIAS]] [DATAFILE]
// or an inline definition "(...)" in place of the name, and its resolution
// through the working directory and the search path.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "relations/files/relation_context.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::rel {

struct RelationRef {
    std::string definition;   // name as written (empty for an inline definition)
    std::string inline_text;  // text inside the parentheses of an inline definition
    int number = -1;          // (n) recorded as n - 1; -1 when absent
    std::string flags;        // flag characters in the order written
    std::string alias;        // [ALIAS], empty when absent
    std::string data_file;    // after a blank, without quotes; ".rda" added when it has no extension
    bool foreign_form = false;// '{' hands over to the foreign-table forms

    bool has_flag(char c) const { return flags.find(c) != std::string::npos; }
    bool joined() const { return has_flag('>'); }  // another relation follows
    // Records of a foreign file: '"' ending in CR LF, '<' without a line end.
    bool foreign_records() const { return has_flag('"') || has_flag('<'); }
};

// Reads a reference from `text` at `pos` (advanced past it); 150 for a
// bad alias, 181 for an unreadable inline definition.
RelationRef parse_relation_reference(std::string_view text, std::size_t& pos);

enum class RelationSource {
    DataFile,     // structure stored in a data file with header
    Definition,   // text or binary .rdf
    Library,      // a definition inside an .xdf library
    Inline,
    Null,
    Dbase,        // .dbf: handed to the foreign-table layer with `path`
    Xml,          // .xml: handed to the XML reader with `path`
};

struct ResolvedRelation {
    RelationRef ref;
    RelationSource source = RelationSource::Definition;
    RelationStructure structure;
    std::string definition_path;  // the file the structure came from
    std::string data_path;        // the data file to open or create
};

// Resolves a reference: a data file with header (when accepted; a sub-file
// of a container named "a.xNN" is one too, its own definition and, unless the
// reference names another, its data file), the name with .rdf, with .dbf,
// then every .xdf library of the search path. Errors 44 and 388, and those of
// opening a sub-file (345, 253, 254). `base` serves NAME items of an inline
// definition.
ResolvedRelation resolve_relation(const RelationRef& ref, RelationContext& ctx, bool accept_data_file = true,
                                  const RelationStructure* base = nullptr);

// Finds a file by name: as given when absolute or present, else in each
// directory of the search path. Empty when not found.
std::string find_on_search_path(const RelationContext& ctx, const std::string& name);

// A name "a.xNN" that is no file itself but names sub-file NN of the
// container "a.x__" found on the search path: the sub-file's path beside that
// container (opening tells whether the container holds it). Empty for any
// other name.
std::string find_subfile(const RelationContext& ctx, const std::string& name);

// Converts a loaded structure to the run: names and texts into the current
// code page, computed fields compiled again. A stored compiled form that the
// new one does not fit stops the load ("Chyba kompatibility pro
// vypoc.polozku", a message without a number); `stored_room` says the compiled forms came
// with the structure.
void prepare_structure(RelationStructure& s, const RelationContext& ctx, bool stored_room);

// Reads a definition file (.rdf): a structure image, a text definition, or
// (first four bytes 0xFF) a data file whose stored structure is taken.
RelationStructure load_definition_file(const std::string& path, const RelationContext& ctx);

}  // namespace tarvo::rel
