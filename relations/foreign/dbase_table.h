#pragma once
// A dBase or FoxPro table opened as a relation: records read and written in
// the text layout of its structure, memos in its memo file, the record
// count, date bytes and end mark kept in the file's own header. Every write
// holds the table's lock (a byte lock on the .dbf that every station of this
// system takes), so the count and the memo file's next free block are read
// and advanced by one station at a time.
#include <memory>
#include <string>

#include "relations/files/relation_context.h"
#include "relations/files/relation_file.h"
#include "relations/foreign/dbase_header.h"

namespace tarvo::foreign {

// Opens an existing table (44 when it is missing, 43 for a header that
// cannot be read, 111 for a memo file that cannot be opened).
std::unique_ptr<rel::RelationFile> open_dbase(const std::string& path, bool writable, const rel::RelationContext& ctx);
// Makes an empty table (and its memo file) at `path` with the fields of
// `own` laid out as a dBase record, replacing what was there through a
// temporary file and a rename, and opens it for writing.
std::unique_ptr<rel::RelationFile> create_dbase(const std::string& path, const rel::RelationStructure& own,
                                                const rel::RelationContext& ctx);

// The header of the table at `path` (43, 44).
DbaseHeader read_dbase_header(const std::string& path);

}  // namespace tarvo::foreign
