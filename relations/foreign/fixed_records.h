#pragma once
// A file of fixed-length foreign records: no header, each record the raw
// bytes of the structure's record length, no check word, no system fields
// and no deletion mark. A record is exactly the record length in the file;
// how it ends:
//   LineEnd::Spare, LineEnd::Crlf (flag '"')  the bytes after the last field
//                   hold the line end ("\n" for one byte, "\r\n" for two or
//                   more), written anew with every record;
//   LineEnd::None   (flag '<') nothing: the spare bytes are blanks.
#include <memory>
#include <string>

#include "relations/files/relation_context.h"
#include "relations/files/relation_file.h"

namespace tarvo::foreign {

enum class LineEnd { Spare, Crlf, None };

LineEnd line_end_of(const std::string& reference_flags);

// Opens (44 when missing) or, with `create`, makes an empty file at `path`.
std::unique_ptr<rel::RelationFile> open_fixed_records(const std::string& path, const rel::RelationStructure& s, LineEnd end,
                                                      bool writable, bool create, const rel::RelationContext& ctx);

}  // namespace tarvo::foreign
