/*
 * Implements the record writer's hooks for sharing. lock first takes the file entry's write mutex
 * and then locks record 0, and unlock releases them in the reverse order. journal writes old and
 * new records through write_journal with its own copy of the context, and index work goes to the
 * optional index layer.
 */
#include "relations/sharing/station_hooks.h"

#include "relations/files/relation_file.h"
#include "relations/sharing/journal.h"
#include "relations/sharing/lock_table.h"

namespace tarvo::rel {

StationHooks::StationHooks(SharingSettings settings, const RelationContext& ctx, RelationHooks* indexes)
    : settings_(std::move(settings)), ctx_(ctx), indexes_(indexes) {
    // Files that write_journal opens with this copy are written without these hooks.
    ctx_.hooks = nullptr;
}

bool StationHooks::lock(RelationFile& file) {
    OpenFileEntry* e = file.entry();
    // No entry means no lock is taken; false tells the caller so.
    if (!e) return false;
    e->write_mutex.lock();
    try {
        lock_record_in_place(file, 0, settings_);
    } catch (...) {
        e->write_mutex.unlock();
        throw;
    }
    return true;
}

void StationHooks::unlock(RelationFile& file) {
    OpenFileEntry* e = file.entry();
    if (!e) return;
    // Runs on every way out of a write, exceptions included: never throws.
    try {
        unlock_record(file, 0, settings_);
    } catch (...) {
    }
    // The mutex is always released, even if unlock_record threw.
    e->write_mutex.unlock();
}

// Without an index layer, no file keeps indexes.
bool StationHooks::keeps_indexes(RelationFile& file) { return indexes_ && indexes_->keeps_indexes(file); }

void StationHooks::index(RelationFile& file, std::uint32_t number, const std::uint8_t* old_record,
                         const std::uint8_t* new_record) {
    if (indexes_) indexes_->index(file, number, old_record, new_record);
}

void StationHooks::journal(RelationFile& file, std::uint32_t, const std::uint8_t* old_record,
                           const std::uint8_t* new_record) {
    write_journal(file, old_record, new_record, ctx_);
}

}  // namespace tarvo::rel
