#pragma once
// The record writer's steps that every writer of a session shares: the lock
// between stations, the journal of journaled relations and the upkeep of the
// indexes kept in a relation's container. Whoever writes records through a
// context equipped here (relation variables and operations alike) keeps the
// indexes, the journal, the system fields and the check words in step.
//
// Equip a context once it is configured: the steps keep a copy of it for
// opening journals and indexes. The context (and every file opened with it)
// must not outlive the WritePath.
#include <functional>
#include <memory>
#include <string_view>

#include "relations/files/relation_context.h"
#include "relations/indexes/index_maintainer.h"
#include "relations/sharing/sharing_settings.h"
#include "relations/sharing/station_hooks.h"

namespace tarvo::rel {

class WritePath {
public:
    // Installs the steps as ctx.hooks. `notify` shows "Index je poskozen!!"
    // for an index that cannot be kept (empty: not shown).
    explicit WritePath(RelationContext& ctx, SharingSettings settings = {},
                       std::function<void(std::string_view)> notify = {});
    WritePath(const WritePath&) = delete;
    WritePath& operator=(const WritePath&) = delete;

    SharingSettings& sharing() { return station_->settings(); }
    const SharingSettings& sharing() const { return station_->settings(); }
    // Shows "Index je poskozen!!" for an index that cannot be kept (empty: not shown).
    void set_index_notice(std::function<void(std::string_view)> notice) { indexes_->set_notify(std::move(notice)); }
    // Forgets the open indexes (after indexes were rebuilt or entries added outside the writer).
    void forget_indexes() { indexes_->reset(); }

private:
    std::unique_ptr<IndexMaintainer> indexes_;
    std::unique_ptr<StationHooks> station_;
};

}  // namespace tarvo::rel
