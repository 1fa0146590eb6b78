#include "platform/files/file_modes.h"

#include <sys/stat.h>

#include <fstream>
#include <mutex>

namespace tarvo::files {

namespace {

// The umask is read from the process status, which leaves it alone; where
// that is missing it is set and put back once, before any thread needs it.
mode_t read_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) != 0) continue;
        try {
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
        } catch (...) {
            break;
        }
    }
    mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

}  // namespace

mode_t new_file_mode() {
    static std::once_flag once;
    static mode_t mask = 022;
    std::call_once(once, [] { mask = read_umask(); });
    return 0666 & ~mask;
}

mode_t replacement_mode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
    return new_file_mode();
}

}  // namespace tarvo::files
