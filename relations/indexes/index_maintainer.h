#pragma once
// The write hook that keeps the indexes of a container "base.x__" current:
// the record writer calls it for every append and rewrite of base.rda while
// it holds the record's lock. Install it as RelationContext::hooks (or as
// the index step of the sharing hooks).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "relations/files/relation_context.h"
#include "relations/files/relation_hooks.h"

namespace tarvo::rel {

class IndexFile;

class IndexMaintainer : public RelationHooks {
public:
    // `notify` shows "Index je poskozen!!" for an index without a key
    // description (the other indexes are still updated); empty: not shown.
    explicit IndexMaintainer(const RelationContext& ctx, std::function<void(std::string_view)> notify = {});
    ~IndexMaintainer() override;

    // Whether `base` has a container whose indexes its writes keep.
    bool keeps_indexes(RelationFile& base) override;
    // Deletes the old record's entry and inserts the new one where the key
    // changed; appends insert only. An insertion that fails is error 255
    // against the base relation.
    void index(RelationFile& base, std::uint32_t number, const std::uint8_t* old_record,
               const std::uint8_t* new_record) override;

    // Forgets the open indexes (after a rebuild in this process).
    void reset();
    // Where "Index je poskozen!!" is shown from now on.
    void set_notify(std::function<void(std::string_view)> notify) { notify_ = std::move(notify); }

private:
    struct Set {
        std::uint64_t device = 0, inode = 0;
        std::vector<std::unique_ptr<IndexFile>> indexes;
        int missing = 0;  // sub-files the relation records that the container lacks
    };
    // `writing`: called under the base's write lock, where a refill that is
    // due is done first.
    Set* indexes_of(RelationFile& base, bool writing);

    RelationContext ctx_;
    std::function<void(std::string_view)> notify_;
    std::mutex mutex_;
    std::map<std::string, Set> sets_;  // by container path
    bool refilled_ = false;            // the write in progress found a refill due and did it
};

}  // namespace tarvo::rel
