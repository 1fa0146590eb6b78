#include "platform/system/desktop_open.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace tarvo::sys {

bool is_program(const std::string& linux_path) {
    struct stat st {};
    return ::stat(linux_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(linux_path.c_str(), X_OK) == 0;
}

bool open_with_desktop(const std::string& linux_path) {
    // A name that starts with '-' goes as ./NAME, never read as an option.
    std::string opener = "xdg-open";
    std::string path = linux_path;
    if (!path.empty() && path[0] == '-') path = "./" + path;
    char* argv[] = {opener.data(), path.data(), nullptr};
    pid_t pid = 0;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group: an interrupt of the program does not reach the opened application.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    int failed = posix_spawnp(&pid, opener.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return false;
    // Not waited for (an opener may stay with its application); reaped aside so it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace tarvo::sys
