/*
 * Keeps one shared descriptor per file in the process, keyed by device and inode, so two paths to
 * the same file share an entry. open tries read-write first and falls back to read-only. It
 * refuses a file another station holds exclusively, takes a shared lock on the share byte, and
 * records a weak reference in a process-wide map under a mutex. The entry's destructor closes the
 * descriptor and drops the map slot once no holder remains.
 */
#include "relations/files/open_file_table.h"

#include "platform/codepages/code_page.h"
#include "platform/system/system_error_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "host/messages/tarvo_error.h"
#include "platform/files/file_locks.h"

namespace tarvo::rel {

namespace {

using Key = std::pair<std::uint64_t, std::uint64_t>;

std::mutex& table_mutex() {
    static std::mutex m;
    return m;
}

// Weak references, so the table never keeps a file open by itself.
std::map<Key, std::weak_ptr<OpenFileEntry>>& table() {
    static std::map<Key, std::weak_ptr<OpenFileEntry>> t;
    return t;
}

}  // namespace

OpenFileEntry::~OpenFileEntry() {
    if (fd >= 0) ::close(fd);
    std::lock_guard<std::mutex> g(table_mutex());
    auto it = table().find({device, inode});
    // Only an expired slot is removed: an open of the same file may already have put a live entry
    // there.
    if (it != table().end() && it->second.expired()) table().erase(it);
}

std::shared_ptr<OpenFileEntry> OpenFileTable::open(const std::string& path, bool write) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    bool writable = fd >= 0;
    // errno from the read-write attempt is kept because the read-only attempt may overwrite it;
    // the write refusal below reports it.
    int open_errno = errno;
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) throw TarvoError(44, path);
        throw TarvoError(write ? 48 : 44, from_utf8(sys::path_error(path, errno)));
    }
    if (write && !writable) {
        ::close(fd);
        throw TarvoError(48, from_utf8(sys::path_error(path, open_errno)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        throw TarvoError(44, from_utf8(sys::path_error(path, e)));
    }
    Key key{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    std::lock_guard<std::mutex> g(table_mutex());
    auto it = table().find(key);
    if (it != table().end()) {
        if (auto shared = it->second.lock()) {
            ::close(fd);
            // A file first opened read-only here is not reopened for writing: a write open of it
            // fails even if the file itself is writable.
            if (write && !shared->writable) throw TarvoError(48, path + ": open for reading only");
            return shared;
        }
    }
    // A file another station holds exclusively (its share byte write-locked)
    // is refused here too, not only by the sharing layer's own opens.
    if (files::range_is_locked(fd, files::kShareLockOffset, 1, false)) {
        ::close(fd);
        throw TarvoError(53, path + ": in use");
    }
    // The file is in use here: a shared lock on the share byte tells the
    // other stations, whose exclusive opens are then refused.
    files::lock_share(fd, false);
    auto entry = std::make_shared<OpenFileEntry>();
    entry->fd = fd;
    entry->writable = writable;
    entry->device = key.first;
    entry->inode = key.second;
    entry->path = path;
    table()[key] = entry;
    return entry;
}

bool OpenFileTable::replaced(const OpenFileEntry& entry, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return static_cast<std::uint64_t>(st.st_dev) != entry.device || static_cast<std::uint64_t>(st.st_ino) != entry.inode;
}

// Counts only live entries; expired slots not yet erased are skipped.
std::size_t OpenFileTable::size() {
    std::lock_guard<std::mutex> g(table_mutex());
    std::size_t n = 0;
    for (auto& [k, w] : table())
        if (!w.expired()) ++n;
    return n;
}

}  // namespace tarvo::rel
