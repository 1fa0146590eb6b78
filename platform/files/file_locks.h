#pragma once
// Locks between stations: open-file-description locks (F_OFD_SETLK), which
// hold between processes and also between threads that opened the file
// separately, and are released when the last descriptor of that open is
// closed.
//
// An exclusive or shared open is a write or read lock on one byte far beyond
// any data (the share byte), so record locks on real offsets never collide
// with it. Record locks are byte ranges of the data; nothing waits: a lock
// held by another open is reported as busy at once.
#include <cstdint>
#include <string>

namespace tarvo::files {

enum class LockResult { locked, busy, error };

// Offset of the share byte.
inline constexpr std::uint64_t kShareLockOffset = std::uint64_t{1} << 62;

// Takes the share lock of an open file: exclusive (write) or shared (read).
LockResult lock_share(int fd, bool exclusive);
void unlock_share(int fd);

// Record lock over [start, start + length); length 0 means to the end of
// any file size. Exclusive is a write lock, else a read lock.
LockResult lock_range(int fd, std::uint64_t start, std::uint64_t length, bool exclusive);
void unlock_range(int fd, std::uint64_t start, std::uint64_t length);
// True when another open holds a lock that would conflict with `exclusive`.
bool range_is_locked(int fd, std::uint64_t start, std::uint64_t length, bool exclusive);

// A file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Opens `path` with `flags` (O_CLOEXEC is added) and takes the share lock.
// On `busy` or `error` nothing stays open; errno tells the error.
struct LockedOpen {
    UniqueFd fd;
    LockResult result = LockResult::error;
};
LockedOpen open_locked(const std::string& path, int flags, bool exclusive, unsigned mode = 0644);

}  // namespace tarvo::files
