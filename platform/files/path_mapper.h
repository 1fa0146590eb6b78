#pragma once
// The one place where the runtime's DOS-style paths become Linux paths.
//
// The runtime keeps paths as it always has: a drive letter and colon, `\`
// between names, names compared without regard to case, bytes of the internal
// code page. The mapper holds the drive map (letter -> Linux directory), the
// current drive and a current directory per drive, and turns such a path into
// the Linux path of the file: `\` becomes `/`, every existing component is
// found whatever its case on disk (exact name first, else a scan of the
// directory, cached until the directory changes), and a name that does not
// exist yet reuses an existing case variant or stays as written. Names on disk
// are UTF-8.
//
// Default drive map when nothing is configured: C: is `/`, so that absolute
// Linux paths keep working; the current drive is C: and its current directory
// is the start directory.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::files {

class PathMapper {
public:
    // C: = "/", current drive C:, current directory of C: = `start_directory`
    // (a Linux directory; empty: the process's current directory).
    explicit PathMapper(std::string start_directory = {});
    PathMapper(const PathMapper&);
    PathMapper& operator=(const PathMapper&);
    ~PathMapper();

    // Maps drive `letter` (A-Z, any case) to a Linux directory; a relative
    // directory is taken against the process's current directory. When the
    // start directory lies under the new drive's directory, that drive becomes
    // current with the start directory as its current directory.
    void map_drive(char letter, std::string linux_directory);
    // The value of the `--drive X=DIR` option; false (nothing changed) when malformed.
    bool map_drive_option(std::string_view option);
    // Linux directory of a drive, or nothing when the drive is not mapped.
    std::optional<std::string> drive_directory(char letter) const;
    // Mapped drive letters in order.
    std::vector<char> drives() const;

    char current_drive() const;
    // False when the drive is not mapped.
    bool set_current_drive(char letter);
    // Current directory of a drive (0: the current drive), DOS form with a
    // trailing backslash: "C:\WORK\DATA\".
    std::string current_directory(char letter = 0) const;
    // DOS `cd`: a path with a drive also makes that drive current. False when
    // the drive is unmapped or the directory does not exist.
    bool change_directory(std::string_view dos_path);

    // The absolute DOS form of a path: drive added, relative paths joined to
    // the drive's current directory, `/` taken as `\`, `.` and `..` resolved
    // (never above the root). Case is kept as written. No trailing backslash
    // except for a root ("C:\").
    std::string absolute(std::string_view dos_path) const;
    // The Linux path of a DOS path (existing or to be created). Empty when
    // the drive is not mapped.
    std::string to_linux(std::string_view dos_path) const;
    // The DOS path of a Linux path through the drive whose directory covers it
    // (the longest one); empty when no drive covers it.
    std::string to_dos(std::string_view linux_path) const;

    // Drops every cached directory listing. Listings already check the
    // directory's change time; this is for tests and for file systems whose
    // times are unreliable.
    static void forget_cached_directories();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// While one lives on a thread, each directory that thread's look-ups read is
// listed once, also when it changed in the last moments (such a listing is
// otherwise read again at every look-up, since a later change could keep the
// directory's time stamp). For searches that look for many names in the same
// directories and write nothing in between: the configuration file, a
// procedure or a file along the search path. Searches may nest; the
// outermost one counts.
class ReadOnlySearch {
public:
    ReadOnlySearch();
    ~ReadOnlySearch();
    ReadOnlySearch(const ReadOnlySearch&) = delete;
    ReadOnlySearch& operator=(const ReadOnlySearch&) = delete;

private:
    unsigned outer_;
};

// The process's mapper. Drives and current directories are process-wide, as
// they are on DOS; the mapper guards itself for use from several threads.
PathMapper& path_mapper();

// Converts one file-name component between the internal code page and UTF-8.
std::string name_to_utf8(std::string_view internal);
std::string name_from_utf8(std::string_view utf8);

}  // namespace tarvo::files
