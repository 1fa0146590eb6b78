#include "relations/access/relation_opening.h"

#include "relations/files/relation_reference.h"

namespace tarvo::access {

rel::OpenedRelation open_specification(std::string_view specification, rel::RelationContext& ctx,
                                       rel::OpenIntent intent) {
    // Sub-file names are resolved like any data file by the relation layer,
    // so the operations and sum() accept the same names.
    std::size_t pos = 0;
    return rel::open_relation(rel::parse_relation_reference(specification, pos), ctx, intent);
}

}  // namespace tarvo::access
