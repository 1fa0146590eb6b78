#pragma once
// The sharing step of the record writer: the lock around every write (this
// process's writers of the file in turn, then the header byte between
// stations when locks apply), the journal of journaled relations, and the
// index maintenance passed on to the index layer. Install as
// RelationContext::hooks; it must outlive the files opened with it.
#include <cstdint>

#include "relations/files/relation_context.h"
#include "relations/files/relation_hooks.h"
#include "relations/sharing/sharing_settings.h"

namespace tarvo::rel {

class StationHooks : public RelationHooks {
public:
    // `ctx` opens the journals; `indexes` (may be null) maintains indexes.
    StationHooks(SharingSettings settings, const RelationContext& ctx, RelationHooks* indexes = nullptr);

    bool lock(RelationFile& file) override;
    void unlock(RelationFile& file) override;
    bool keeps_indexes(RelationFile& file) override;
    void index(RelationFile& file, std::uint32_t number, const std::uint8_t* old_record,
               const std::uint8_t* new_record) override;
    void journal(RelationFile& file, std::uint32_t number, const std::uint8_t* old_record,
                 const std::uint8_t* new_record) override;

    const SharingSettings& settings() const { return settings_; }
    SharingSettings& settings() { return settings_; }

private:
    SharingSettings settings_;
    RelationContext ctx_;
    RelationHooks* indexes_;
};

}  // namespace tarvo::rel
