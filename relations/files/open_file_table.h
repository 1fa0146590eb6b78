#pragma once
// The process-wide table of open relation files: one entry per file,
// keyed by device and inode (two names of one file share the entry), all
// runtime threads behind one mutex. An entry lives while any handle uses it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace tarvo::rel {

struct OpenFileEntry {
    int fd = -1;
    bool writable = false;
    std::uint64_t device = 0, inode = 0;
    std::string path;            // the name it was first opened by

    // Serialises this process's writers of the file; the header-byte lock
    // does the same between processes.
    std::recursive_mutex write_mutex;
    int os_lock_depth = 0;

    // Records that failed their check word: never written back.
    std::mutex bad_mutex;
    std::set<std::uint64_t> bad_records;  // (base << 32) | record number
    // How many there are, read without the lock: a pass over a file with
    // none asks for no lock per record.
    std::atomic<std::size_t> bad_count{0};

    // Last time stamp given to a record of this file: stamps never go back.
    std::mutex stamp_mutex;
    long long last_stamp = 0;

    ~OpenFileEntry();
};

class OpenFileTable {
public:
    // Opens (or shares) the file at `path`; throws 44 when it does not exist
    // and 48 when it cannot be opened for writing while `write` is asked.
    static std::shared_ptr<OpenFileEntry> open(const std::string& path, bool write);
    // Whether `path` now names another file than the entry holds (a file
    // renamed over it, as a sort does): false when the path is gone.
    static bool replaced(const OpenFileEntry& entry, const std::string& path);
    // Number of distinct files open in this process.
    static std::size_t size();
};

}  // namespace tarvo::rel
