/*
 * Tracks, per open-file entry, how many SharedFile handles use it, whether that use is exclusive
 * and the path it was first opened under, in a map guarded by one mutex. open_shared opens through
 * OpenFileTable, then either joins an existing use (refused if either side is exclusive) or starts
 * a new one by taking the share-byte lock between stations. SharedFile::close counts the use down
 * and, at zero, removes the map entry and either keeps a shared lock or gives the share lock up.
 */
#include "relations/sharing/shared_open.h"

#include <cctype>
#include <map>
#include <mutex>

#include "host/messages/tarvo_error.h"
#include "platform/files/file_locks.h"

namespace tarvo::rel {

namespace {

struct Use {
    int count = 0;
    bool exclusive = false;
    std::string name;
};

std::mutex& uses_mutex() {
    static std::mutex m;
    return m;
}

// Keyed by the entry's address; an entry leaves the map when its count reaches zero.
std::map<const OpenFileEntry*, Use>& uses() {
    static std::map<const OpenFileEntry*, Use> u;
    return u;
}

// Bytes are cast to unsigned char so values above 127 are valid tolower arguments.
bool same_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

// The handle's own use is closed before it takes o's entry; a self-move changes nothing.
SharedFile& SharedFile::operator=(SharedFile&& o) noexcept {
    if (this != &o) {
        close();
        entry_ = std::move(o.entry_);
    }
    return *this;
}

void SharedFile::close() {
    if (!entry_) return;
    {
        std::lock_guard<std::mutex> g(uses_mutex());
        auto it = uses().find(entry_.get());
        if (it != uses().end() && --it->second.count <= 0) {
            // Files of the open-file table still holding it keep it marked as in use.
            if (entry_.use_count() > 1) files::lock_share(entry_->fd, false);
            else files::unlock_share(entry_->fd);
            uses().erase(it);
        }
    }
    entry_.reset();
}

SharedFile open_shared(const std::string& path, bool write, bool exclusive, const SharingSettings& settings) {
    auto entry = OpenFileTable::open(path, write);
    std::lock_guard<std::mutex> g(uses_mutex());
    auto it = uses().find(entry.get());
    if (it != uses().end() && it->second.count > 0) {
        if (exclusive || it->second.exclusive) throw TarvoError(53, path + ": in use");
        // Logged only with exact_names and a log, and only when the two paths differ by letter
        // case alone: "Data.rda" after "data.rda" is logged.
        if (settings.exact_names && it->second.name != path && same_ignoring_case(it->second.name, path) && settings.log) {
            settings.log("Neshoda jmen pri vicenasobnem otevreni " + it->second.name + " " + path);
            if (settings.current_line) settings.log("Na radku " + settings.current_line());
        }
        ++it->second.count;
    } else {
        // Opened by another user of the open-file table of this process.
        if (exclusive && entry.use_count() > 1) throw TarvoError(53, path + ": in use");
        // Between stations: a shared or exclusive lock on the file's share byte.
        if (files::lock_share(entry->fd, exclusive) != files::LockResult::locked) throw TarvoError(53, path + ": in use");
        // The first path is kept for later spelling comparisons.
        uses()[entry.get()] = Use{1, exclusive, path};
    }
    SharedFile f;
    f.entry_ = std::move(entry);
    return f;
}

}  // namespace tarvo::rel
