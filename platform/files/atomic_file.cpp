/*
 * Writes a file's new content to a hidden temporary file beside it, then renames that file over
 * the target so the target changes in one step. AtomicFileWriter holds the descriptor and the
 * temporary name. write appends; commit flushes, closes, renames and flushes the directory; the
 * destructor removes the temporary file unless commit succeeded. The two free functions run this
 * sequence in one call, and the private one restricts the mode before writing.
 */
#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files/file_modes.h"

namespace tarvo::files {

namespace {

// Examples: "a" gives ".", "/a" gives "/", "/x/y" gives "/x".
std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string reason(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string linux_path) : target_(std::move(linux_path)) {
    auto slash = target_.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // The temporary file lies in the target's own directory, because rename only replaces within
    // one file system. For "/d/f" the pattern is "/d/.f.XXXXXX".
    std::string pattern = dir + "." + name + ".XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    // On failure temp_ stays empty, so the destructor unlinks nothing, and ok() is false for every
    // later call.
    if (fd_ < 0) {
        error_ = reason("cannot create a temporary file for", target_);
        return;
    }
    temp_ = pattern;
    // Keep the permissions of the file being replaced; a new one gets what the umask allows.
    ::fchmod(fd_, replacement_mode(target_));
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) ::close(fd_);
    // After a failed commit the temporary file still exists and is removed here.
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFileWriter::restrict_to_owner() {
    if (fd_ >= 0) ::fchmod(fd_, 0600);
}

bool AtomicFileWriter::write(std::string_view bytes) {
    if (!ok()) return false;
    while (!bytes.empty()) {
        // write may accept fewer bytes than asked; the loop writes the rest and retries when a
        // signal interrupts it.
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = reason("cannot write", temp_);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool AtomicFileWriter::commit() {
    if (!ok() || committed_) return false;
    if (flush_ && ::fsync(fd_) != 0) {
        error_ = reason("cannot flush", temp_);
        return false;
    }
    int rc = ::close(fd_);
    // The descriptor is cleared before the check, so it is never closed twice and ok() turns false
    // once commit has run.
    fd_ = -1;
    if (rc != 0) {
        error_ = reason("cannot close", temp_);
        return false;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        error_ = reason("cannot rename over", target_);
        return false;
    }
    committed_ = true;
    if (!flush_) return true;
    // A failure to open or flush the directory is not reported, because the rename has already
    // taken place.
    int dir = ::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool replace_file_atomically(const std::string& linux_path, std::string_view bytes, std::string* error) {
    AtomicFileWriter writer(linux_path);
    bool ok = writer.write(bytes) && writer.commit();
    if (!ok && error) *error = writer.error();
    return ok;
}

bool replace_private_file_atomically(const std::string& linux_path, std::string_view bytes, std::string* error) {
    AtomicFileWriter writer(linux_path);
    // This runs after the constructor's fchmod, so 0600 replaces the mode copied from the old
    // file.
    writer.restrict_to_owner();
    bool ok = writer.write(bytes) && writer.commit();
    if (!ok && error) *error = writer.error();
    return ok;
}

}  // namespace tarvo::files
