#pragma once
// Tree records: a document (or each occurrence of one group of it) loaded as
// a sequence of nodes laid out by a tree structure, and read back.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "relations/xmldoc/document_lexer.h"
#include "relations/xmldoc/tree_structure.h"

namespace tarvo::xmldoc {

inline constexpr int kRecordHead = 20;
inline constexpr int kNodeHead = 20;
inline constexpr std::uint8_t kNodeAttribute = 0x20;
inline constexpr std::uint8_t kNodeGroupText = 0x10;
inline constexpr int kErrorMemory = 32;
inline constexpr int kErrorDocument = 57;

struct LoadOptions {
    bool exact_names = true;       // names compared as written
    LexLimits limits;
    std::uint64_t record_limit = 0;  // bytes of all records together; 0: no limit
    int group = -1;                // an item: one record per occurrence of it
    // Paths (names from the document element) the records keep, with their
    // ancestors and everything below them; empty: everything.
    std::vector<std::vector<std::string>> only;
};

struct LoadedDocument {
    TreeStructure structure;        // the structure of the records
    std::vector<std::string> records;
    std::uint64_t skipped = 0;      // elements and attributes the structure lacks
};

LoadedDocument load_document(std::string_view document, const TreeStructure& structure, const LoadOptions& options);
// The same document written straight to a tree relation's data file at
// `path` (whole or not at all; `error` naming the file when it cannot be
// written), its records never held whole: the number of records.
std::size_t load_document_into(const std::string& path, std::string_view document, const TreeStructure& structure,
                               const LoadOptions& options, int error);

// One node of a record as read back.
struct TreeNode {
    std::uint32_t item = 0;      // the item's number
    std::int16_t level = 0;
    std::uint8_t flags = 0;
    std::string_view value;
    int parent = -1;             // index in the node list
    int end = 0;                 // index after the last descendant
};

// The nodes of a record in document order; 339 when the record is damaged or
// does not fit the structure.
std::vector<TreeNode> record_nodes(std::string_view record, const TreeStructure& structure);
// A record from nodes in document order (their values and the structure's
// levels); the inverse of record_nodes.
std::string record_of(const std::vector<TreeNode>& nodes);

}  // namespace tarvo::xmldoc
