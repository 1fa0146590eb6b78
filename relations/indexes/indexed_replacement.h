#pragma once
// A relation replaced whole (sorted, made anew, updated through a copy)
// whose container "base.x__" holds indexes: the data file and the container
// are two files, and the entries give record numbers of the file they were
// filled from. The new file is locked before it takes the relation's name
// and stays locked until the container is filled from its records, so no
// station writes or reads the indexes against the other numbering. A kill
// between the two is covered by a note beside the container ("base.x__.refill"),
// written before the rename and removed once the container is filled: whoever
// next locks the relation, or opens one of its indexes, fills the container
// first.
#include <functional>
#include <string>

#include "relations/files/relation_context.h"

namespace tarvo::rel {

class RelationFile;

// The note's name for relation `base` (a path of this system).
std::string refill_note_name(const std::string& base);
// Whether a refill of the container of `base` is due.
bool refill_due(const std::string& base);
// Removes the note (the container was filled).
void clear_refill_note(const std::string& base);

// Puts the finished relation file `temporary` in the place of `target` by
// calling `rename` (which renames it and throws when it cannot), and fills
// the target's container from the new records. The caller may hold the old
// file's write lock; the new one's is held from before the rename until the
// indexes are filled. Without a container it only renames.
void replace_indexed_relation(const std::string& target, const std::string& temporary, const RelationContext& ctx,
                              const std::function<void()>& rename);

// Fills the container of relation `base` (a path of this system) when a note says a refill is due,
// under the relation's write lock; returns whether it did.
bool refill_if_due(const std::string& base, const RelationContext& ctx);

}  // namespace tarvo::rel
