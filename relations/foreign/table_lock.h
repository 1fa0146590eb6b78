#pragma once
// The lock every station of this system takes around a write of a foreign
// table: one byte far past any record (as the programs of the time did),
// tried for about a minute before error 28.
#include <string>

namespace tarvo::foreign {

class TableLock {
public:
    // Takes the lock on the open `fd`; throws error 28 naming `path` when it
    // stays held by another station.
    TableLock(int fd, const std::string& path);
    ~TableLock();
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    int fd_;
};

}  // namespace tarvo::foreign
