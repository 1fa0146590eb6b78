/*
 * Keeps byte-range locks on a table's file. Each exact (offset, length) pair has a count, so a
 * region taken again through the same RegionLocks only raises its count. A mutex guards that count
 * map. take calls try_take every 5 ms and throws error 28 when the tries run out, or at once when
 * fcntl fails for a reason other than contention. TableLock takes a region in its constructor and
 * gives it back in its destructor.
 */
#include "relations/foreign/table_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "host/messages/tarvo_error.h"

namespace tarvo::foreign {

namespace {

constexpr int kLockTries = 12000;  // 5 ms apart: a minute before error 28

// F_OFD_SETLK does not wait: on a conflicting lock it fails at once and leaves errno at EAGAIN or
// EACCES, which take tests. The lock belongs to the open file description, not to the process.
bool set_lock(int fd, short type, std::uint64_t offset, std::uint64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

}  // namespace

bool RegionLocks::try_take(int fd, std::uint64_t offset, std::uint64_t length) {
    std::lock_guard<std::mutex> g(mutex_);
    auto key = std::make_pair(offset, length);
    auto it = held_.find(key);
    // A pair already held only gains a count, and a different pair over the same bytes goes to
    // fcntl as a new region.
    if (it != held_.end()) {
        ++it->second;
        return true;
    }
    // A descriptor open for reading only takes a read lock: it still keeps
    // writers of other stations out.
    const int mode = ::fcntl(fd, F_GETFL);
    // When F_GETFL fails and returns -1, a write lock is taken.
    const short type = mode >= 0 && (mode & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
    if (!set_lock(fd, type, offset, length)) return false;
    held_[key] = 1;
    return true;
}

void RegionLocks::take(int fd, std::uint64_t offset, std::uint64_t length, const std::string& path) {
    for (int i = 0; i < kLockTries; ++i) {
        if (try_take(fd, offset, length)) return;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw TarvoError(28, path);
}

bool RegionLocks::give(int fd, std::uint64_t offset, std::uint64_t length) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = held_.find(std::make_pair(offset, length));
    if (it == held_.end()) return false;
    // Only the give that brings the count to 0 unlocks the bytes; earlier gives just count down.
    if (--it->second > 0) return true;
    held_.erase(it);
    set_lock(fd, F_UNLCK, offset, length);
    return true;
}

int RegionLocks::held(std::uint64_t offset, std::uint64_t length) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = held_.find(std::make_pair(offset, length));
    return it == held_.end() ? 0 : it->second;
}

void RegionLocks::forget() {
    std::lock_guard<std::mutex> g(mutex_);
    held_.clear();
}

// When take throws error 28 the object is never built, so no destructor gives back a region that
// was never taken.
TableLock::TableLock(RegionLocks& locks, int fd, const std::string& path, std::uint64_t offset, std::uint64_t length)
    : locks_(locks), fd_(fd), offset_(offset), length_(length) {
    locks_.take(fd_, offset_, length_, path);
}

TableLock::TableLock(TableLock&& other) noexcept
    : locks_(other.locks_), fd_(other.fd_), offset_(other.offset_), length_(other.length_) {
    // The moved-from lock stops holding, so only the new object gives the region back.
    other.held_ = false;
}

TableLock::~TableLock() {
    if (held_) locks_.give(fd_, offset_, length_);
}

}  // namespace tarvo::foreign
