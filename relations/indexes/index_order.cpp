/*
 * IndexOrderReader walks an index's entries with a cursor taken at construction and reads each
 * entry's base record into one buffer, which the next call overwrites. refuse_index_sort turns
 * away index relations with error 182.
 */
#include "relations/indexes/index_order.h"

#include "host/messages/tarvo_error.h"
#include "relations/files/file_io.h"

namespace tarvo::rel {

IndexOrderReader::IndexOrderReader(const std::string& index_name, const RelationContext& ctx)
    : index_(IndexFile::open(index_name, ctx)), base_(RelationFile::open(with_extension(index_name, "rda"), ctx)) {
    cursor_ = index_->begin();
    rec_.resize(base_->record_length());
}

const std::uint8_t* IndexOrderReader::next(std::uint32_t* number) {
    // A cursor result of 0 ends the walk.
    while (std::uint32_t n = cursor_.next()) {
        if (base_->read(n, rec_.data()) == kPastEnd) continue;  // an entry beyond the base's end
        if (number) *number = n;
        return rec_.data();
    }
    return nullptr;
}

void refuse_index_sort(const RelationFile& relation) {
    if (relation.structure().flags & kFlagIndex) throw TarvoError(182, relation.name());
}

}  // namespace tarvo::rel
