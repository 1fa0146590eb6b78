/*
 * Wraps the open-file-description record locks of fcntl in calls that never wait and that report
 * locked, busy or error. set_lock serves both the share byte and data ranges, and range_is_locked
 * asks the kernel for a conflicting lock. open_locked opens a file and takes its share lock, and
 * closes the file again when the lock is not granted. UniqueFd owns the descriptor, so every early
 * return closes it.
 */
#include "platform/files/file_locks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarvo::files {

namespace {

struct flock make_lock(short type, std::uint64_t start, std::uint64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    // A length of 0 makes the lock run to the end of the file, however far the file grows.
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;  // must be 0 for open-file-description locks
    return fl;
}

LockResult set_lock(int fd, short type, std::uint64_t start, std::uint64_t length) {
    struct flock fl = make_lock(type, start, length);
    for (;;) {
        // F_OFD_SETLK never waits; a conflict fails at once with EAGAIN or EACCES, and both are
        // reported as busy.
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return LockResult::locked;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return LockResult::busy;
        return LockResult::error;
    }
}

}  // namespace

LockResult lock_share(int fd, bool exclusive) {
    return set_lock(fd, exclusive ? F_WRLCK : F_RDLCK, kShareLockOffset, 1);
}

// A failure to unlock is ignored.
void unlock_share(int fd) { set_lock(fd, F_UNLCK, kShareLockOffset, 1); }

LockResult lock_range(int fd, std::uint64_t start, std::uint64_t length, bool exclusive) {
    return set_lock(fd, exclusive ? F_WRLCK : F_RDLCK, start, length);
}

void unlock_range(int fd, std::uint64_t start, std::uint64_t length) { set_lock(fd, F_UNLCK, start, length); }

bool range_is_locked(int fd, std::uint64_t start, std::uint64_t length, bool exclusive) {
    struct flock fl = make_lock(exclusive ? F_WRLCK : F_RDLCK, start, length);
    // The kernel rewrites fl with a conflicting lock or sets its type to F_UNLCK. A failed call
    // counts as unlocked.
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    // Without the check, a self-move would close the very descriptor being kept.
    if (this != &o) reset(o.release());
    return *this;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

LockedOpen open_locked(const std::string& path, int flags, bool exclusive, unsigned mode) {
    LockedOpen out;
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    // A failed open returns error, with errno left as open set it.
    if (fd < 0) return out;
    UniqueFd owned(fd);
    out.result = lock_share(fd, exclusive);
    if (out.result == LockResult::locked) {
        out.fd = std::move(owned);
    } else if (out.result == LockResult::busy) {
        owned.reset();
        errno = EBUSY;
    } else {
        // close may change errno, so the lock's error is saved and put back for the caller.
        int saved = errno;
        owned.reset();
        errno = saved;
    }
    return out;
}

}  // namespace tarvo::files
