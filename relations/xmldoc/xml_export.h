#pragma once
// Writing the records of a tree-structured relation as an XML document in
// UTF-8: one element per node, attributes inside their element's start tag,
// values escaped, names made valid XML names.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "relations/xmldoc/tree_file.h"

namespace tarvo::xmldoc {

struct ExportOptions {
    bool compact = false;         // `ca`: no indentation; values of zeros and points count as empty
    int empty_numbers = -1;       // `nu` value (-1 not given): an empty number is written as 0
    std::string root, record;     // `id`: a root element and an element around every record
    bool declaration = true;
    std::string head, tail;       // UTF-8 written before the first record and after the last (`zk`)
    bool omit_empty = false;      // `of`: elements and attributes of no value are left out
    // `kb`: the value of a node of item `item` (its number), internal text,
    // computed in place of the stored one; nullopt keeps the stored value.
    std::function<std::optional<std::string>(std::uint32_t item)> computed;
};

std::string export_xml(const TreeRelation& relation, const ExportOptions& options);

// Internal text as UTF-8 with the five markup characters escaped; the euro
// sign is written as itself (it is no XML entity).
std::string escaped_utf8(std::string_view internal);
// A name made a valid XML name: characters that cannot stand in one become
// "_", and one that cannot start it gets "_" in front.
std::string xml_name(std::string_view internal);

}  // namespace tarvo::xmldoc
