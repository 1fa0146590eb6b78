/*
 * Derives the names of temporary files kept beside a relation, marked by the station that made
 * them, and removes such leftovers. A name is the file's directory, "$$#", a three-digit station
 * number (or "P" and the process id for a negative station), a kind, "_" and the file's own name.
 * remove_station_leftovers scans that directory and unlinks each name of this shape for the given
 * station and file.
 */
#include "relations/files/station_temporary.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace tarvo::rel {

namespace {

struct Parts {
    std::string dir;   // with its trailing slash, empty for the working directory
    std::string name;
};

// Without a slash the directory part stays empty, meaning the working directory.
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

}  // namespace

std::string station_temporary(const std::string& path, int station, std::string_view kind) {
    Parts p = split(path);
    // For "data/a.rda", station 7 and kind "S1", the name is "data/$$#007S1_a.rda".
    return p.dir + prefix_of(station) + std::string(kind) + "_" + p.name;
}

void remove_station_leftovers(const std::string& path, int station) {
    Parts p = split(path);
    const std::string prefix = prefix_of(station), suffix = "_" + p.name;
    DIR* d = ::opendir(p.dir.empty() ? "." : p.dir.c_str());
    // A directory that cannot be opened means nothing is removed and no error is raised.
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        // A name must be strictly longer than prefix and suffix together, so some kind lies
        // between them.
        if (n.size() <= prefix.size() + suffix.size() || n.substr(0, prefix.size()) != prefix ||
            n.substr(n.size() - suffix.size()) != suffix)
            continue;
        // Only names this station makes: the prefix, a kind of letters and digits, the file's name.
        std::string_view kind = n.substr(prefix.size(), n.size() - prefix.size() - suffix.size());
        bool ours = !kind.empty();
        // The kind must consist of letters and digits only, the shape of names station_temporary
        // makes.
        for (char c : kind) ours = ours && std::isalnum(static_cast<unsigned char>(c));
        if (ours) ::unlink((p.dir + std::string(n)).c_str());
    }
    ::closedir(d);
}

}  // namespace tarvo::rel
