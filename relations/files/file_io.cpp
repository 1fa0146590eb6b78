/*
 * Low-level file operations for relation files. read_at and write_at loop over pread and pwrite
 * until the range is done, retrying interrupted calls. Every whole-file write goes through
 * write_temporary, which fills a station temporary beside the target, sets its length and mode and
 * syncs it. replace_file then renames it over the target, while create_file takes the name only
 * while it is still free. The path helpers split names on either slash, so names written with
 * backslashes work too.
 */
#include "relations/files/file_io.h"

#include "platform/codepages/code_page.h"
#include "platform/system/system_error_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "platform/files/file_modes.h"
#include "platform/files/path_mapper.h"
#include "platform/files/station_temporary.h"

namespace tarvo::rel {

// A zero read means end of file, so the count returned can be below n; callers must compare it
// with n.
std::size_t read_at(int fd, std::uint64_t offset, void* buf, std::size_t n, const std::string& name) {
    auto* p = static_cast<std::uint8_t*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            // An interrupted call is retried from the same position, since nothing was
            // transferred.
            if (errno == EINTR) continue;
            throw TarvoError(58, from_utf8(sys::path_error(name, errno)));
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

void write_at(int fd, std::uint64_t offset, const void* buf, std::size_t n, const std::string& name) {
    const auto* p = static_cast<const std::uint8_t*>(buf);
    std::size_t done = 0;
    // pwrite may write only part of the range; the loop goes on from offset + done until all n
    // bytes are written.
    while (done < n) {
        ssize_t r = ::pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw TarvoError(48, from_utf8(sys::path_error(name, errno)));
        }
        done += static_cast<std::size_t>(r);
    }
}

std::uint64_t file_size(int fd) {
    struct stat st {};
    // A failed fstat reads as an empty file, not as an error.
    if (::fstat(fd, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::string map_path(const RelationContext& ctx, const std::string& name) {
    // A mapping set in the context replaces the rules below entirely.
    if (ctx.map_path) return ctx.map_path(name);
    // Names with drive letters or backslashes go through the process's path
    // mapper (case-insensitive names); plain Linux names stay as written.
    if (name.find('\\') == std::string::npos && !(name.size() >= 2 && name[1] == ':')) return name;
    std::string linux_path = tarvo::files::path_mapper().to_linux(name);
    // When the mapper finds no path, the name is used as written.
    return linux_path.empty() ? name : linux_path;
}

namespace {

// 256 KiB: pieces at least this large are pushed to disk as soon as they are written.
constexpr std::size_t kStartWritingFrom = std::size_t{1} << 18;

// The pieces in a synced temporary file of the station beside `path`,
// `size` bytes long.
std::string write_temporary(const std::string& path, const std::function<void(const PlaceBytes&)>& fill,
                            std::uint64_t size, int station) {
    // A name of this station: a copy left by a killed run is written over next time.
    std::string tmp = files::station_temporary(path, station, "c");
    // O_TRUNC clears what an earlier run left under the same name; the 0600 mode lasts only until
    // the fchmod below.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw TarvoError(48, from_utf8(sys::path_error(path, errno)));
    try {
        fill([&](std::uint64_t offset, const void* data, std::size_t n) {
            write_at(fd, offset, data, n, path);
            // Large pieces start going to the disk at once: the flush at the
            // end then waits for little.
            if (n >= kStartWritingFrom) ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
        });
        // ftruncate sets the final length, so a range after the last piece becomes a hole of
        // zeros; the mode from replacement_mode is set before fsync, so the renamed file carries
        // it.
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::fchmod(fd, files::replacement_mode(path)) != 0 ||
            ::fsync(fd) != 0)
            throw TarvoError(48, from_utf8(sys::path_error(path, errno)));
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        // Any failure removes the temporary, so only the error is left behind.
        throw;
    }
    ::close(fd);
    return tmp;
}

std::string write_temporary(const std::string& path, const std::vector<FilePiece>& pieces, std::uint64_t size,
                            int station) {
    return write_temporary(
        path, [&](const PlaceBytes& place) { for (const FilePiece& p : pieces) place(p.offset, p.bytes.data(), p.bytes.size()); },
        size, station);
}

std::string write_temporary(const std::string& path, std::string_view bytes, int station) {
    // One piece at offset 0 whose size is the whole file size.
    return write_temporary(path, std::vector<FilePiece>{FilePiece{0, bytes}}, bytes.size(), station);
}

void rename_over(const std::string& tmp, const std::string& path) {
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        // errno is saved before unlink can change it.
        int e = errno;
        ::unlink(tmp.c_str());
        throw TarvoError(48, from_utf8(sys::path_error(path, e)));
    }
}

}  // namespace

bool create_file(const std::string& path, std::string_view bytes, int station) {
    const std::string tmp = write_temporary(path, bytes, station);
    // A hard link takes the name only while it is free.
    if (::link(tmp.c_str(), path.c_str()) == 0) {
        ::unlink(tmp.c_str());
        // The link succeeded, so the file had two names; dropping the temporary leaves only path.
        return true;
    }
    const int e = errno;
    // EEXIST: another creator took the name first, and the file it made is kept.
    if (e == EEXIST) {
        ::unlink(tmp.c_str());
        return false;
    }
    // A file system without hard links: the name is taken by a rename, after
    // one more look.
    if (file_exists(path)) {
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int r = errno;
        ::unlink(tmp.c_str());
        // The message here is the system text from strerror, not the path_error text used
        // elsewhere.
        throw TarvoError(48, path + ": " + std::strerror(r));
    }
    return true;
}

void replace_file(const std::string& path, std::string_view bytes, int station) {
    rename_over(write_temporary(path, bytes, station), path);
}

void replace_file(const std::string& path, const std::vector<FilePiece>& pieces, std::uint64_t size, int station) {
    rename_over(write_temporary(path, pieces, size, station), path);
}

void replace_file(const std::string& path, const std::function<void(const PlaceBytes&)>& fill, std::uint64_t size,
                  int station) {
    rename_over(write_temporary(path, fill, size, station), path);
}

bool file_exists(const std::string& path) {
    struct stat st {};
    // A directory or other non-regular file counts as missing.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string extension_of(std::string_view path) {
    std::size_t slash = path.find_last_of("/\\");
    std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory, so "a.d/file" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string e(path.substr(dot + 1));
    for (auto& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

std::string with_extension(std::string_view path, std::string_view ext) {
    std::size_t slash = path.find_last_of("/\\");
    std::size_t dot = path.rfind('.');
    std::string_view stem = path;
    // Only a final extension is dropped: "x.tar.gz" with "rda" gives "x.tar.rda", and "dir.v/f"
    // gives "dir.v/f.rda".
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) stem = path.substr(0, dot);
    return std::string(stem) + "." + std::string(ext);
}

std::string base_name(std::string_view path) {
    std::size_t slash = path.find_last_of("/\\");
    std::string_view b = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = b.rfind('.');
    // A leading dot is kept, so ".rc" stays ".rc", while "/a/b.rda" gives "b".
    if (dot != std::string_view::npos && dot > 0) b = b.substr(0, dot);
    return std::string(b);
}

}  // namespace tarvo::rel
