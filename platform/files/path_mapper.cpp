/*
 * Turns DOS-style paths into Linux paths and back, using a drive map, a current drive and a
 * per-drive current directory kept in State under its mutex. split_absolute resolves any DOS path
 * to a drive plus internal-page components, and to_linux then walks those components on disk. For
 * each component it tries the exact UTF-8 name with lstat first, and otherwise asks the
 * process-wide ListingCache for a case-insensitive match. While a ReadOnlySearch is alive on a
 * thread, thread-local state lets racy listings be reused and remembers resolved parent
 * directories, so repeated look-ups in one directory cost one walk. to_dos goes the other way by
 * choosing the longest drive root that covers a cleaned Linux path.
 */
#include "platform/files/path_mapper.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "platform/files/name_codec.h"

namespace tarvo::files {

namespace {

// Both separators are accepted, so DOS paths written with '/' split the same way as with '\'.
bool is_sep(char c) { return c == '\\' || c == '/'; }

// Only ASCII letters are changed; any other byte stays as it is, so is_drive_letter rejects it.
char drive_upper(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    return c;
}

bool is_drive_letter(char c) {
    c = drive_upper(c);
    return c >= 'A' && c <= 'Z';
}

// Falls back to "/" when getcwd fails; the resize trims the zero padding down to the real length.
std::string process_cwd() {
    std::string buf(PATH_MAX, '\0');
    if (!::getcwd(buf.data(), buf.size())) return "/";
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

// Normalises a Linux directory: absolute, no trailing slash (except "/"),
// no empty, "." or ".." components.
std::string clean_linux_dir(std::string dir) {
    // An empty or relative directory is joined to the working directory, e.g. "data/../x" with cwd
    // "/home/u" gives "/home/u/x".
    if (dir.empty() || dir[0] != '/') dir = process_cwd() + "/" + dir;
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < dir.size()) {
        std::size_t j = dir.find('/', i);
        if (j == std::string::npos) j = dir.size();
        std::string part = dir.substr(i, j - i);
        // ".." at the root is dropped, so "/.." cleans to "/".
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    // No components left means the root.
    return out.empty() ? "/" : out;
}

// Components of a DOS path after its drive, "." and ".." resolved.
void push_components(std::vector<std::string>& parts, std::string_view path) {
    std::size_t i = 0;
    // Using <= lets the text after the last separator be processed as well. For example, "..\B"
    // applied to {X, Y} gives {X, B}, and a trailing separator only yields an empty part, which is
    // skipped.
    while (i <= path.size()) {
        std::size_t j = i;
        while (j < path.size() && !is_sep(path[j])) ++j;
        std::string_view part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        i = j + 1;
    }
}

// The read-only search under way on this thread (0: none), see ReadOnlySearch.
thread_local unsigned current_search = 0;
// Shared by all threads; the atomic increment gives each outermost search its own nonzero number.
std::atomic<unsigned> last_search{0};
// The directories the search has resolved (drive root and DOS components ->
// Linux path, whether it exists): the names looked for in one directory
// resolve its path once.
thread_local std::unordered_map<std::string, std::pair<std::string, bool>> search_directories;

// Cached listing of one directory: folded name -> name on disk.
struct Listing {
    // Device, inode and both time stamps are compared by same() to decide whether the listing
    // still describes the directory.
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime {};
    struct timespec ctime {};
    // The directory changed so shortly before the scan that a later change
    // could keep the same time stamp: such a listing is read again next time.
    bool racy = false;
    // The read-only search that made the listing: that search may use it
    // even while it is racy.
    unsigned search = 0;
    // Maps the name_fold_key of each entry to the one on-disk name chosen for it in scan().
    std::unordered_map<std::string, std::string> by_key;
};

// One cache for the process (see listing_cache), keyed by the Linux directory string; mutex_
// guards listings_.
class ListingCache {
public:
    // The on-disk name in `dir` that matches `utf8_name` without regard to case, if any.
    std::optional<std::string> find(const std::string& dir, const std::string& utf8_name) {
        struct stat st {};
        // stat runs before the lock is taken; a missing path or a non-directory returns nothing
        // and leaves the cache untouched.
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
        std::lock_guard lock(mutex_);
        auto it = listings_.find(dir);
        // Rescans when there is no listing, when the directory's identity or time stamps changed,
        // or when the listing is racy and was not made by the search now running on this thread.
        if (it == listings_.end() || !same(it->second, st) ||
            (it->second.racy && (current_search == 0 || it->second.search != current_search))) {
            // When the cache is full, it is emptied as a whole rather than evicting single
            // entries.
            if (listings_.size() >= kMaxListings) listings_.clear();
            Listing fresh;
            // If the scan fails, nothing is returned and any older listing for this directory
            // stays in the map.
            if (!scan(dir, st, fresh)) return std::nullopt;
            it = listings_.insert_or_assign(dir, std::move(fresh)).first;
        }
        // The wanted name is folded the same way as the entries, so "readme" finds "README".
        auto hit = it->second.by_key.find(name_fold_key(utf8_name));
        if (hit == it->second.by_key.end()) return std::nullopt;
        struct stat entry {};
        // Avoids a double slash when the directory is the root.
        std::string full = (dir == "/" ? std::string() : dir) + "/" + hit->second;
        // The match is checked against the disk; erasing the listing forces a rescan on the next
        // call.
        if (::lstat(full.c_str(), &entry) != 0) {
            listings_.erase(it);  // gone since the scan: look again next time
            return std::nullopt;
        }
        return hit->second;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        listings_.clear();
    }

private:
    static constexpr std::size_t kMaxListings = 512;
    static constexpr long long kRacyMs = 100;

    static bool same(const Listing& l, const struct stat& st) {
        return l.dev == st.st_dev && l.ino == st.st_ino && l.mtime.tv_sec == st.st_mtim.tv_sec &&
               l.mtime.tv_nsec == st.st_mtim.tv_nsec && l.ctime.tv_sec == st.st_ctim.tv_sec &&
               l.ctime.tv_nsec == st.st_ctim.tv_nsec;
    }

    // Reads all names and closes the directory before folding them; it fails only when opendir
    // fails.
    static bool scan(const std::string& dir, const struct stat& st, Listing& out) {
        DIR* d = ::opendir(dir.c_str());
        if (!d) return false;
        std::vector<std::string> names;
        while (struct dirent* e = ::readdir(d)) {
            std::string_view n = e->d_name;
            if (n == "." || n == "..") continue;
            names.emplace_back(n);
        }
        ::closedir(d);
        // Several case variants of one name: the first in byte order wins,
        // so the choice does not depend on the directory's order.
        out.by_key.reserve(names.size());
        for (auto& n : names) {
            auto [at, added] = out.by_key.try_emplace(name_fold_key(n), n);
            // Among case variants, the smaller string wins: "README" beats "Readme" because 'E'
            // sorts before 'e'.
            if (!added && n < at->second) at->second = std::move(n);
        }
        out.dev = st.st_dev;
        out.ino = st.st_ino;
        out.mtime = st.st_mtim;
        out.ctime = st.st_ctim;
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // Milliseconds since the last modification; for example, an mtime 40 ms ago gives 40,
        // which is under kRacyMs.
        long long age_ms = (now.tv_sec - st.st_mtim.tv_sec) * 1000LL + (now.tv_nsec - st.st_mtim.tv_nsec) / 1000000;
        long long cage_ms = (now.tv_sec - st.st_ctim.tv_sec) * 1000LL + (now.tv_nsec - st.st_ctim.tv_nsec) / 1000000;
        // The listing is racy when either time stamp lies within 100 ms of now.
        out.racy = age_ms < kRacyMs || cage_ms < kRacyMs;
        // Zero outside a search; otherwise it lets this same search keep using the racy listing.
        out.search = current_search;
        return true;
    }

    std::mutex mutex_;
    std::unordered_map<std::string, Listing> listings_;
};

// Function-local static, so it is built on first use.
ListingCache& listing_cache() {
    static ListingCache cache;
    return cache;
}

}  // namespace

struct PathMapper::State {
    mutable std::mutex mutex;
    std::string start_directory;               // Linux, cleaned
    std::map<char, std::string> drives;        // letter -> Linux directory, cleaned
    // Components are in the internal code page and keep the case they were written in; an empty
    // vector is the drive's root.
    std::map<char, std::vector<std::string>> current;  // letter -> components (internal page)
    char current_drive = 'C';

    // Makes the drive covering the start directory current, if one does.
    void adopt_start_directory() {
        // Picks the longest covering root. With C: = "/" and D: = "/home/u", a start directory of
        // "/home/u/work" gives D: with {work}.
        std::string best;
        char best_letter = 0;
        for (const auto& [letter, root] : drives) {
            bool covers = root == "/" || start_directory == root ||
                          (start_directory.size() > root.size() &&
                           start_directory.compare(0, root.size(), root) == 0 &&
                           start_directory[root.size()] == '/');
            // Because the comparison is strict and the map is ordered by letter, the lower letter
            // wins among roots of equal length.
            if (covers && (best_letter == 0 || root.size() > best.size())) {
                best = root;
                best_letter = letter;
            }
        }
        // When no drive covers the start directory, the current drive and directories stay
        // unchanged.
        if (!best_letter) return;
        // For the root drive, the whole start directory is the remainder to split.
        std::string rest = best == "/" ? start_directory : start_directory.substr(best.size());
        std::vector<std::string> parts;
        std::size_t i = 0;
        while (i < rest.size()) {
            std::size_t j = rest.find('/', i);
            if (j == std::string::npos) j = rest.size();
            if (j > i) parts.push_back(name_from_utf8(rest.substr(i, j - i)));
            i = j + 1;
        }
        current[best_letter] = std::move(parts);
        current_drive = best_letter;
    }

    // Drive and components of the absolute form of `path`; drive 0 when none applies.
    char split_absolute(std::string_view path, std::vector<std::string>& parts) const {
        // A path without a drive prefix uses the current drive; the drive returned may be
        // unmapped, so callers check drives.
        char drive = current_drive;
        if (path.size() >= 2 && path[1] == ':' && is_drive_letter(path[0])) {
            drive = drive_upper(path[0]);
            path.remove_prefix(2);
        }
        // A relative path starts from the drive's current components, or from its root if it has
        // none. For example, "D:SUB" with D:'s current directory {WORK} gives {WORK, SUB}.
        if (path.empty() || !is_sep(path[0])) {
            auto it = current.find(drive);
            if (it != current.end()) parts = it->second;
        }
        push_components(parts, path);
        return drive;
    }

    // Yields "C:\" for the root and "C:\A\B" otherwise, with no trailing backslash.
    static std::string dos_form(char drive, const std::vector<std::string>& parts) {
        std::string out{drive, ':'};
        if (parts.empty()) return out + "\\";
        for (const auto& p : parts) out += "\\" + p;
        return out;
    }
};

// With only C: = "/" mapped, adopt_start_directory always makes C: current, with the start
// directory as its components.
PathMapper::PathMapper(std::string start_directory) : state_(std::make_unique<State>()) {
    state_->start_directory = clean_linux_dir(start_directory.empty() ? process_cwd() : start_directory);
    state_->drives.insert_or_assign('C', std::string(1, '/'));
    state_->adopt_start_directory();
}

// Only the source's mutex is locked; the new State gets its own fresh mutex.
PathMapper::PathMapper(const PathMapper& other) : state_(std::make_unique<State>()) {
    std::lock_guard lock(other.state_->mutex);
    state_->start_directory = other.state_->start_directory;
    state_->drives = other.state_->drives;
    state_->current = other.state_->current;
    state_->current_drive = other.state_->current_drive;
}

// The copy is made under other's lock, and this mutex is locked only after that lock is released,
// so the two locks are never held at once.
PathMapper& PathMapper::operator=(const PathMapper& other) {
    if (this != &other) {
        PathMapper copy(other);
        std::lock_guard lock(state_->mutex);
        state_->start_directory = std::move(copy.state_->start_directory);
        state_->drives = std::move(copy.state_->drives);
        state_->current = std::move(copy.state_->current);
        state_->current_drive = copy.state_->current_drive;
    }
    return *this;
}

PathMapper::~PathMapper() = default;

// A letter outside A-Z is ignored without a word.
void PathMapper::map_drive(char letter, std::string linux_directory) {
    if (!is_drive_letter(letter)) return;
    letter = drive_upper(letter);
    std::lock_guard lock(state_->mutex);
    state_->drives[letter] = clean_linux_dir(std::move(linux_directory));
    // The drive's old current directory is forgotten, so it restarts at the new root unless
    // adopt_start_directory sets it.
    state_->current.erase(letter);
    state_->adopt_start_directory();
}

bool PathMapper::map_drive_option(std::string_view option) {
    // "X=DIR", also "X:=DIR".
    if (option.size() < 3 || !is_drive_letter(option[0])) return false;
    // For "X:=DIR" the '=' is at index 2, otherwise at index 1.
    std::size_t eq = option[1] == ':' ? 2 : 1;
    // An empty directory is rejected, so "C=" returns false.
    if (option.size() <= eq + 1 || option[eq] != '=') return false;
    map_drive(option[0], std::string(option.substr(eq + 1)));
    return true;
}

std::optional<std::string> PathMapper::drive_directory(char letter) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->drives.find(drive_upper(letter));
    if (it == state_->drives.end()) return std::nullopt;
    return it->second;
}

std::vector<char> PathMapper::drives() const {
    std::lock_guard lock(state_->mutex);
    std::vector<char> out;
    for (const auto& [letter, dir] : state_->drives) out.push_back(letter);
    return out;
}

char PathMapper::current_drive() const {
    std::lock_guard lock(state_->mutex);
    return state_->current_drive;
}

bool PathMapper::set_current_drive(char letter) {
    letter = drive_upper(letter);
    std::lock_guard lock(state_->mutex);
    if (!state_->drives.count(letter)) return false;
    state_->current_drive = letter;
    return true;
}

std::string PathMapper::current_directory(char letter) const {
    std::lock_guard lock(state_->mutex);
    // A letter of 0 means the current drive.
    char drive = letter ? drive_upper(letter) : state_->current_drive;
    auto it = state_->current.find(drive);
    std::string out = State::dos_form(drive, it == state_->current.end() ? std::vector<std::string>{} : it->second);
    // Only a root form already ends in a backslash; every other form gets one appended.
    if (out.back() != '\\') out += '\\';
    return out;
}

bool PathMapper::change_directory(std::string_view dos_path) {
    // Called before locking, because to_linux takes the same non-recursive mutex; existence is
    // checked on the real disk path.
    std::string linux = to_linux(dos_path);
    struct stat st {};
    if (linux.empty() || ::stat(linux.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> parts;
    // The components are stored as written, not in the case found on disk.
    char drive = state_->split_absolute(dos_path, parts);
    if (!state_->drives.count(drive)) return false;
    state_->current[drive] = std::move(parts);
    // "D:SUB" changes D:'s directory and makes D: current, while "\SUB" changes only the current
    // drive's directory.
    bool names_drive = dos_path.size() >= 2 && dos_path[1] == ':';
    if (names_drive) state_->current_drive = drive;
    return true;
}

std::string PathMapper::absolute(std::string_view dos_path) const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> parts;
    char drive = state_->split_absolute(dos_path, parts);
    return State::dos_form(drive, parts);
}

std::string PathMapper::to_linux(std::string_view dos_path) const {
    std::vector<std::string> parts;
    std::string root;
    {
        // The lock covers only splitting the path and reading the root; the disk walk below runs
        // unlocked.
        std::lock_guard lock(state_->mutex);
        char drive = state_->split_absolute(dos_path, parts);
        auto it = state_->drives.find(drive);
        if (it == state_->drives.end()) return {};
        root = it->second;
    }
    std::string path = root;
    // Once a component is missing, every later component is appended as written without any
    // lookup.
    bool exists = true;  // the directory built so far exists
    std::size_t first = 0;
    std::string directory_key;
    // Inside a search, the key is the root plus the parent components joined by '\'. A hit jumps
    // straight to the last component.
    if (current_search != 0 && parts.size() > 1) {
        directory_key = root;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) directory_key += '\\' + parts[i];
        if (auto it = search_directories.find(directory_key); it != search_directories.end()) {
            std::tie(path, exists) = it->second;
            first = parts.size() - 1;
        }
    }
    for (std::size_t i = first; i < parts.size(); ++i) {
        // On a full walk, the parent's resolution is recorded just before the last component is
        // handled.
        if (i == parts.size() - 1 && !directory_key.empty() && first == 0)
            search_directories.emplace(directory_key, std::make_pair(path, exists));
        std::string name = name_to_utf8(parts[i]);
        std::string base = path == "/" ? std::string() : path;
        if (exists) {
            std::string exact = base + "/" + name;
            struct stat st {};
            // The exact name is tried first; lstat does not follow links, so a dangling link still
            // counts as existing.
            if (::lstat(exact.c_str(), &st) == 0) {
                path = std::move(exact);
                continue;
            }
            // Otherwise the directory listing supplies the on-disk name that differs only in case.
            if (auto found = listing_cache().find(path, name)) {
                path = base + "/" + *found;
                continue;
            }
            exists = false;
        }
        // A name that was not found keeps the UTF-8 form of the name as written.
        path = base + "/" + name;
    }
    return path;
}

std::string PathMapper::to_dos(std::string_view linux_path) const {
    // Cleaning first resolves relative paths against the working directory and removes "..".
    std::string clean = clean_linux_dir(std::string(linux_path));
    std::lock_guard lock(state_->mutex);
    char best_letter = 0;
    std::size_t best_size = 0;
    for (const auto& [letter, root] : state_->drives) {
        bool covers = root == "/" || clean == root ||
                      (clean.size() > root.size() && clean.compare(0, root.size(), root) == 0 &&
                       clean[root.size()] == '/');
        // The longest covering root wins; "/" has length 1, so it loses to any other root that
        // covers the path.
        if (covers && (best_letter == 0 || root.size() > best_size)) {
            best_letter = letter;
            best_size = root.size();
        }
    }
    if (!best_letter) return {};
    // A cleaned root of length 1 can only be "/", whose remainder is the whole path.
    std::string rest = best_size == 1 ? clean : clean.substr(best_size);
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < rest.size()) {
        std::size_t j = rest.find('/', i);
        if (j == std::string::npos) j = rest.size();
        if (j > i) parts.push_back(name_from_utf8(rest.substr(i, j - i)));
        i = j + 1;
    }
    return State::dos_form(best_letter, parts);
}

void PathMapper::forget_cached_directories() { listing_cache().clear(); }

// outer_ saves the enclosing search number; only the outermost search draws a new one, so nested
// searches share it.
ReadOnlySearch::ReadOnlySearch() : outer_(current_search) {
    if (current_search == 0) current_search = ++last_search;
}

ReadOnlySearch::~ReadOnlySearch() {
    // The remembered directories are cleared only when the outermost search ends.
    current_search = outer_;
    if (current_search == 0) search_directories.clear();
}

PathMapper& path_mapper() {
    // Function-local static built with the working directory current at its first call.
    static PathMapper mapper;
    return mapper;
}

}  // namespace tarvo::files
