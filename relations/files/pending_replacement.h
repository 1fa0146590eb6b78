#pragma once
// A relation data file being built under a temporary name of the station to
// take the place of another (the target of an operation made anew, an
// updated copy). Until commit() the old file stays as it was, whatever
// happens to the run; the temporary file is removed when the replacement is
// dropped without a commit (every error path).
#include <string>

#include "relations/files/relation_context.h"

namespace tarvo::rel {

class PendingReplacement {
public:
    PendingReplacement() = default;
    // `target` and `temporary` are paths of this system, in one directory.
    PendingReplacement(std::string target, std::string temporary);
    PendingReplacement(PendingReplacement&& other) noexcept;
    PendingReplacement& operator=(PendingReplacement&& other) noexcept;
    PendingReplacement(const PendingReplacement&) = delete;
    PendingReplacement& operator=(const PendingReplacement&) = delete;
    ~PendingReplacement();

    bool pending() const { return !temporary_.empty(); }
    const std::string& target() const { return target_; }
    const std::string& temporary() const { return temporary_; }

    // Flushes the temporary file, gives it the mode of the file it replaces
    // and renames it over the target while holding the target's write lock
    // (when the target is a relation), so that writes of other stations in
    // progress end first and the waiting ones go on with the new file. The
    // temporary file must be closed. Throws 48 when it cannot be done; the
    // old file then stays.
    void commit(const RelationContext& ctx);
    // The same when the caller already holds the target's write lock.
    void commit_locked();

private:
    void drop() noexcept;
    std::string target_, temporary_;
};

}  // namespace tarvo::rel
