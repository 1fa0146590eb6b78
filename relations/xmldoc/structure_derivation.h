#pragma once
// Deriving a tree structure from a document: one item per distinct path of
// element and attribute names, a field inferred from the values met there.
#include <string_view>

#include "relations/xmldoc/document_lexer.h"
#include "relations/xmldoc/tree_structure.h"

namespace tarvo::xmldoc {

inline constexpr int kErrorLongPath = 436;
inline constexpr std::size_t kPathLimit = 400;

struct DeriveOptions {
    bool all_text = false;          // every value a text
    bool first_occurrence = false;  // items in order of first occurrence (`po`)
    int name_length = 12;           // the configured name length
    LexLimits limits;
};

// Throws 436 for a path longer than 400 characters (nothing is derived).
TreeStructure derive_structure(std::string_view document, const DeriveOptions& options);

}  // namespace tarvo::xmldoc
