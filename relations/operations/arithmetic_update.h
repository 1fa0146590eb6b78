#pragma once
// `ari`: an arithmetic block applied to every record of a relation, all or
// nothing: the records are updated in a copy of the relation that is renamed
// over it when every record is done, the relation's write lock held from the
// copy to the rename (handles of other stations follow the new file). The
// pass reads and rewrites the records in blocks: one header read and one
// header write per block instead of per record.
#include <cstdint>
#include <string>
#include <vector>

#include "relations/files/relation_context.h"
#include "relations/operations/command_runner.h"
#include "relations/operations/virtual_relation.h"

namespace tarvo::ops {

// Returns the number of records updated. A failure part-way leaves the
// relation as it was and adds the number of the last record done before it
// to its text (" (poslední zpracovaná věta N)"). With `joined` relations the
// block sees the virtual record and the relation's own part is written back.
std::uint32_t update_every_record(const std::string& spec, const std::string& block_text, rel::RelationContext& ctx,
                                  const std::vector<JoinedPart>& joined = {});

// The command: steps 69 (a trailing `?` only checks the block; a trailing
// `>` joins relations, steps 16-18) and 70.
void run_arithmetic_update(AnswerSource& answers, CommandEnvironment& env);

}  // namespace tarvo::ops
