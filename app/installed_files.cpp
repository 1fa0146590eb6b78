/*
 * Locates files installed alongside the program. program_directory reads the /proc/self/exe link.
 * installed_places turns that directory into two candidate directories, and installed_data_file
 * tries a plain name in each one in turn, returning the first readable regular file.
 */
#include "app/installed_files.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <system_error>

namespace tarvo {

std::string program_directory() {
    std::string buf(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    buf.resize(static_cast<std::size_t>(n));
    // rfind finds the last '/', so the result keeps its trailing slash: "/usr/bin/wintarvo" gives
    // "/usr/bin/".
    return buf.substr(0, buf.rfind('/') + 1);
}

std::vector<std::string> installed_places(const char* installed) {
    const std::string dir = program_directory();
    if (dir.empty()) return {};
    return {dir, dir + installed};
}

std::string installed_data_file(const std::string& name) {
    // Only a plain file name: nothing outside the installed places.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) return {};
    for (const std::string& place : installed_places(kInstalledDataDirectory)) {
        std::string path = place + name;
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), R_OK) == 0) return path;
    }
    return {};
}

}  // namespace tarvo
