#pragma once
// The locks of a foreign table as every station of this system and the
// programs of the time see them: byte-range locks on the table's own file.
// The table's lock is one byte far past any record; a record of a file of
// foreign records is locked as its own bytes. A region taken again through
// the same handle is counted, not locked twice, so a write inside a
// procedure's `_lock` neither waits for itself nor lets the lock go.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace tarvo::foreign {

// The table's lock byte: past any record a 32-bit offset can reach.
constexpr std::uint64_t kTableLockByte = 0x7FFFFFFE;

class RegionLocks {
public:
    // One try at [offset, offset + length) of `fd`; false when another
    // station or program holds it.
    bool try_take(int fd, std::uint64_t offset, std::uint64_t length);
    // Tries for about a minute, then error 28 naming `path`.
    void take(int fd, std::uint64_t offset, std::uint64_t length, const std::string& path);
    // Counts down; the region is released when nobody holds it any more.
    // False when it was not held.
    bool give(int fd, std::uint64_t offset, std::uint64_t length);
    // How often the region is held through this handle (0: not).
    int held(std::uint64_t offset, std::uint64_t length);
    // Forgets every region (the descriptor is being closed, which releases them).
    void forget();

private:
    std::mutex mutex_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, int> held_;
};

// Holds a region for the length of one write.
class TableLock {
public:
    TableLock(RegionLocks& locks, int fd, const std::string& path, std::uint64_t offset = kTableLockByte,
              std::uint64_t length = 1);
    ~TableLock();
    TableLock(TableLock&& other) noexcept;
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    RegionLocks& locks_;
    bool held_ = true;
    int fd_;
    std::uint64_t offset_, length_;
};

}  // namespace tarvo::foreign
