#pragma once
// The index command: defining and filling an index (its own file, or
// sub-file nn of a container "base.x__"), and rebuilding every index of a
// container. Entries are sorted once (never inserted one by one), written
// into a new file beside the old one and renamed over it only when
// complete: a failure leaves the previous index as it was.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "relations/files/relation_context.h"
#include "relations/structure/relation_structure.h"

namespace tarvo {
class TarvoError;
}

namespace tarvo::rel {

class RelationFile;

// Memory the sort of a new index's entries may take; beyond it, sorted runs
// go to temporary files and are merged.
constexpr std::size_t kIndexWorkBytes = std::size_t{64} << 20;

struct IndexDefinition {
    // The index names of one definition: all sub-files of containers
    // ("a.x01") or all files of their own; mixing the two is error 311.
    std::vector<std::string> names;
    // The relation to index (a relation specification).
    std::string relation;
    // The key list ("Pro klíče?").
    std::string keys;
    // Asked again while the key list is wrong (given the error); empty:
    // the error ends the command.
    std::function<std::string(const TarvoError&)> ask_keys_again;
    // Selection of the records an index of its own takes ("Co?"); empty
    // takes all. Containers take every record.
    std::function<bool(const RelationStructure&, const std::uint8_t*)> select;
    // The relation notes the index in its index table, for later opens;
    // false for a work index, which leaves the relation as it was.
    bool noted = true;
    std::size_t work_bytes = kIndexWorkBytes;
};

struct IndexBuildResult {
    std::uint32_t entries = 0;   // entries of each index written
    std::uint32_t records = 0;   // records of the relation read
};

// Defines and fills the indexes. Errors: 311 (mixed kinds), 183 (null or
// headerless relation), the key list errors, and the file errors of the
// relation layer.
IndexBuildResult define_index(const IndexDefinition& def, RelationContext& ctx);

// Rewrites every index of container `name` ("a.x__") as one sorted array:
// chains followed, deleted entries dropped, links reset, the last entry
// marked. Returns the number of indexes rebuilt.
int rebuild_container(const std::string& name, const RelationContext& ctx);

// Fills every index of the container of relation `base` ("a.rda" ->
// "a.x__") anew from the relation's records, for a relation replaced whole
// (its record numbers no longer those the entries give). Returns the number
// of indexes filled; 0 when the relation has no container.
int refill_container(const std::string& base, const RelationContext& ctx);
// The same from the records of `records` (relation `base`, a path of this
// system, or the file about to take its name), whose write lock the caller holds. Clears the note of a
// refill due (indexed_replacement.h) once the container is written.
int refill_container_from(const std::string& base, RelationFile& records, const RelationContext& ctx);

// Command 30: a container name rebuilds, anything else defines.
struct IndexCommand {
    std::string index;     // step 73
    std::string relation;  // the relation specification
    std::string keys;      // step 75
    std::function<std::string(const TarvoError&)> ask_keys_again;
    std::function<bool(const RelationStructure&, const std::uint8_t*)> select;  // step 76
    bool noted = true;     // as IndexDefinition::noted
    std::size_t work_bytes = kIndexWorkBytes;  // the command's work area
};
IndexBuildResult run_index_command(const IndexCommand& cmd, RelationContext& ctx);

}  // namespace tarvo::rel
