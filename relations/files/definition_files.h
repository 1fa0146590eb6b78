#pragma once
// Writing definition files: an .rdf as text (or as a structure image for
// structures stored whole), and the compilation of a definition source
// (.rsd) into an .rdf and an empty .rda for each relation it defines.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "relations/files/relation_context.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::rel {

// Replaces the file through a temporary file; error 48 when it cannot be written.
void save_definition(const std::string& name, const RelationStructure& s, const RelationContext& ctx);

struct CompiledRelation {
    std::string name;
    std::uint32_t record_words = 0;
};

// Asked for each data file that exists before anything is written; what it
// returns is held until the new files are in place (the caller's exclusive
// open, which refuses a file in use). Empty: nothing is asked.
using ReplaceClaim = std::function<std::shared_ptr<void>(const std::string& data_path)>;

// Writes NAME.rdf and an empty NAME.rda beside the source for each relation.
std::vector<CompiledRelation> compile_source_file(const std::string& rsd_name, const RelationContext& ctx,
                                                  const ReplaceClaim& claim = {});

}  // namespace tarvo::rel
