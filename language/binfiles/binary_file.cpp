/*
 * Opens one file at a time through a POSIX descriptor, reads and writes at explicit offsets with
 * pread/pwrite, and searches it for a byte string. Write mode creates a temporary file beside the
 * target with mkostemp. Close syncs, closes and renames that file over the target, and unlinks it
 * when any step fails. Open closes any previous file first, and so does the destructor, so a file
 * being written replaces its name even without an explicit close.
 */
#include "platform/files/file_modes.h"
#include "language/binfiles/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tarvo::binfiles {

BinaryFile::~BinaryFile() { close(); }

bool BinaryFile::open(const std::string& linux_path, OpenMode mode, std::string& error) {
    // A file still open for writing is renamed over its name here, and any error from that is
    // dropped.
    close();
    int fd = -1;
    if (mode == OpenMode::write) {
        // A temporary file beside the name, given the mode it will keep.
        std::string temp = linux_path + ".XXXXXX";
        // mkostemp rewrites the trailing XXXXXX in place, so it needs a mutable buffer that ends
        // in a zero byte.
        std::vector<char> name(temp.begin(), temp.end());
        name.push_back('\0');
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            error = linux_path + ": " + std::strerror(errno);
            return false;
        }
        ::fchmod(fd, files::replacement_mode(linux_path));
        temp_ = name.data();
    } else {
        // Read-write creates a missing file with new_file_mode; read never creates one.
        int flags = (mode == OpenMode::read ? O_RDONLY : O_RDWR | O_CREAT) | O_CLOEXEC;
        fd = ::open(linux_path.c_str(), flags, files::new_file_mode());
        if (fd < 0) {
            error = linux_path + ": " + std::strerror(errno);
            return false;
        }
        struct stat info {};
        // Directories and devices are refused, and the descriptor is closed so it does not leak.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            error = linux_path + ": not a file";
            return false;
        }
    }
    fd_ = fd;
    mode_ = mode;
    path_ = linux_path;
    position = 0;
    return true;
}

bool BinaryFile::close(std::string* error) {
    if (fd_ < 0) return true;
    bool ok = true;
    if (mode_ == OpenMode::write) {
        ok = ::fsync(fd_) == 0;
        // The descriptor is closed even after fsync failed, and ok keeps that earlier failure.
        ok = ::close(fd_) == 0 && ok;
        // The rename is skipped once anything has failed, so the old file stays whole.
        ok = ok && ::rename(temp_.c_str(), path_.c_str()) == 0;
        if (!ok) {
            if (error) *error = path_ + ": " + std::strerror(errno);
            ::unlink(temp_.c_str());
        }
    } else {
        ::close(fd_);
    }
    fd_ = -1;
    temp_.clear();
    position = 0;
    return ok;
}

std::string BinaryFile::read_at(std::uint64_t offset, std::size_t length) const {
    std::string out(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        // pread may return fewer bytes than asked, so the loop goes on from got. A return of 0
        // means end of file.
        ssize_t n = ::pread(fd_, out.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        // An error other than EINTR also ends the loop, and the bytes got so far are returned.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

bool BinaryFile::write_at(std::uint64_t offset, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A failed or zero write fails the whole call, and the bytes already written stay in the
        // file.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint64_t BinaryFile::size() const {
    struct stat info {};
    // A failing fstat reports size 0.
    return ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::int64_t BinaryFile::find(std::uint64_t from, std::string_view needle) const {
    // An empty needle is found at from, even past the end of the file.
    if (needle.empty()) return static_cast<std::int64_t>(from);
    // Read in blocks that overlap by the needle's length less one.
    constexpr std::size_t kBlock = 1 << 16;
    std::uint64_t at = from;
    for (;;) {
        // With kBlock 65536 and a 3-byte needle this reads 65538 bytes, so the last start it can
        // see is 65535 and the next read starts at 65536. A match that crosses the block boundary
        // is therefore never missed.
        std::string block = read_at(at, kBlock + needle.size() - 1);
        // Too few bytes left to hold the needle, which includes reading at or past the end.
        if (block.size() < needle.size()) return -1;
        std::size_t hit = block.find(needle);
        if (hit != std::string::npos) return static_cast<std::int64_t>(at + hit);
        // A short block means the file has ended, so no later block can hold the needle.
        if (block.size() < kBlock + needle.size() - 1) return -1;
        at += kBlock;
    }
}

}  // namespace tarvo::binfiles
