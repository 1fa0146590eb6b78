#pragma once
// The journal of a journaled relation (structure flag 0x0080): the data
// file of the same name with "zur" for the last three characters of the
// extension, receiving the previous version of every rewritten record
// (and the new one too when the rewrite deletes a live record).
#include <cstdint>
#include <string>

#include "relations/files/relation_context.h"

namespace tarvo::rel {

class RelationFile;

// "data.rda" -> "data.zur".
std::string journal_name(const std::string& data_name);

// Appends the old version of record `number` (and the new one when it
// deletes the record) to the journal, creating it with the relation's
// structure when missing. The versions land byte for byte: the journal
// stamps no system fields of its own. Failures throw (the rewrite stops).
void write_journal(RelationFile& relation, const std::uint8_t* old_record, const std::uint8_t* new_record,
                   const RelationContext& ctx);

}  // namespace tarvo::rel
