#pragma once
// The data display of a relation and the typing of text files: lines handed
// to the print output.
#include <cstdint>
#include <string>

#include "output/print/print_output.h"
#include "relations/files/relation_context.h"

namespace tarvo::ops {

// "Informace z relace NAME", then one line image per selected record (or
// only "Relace má N řádků" when `counts_only`); an empty relation shows
// " - prázdná relace".
void display_relation(const std::string& spec, const std::string& selection, bool counts_only,
                      rel::RelationContext& ctx, print::PrintOutput& out);

// Types every file matching `pattern` (wildcards `*` and `?` in the file
// name); 44 when none matches.
void type_files(const std::string& pattern, print::PrintOutput& out);

// The fields of a record as one line: each in its width, separated by a blank.
std::string line_image(const rel::RelationStructure& s, const std::uint8_t* rec);

}  // namespace tarvo::ops

namespace tarvo::ops {

// Writes each selected record as one text line of the view's fields, each in
// its display width followed by its separator. The view file's own relation
// is used unless `relation` is given. An output name ending in ".rdv" starts
// with the view name followed by `*` and the relation specification.
// Errors: 44 files that cannot be opened, 122 a view without fields.
std::uint32_t export_through_view(const std::string& view_path, const std::string& view_name,
                                  const std::string& relation, const std::string& selection,
                                  const std::string& output, rel::RelationContext& ctx);

}  // namespace tarvo::ops
