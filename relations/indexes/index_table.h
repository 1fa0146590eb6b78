#pragma once
// The index table of a base relation: the 40 bytes after its stored
// structure record which indexes were defined on it, so that a later open
// finds them (and a container index that has gone missing is reported
// rather than silently left behind).
//
// Layout: "XT", a 13-byte set of the sub-file numbers 1-99 of the
// container beside the relation ("a.x__" for "a.rda"), then up to 25 bytes
// of names of indexes of their own in the relation's directory, each ended
// by a zero byte. A name that no longer fits is not recorded (the index
// still works when named). Files created before the table read as empty.
#include <cstdint>
#include <string>
#include <vector>

#include "relations/files/relation_context.h"
#include "relations/files/relation_file.h"

namespace tarvo::rel {

struct RecordedIndexes {
    bool present = false;               // the table is there (its mark)
    std::vector<int> subfiles;          // container sub-file numbers, ascending
    std::vector<std::string> own;       // names of indexes of their own (no directory)
};

// The table of an open base relation; empty for files without one and for
// relations that have no reserved area (index relations, foreign files).
RecordedIndexes read_recorded_indexes(const RelationFile& base, const RelationContext& ctx);

// Records index `index_path` in the table of `base` (under the base's write
// lock). Returns false when the relation has no room for it (no reserved
// area, another container's sub-file, a name too long for what is left).
bool record_index(RelationFile& base, const std::string& index_path, const RelationContext& ctx);

}  // namespace tarvo::rel
