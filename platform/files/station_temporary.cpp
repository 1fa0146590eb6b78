#include "platform/files/station_temporary.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace tarvo::files {

namespace {

struct Parts {
    std::string dir;   // with its trailing slash, empty for the working directory
    std::string name;
};

Parts split(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {{}, path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string prefix_of(int station) {
    char digits[32];
    if (station < 0) std::snprintf(digits, sizeof digits, "P%ld", static_cast<long>(::getpid()));
    else std::snprintf(digits, sizeof digits, "%03d", station % 1000);
    return std::string("$$#") + digits;
}

// Removes the names in `dir` (with its trailing slash, or empty) that the
// station makes: its prefix, a kind of letters and digits, '_' and the name
// of a file, which must be `file` when that is not empty.
void remove_matching(const std::string& dir, int station, const std::string& file) {
    if (station < 0) return;  // names of a process: no later run looks for them
    const std::string prefix = prefix_of(station);
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n.substr(0, prefix.size()) != prefix) continue;
        std::string_view rest = n.substr(prefix.size());
        std::size_t bar = rest.find('_');
        if (bar == std::string_view::npos || bar == 0) continue;
        std::string_view kind = rest.substr(0, bar), name = rest.substr(bar + 1);
        if (name.empty() || (!file.empty() && name != file)) continue;
        bool ours = true;
        for (char c : kind) ours = ours && std::isalnum(static_cast<unsigned char>(c));
        if (ours) ::unlink((dir + std::string(n)).c_str());
    }
    ::closedir(d);
}

}  // namespace

std::string station_temporary(const std::string& path, int station, std::string_view kind) {
    Parts p = split(path);
    return p.dir + prefix_of(station) + std::string(kind) + "_" + p.name;
}

void remove_station_leftovers(const std::string& path, int station) {
    Parts p = split(path);
    remove_matching(p.dir, station, p.name);
}

void remove_station_files(const std::string& directory, int station) {
    std::string dir = directory;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    remove_matching(dir, station, {});
}

}  // namespace tarvo::files
