/*
 * Moves a replacement data file from its temporary name to the target's. The object owns the
 * temporary path until the commit renames it, and any drop before that unlinks it. commit opens
 * the old target as a relation only to hold its write lock around commit_locked. commit_locked
 * forces the data to disk, copies the target's mode, renames over the target and then syncs the
 * directory.
 */
#include "relations/files/pending_replacement.h"

#include "platform/codepages/code_page.h"
#include "platform/system/system_error_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "host/messages/tarvo_error.h"
#include "platform/files/file_modes.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_file.h"

namespace tarvo::rel {

namespace {

constexpr int kErrorWrite = 48;

void flush_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The temporary's data must be on disk before the rename shows it under the target's name; a
    // failure to open or sync is error 48 naming the path.
    if (fd < 0 || ::fsync(fd) != 0) {
        int e = errno;
        if (fd >= 0) ::close(fd);
        throw TarvoError(kErrorWrite, from_utf8(sys::path_error(path, e)));
    }
    ::close(fd);
}

void flush_directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    // The directory is the part before the last slash: "a.rda" gives ".", "/a.rda" gives "/",
    // "/d/a.rda" gives "/d".
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failures here are ignored: the rename has already been done.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

PendingReplacement::PendingReplacement(std::string target, std::string temporary)
    : target_(std::move(target)), temporary_(std::move(temporary)) {}

PendingReplacement::PendingReplacement(PendingReplacement&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)) {
    // Clearing the source's path leaves only one object that can unlink the temporary file.
    other.temporary_.clear();
}

PendingReplacement& PendingReplacement::operator=(PendingReplacement&& other) noexcept {
    if (this != &other) {
        drop();
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        other.temporary_.clear();
    }
    return *this;
}

PendingReplacement::~PendingReplacement() { drop(); }

void PendingReplacement::drop() noexcept {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

void PendingReplacement::commit(const RelationContext& ctx) {
    if (temporary_.empty()) return;
    std::unique_ptr<RelationFile> old;
    if (file_exists(target_)) {
        try {
            old = RelationFile::open(target_, ctx);
        } catch (const TarvoError&) {
            old.reset();  // not a relation (or damaged): nobody writes it through a lock
        }
    }
    if (old) old->lock();
    commit_locked();
    if (old) old->close();
}

void PendingReplacement::commit_locked() {
    if (temporary_.empty()) return;
    flush_file(temporary_);
    if (::chmod(temporary_.c_str(), files::replacement_mode(target_)) != 0)
        throw TarvoError(kErrorWrite, from_utf8(sys::path_error(temporary_, errno)));
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw TarvoError(kErrorWrite, from_utf8(sys::path_error(target_, errno)));
    // Cleared right after the rename, so the destructor no longer unlinks that name. If chmod or
    // rename throws, it stays set, and the temporary file is removed when the object is dropped.
    temporary_.clear();
    flush_directory_of(target_);
}

}  // namespace tarvo::rel
