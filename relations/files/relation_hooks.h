#pragma once
// Where sharing, journals and indexes join the record writer. A write runs
// in this order: lock, re-read header, record, memo, index, journal,
// header, unlock; every step after the lock unlocks again when it fails.
#include <cstdint>

namespace tarvo::rel {

class RelationFile;

class RelationHooks {
public:
    virtual ~RelationHooks() = default;
    // Take and release the write lock of the file (the header byte between
    // stations). The default lock of RelationFile is used when these return false.
    virtual bool lock(RelationFile&) { return false; }
    virtual void unlock(RelationFile&) {}
    // Whether writes of the file have indexes to keep: asked once for a
    // block of records, so that a relation without any costs nothing per record.
    virtual bool keeps_indexes(RelationFile&) { return true; }
    // After the record (and its memos) reached the file: maintain indexes.
    // `old_record` is null for an append.
    virtual void index(RelationFile&, std::uint32_t number, const std::uint8_t* old_record, const std::uint8_t* new_record) {}
    // Journal of a rewrite of a journaled relation: the previous version.
    virtual void journal(RelationFile&, std::uint32_t number, const std::uint8_t* old_record, const std::uint8_t* new_record) {}
};

}  // namespace tarvo::rel
