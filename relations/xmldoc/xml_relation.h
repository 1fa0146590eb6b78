#pragma once
// An XML document standing where a relation is read: its structure derived,
// the document loaded into one tree record kept in the station's temporary
// relation "#$#SSS.rda", and that record read back as flat records the
// operations can select, copy and sort. A flat record is one occurrence of a
// group that holds no further groups, carrying its own values and those of
// its ancestors; its fields are the value items of the structure.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "relations/files/relation_context.h"
#include "relations/files/relation_file.h"
#include "relations/structure/relation_structure.h"
#include "relations/xmldoc/tree_file.h"

namespace tarvo::xmldoc {

struct FlatRelation {
    rel::RelationStructure structure;
    std::vector<std::vector<std::uint8_t>> records;
};

// The flat records of the tree records of `tree` (deleted ones left out).
// Field names are the item names; an item whose name an earlier item has
// takes its group's name before it ("group_name"), cut to the name width.
FlatRelation flatten_tree(const TreeRelation& tree, const rel::DefinitionOptions& options);

// The name of the station's temporary relation for a loaded document.
std::string loaded_document_path(const rel::RelationContext& ctx);

// Reads the document at `path` as a relation named `name`: 44 when it
// cannot be opened, the reader's numbers for a document it refuses. The
// temporary relation is removed before this returns, whatever happens.
std::unique_ptr<rel::RelationFile> open_xml_relation(const rel::RelationContext& ctx, const std::string& path,
                                                     const std::string& name);

// Whether the file at `path` is the data file of a tree-structured relation.
bool is_tree_relation_file(const std::string& path);
// A tree-structured relation's data file read as flat records, as a document is.
std::unique_ptr<rel::RelationFile> open_tree_relation_flat(const rel::RelationContext& ctx, const std::string& path,
                                                           const std::string& name);

// Lets every relation specification name an XML document.
void install_xml_relations(rel::RelationContext& ctx);

}  // namespace tarvo::xmldoc
