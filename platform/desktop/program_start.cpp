#include "platform/desktop/program_start.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

extern char** environ;

namespace tarvo::desktop_queries {
namespace fs = std::filesystem;
namespace {

std::string on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + std::string(name);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

int spawn_and_wait(const std::vector<std::string>& argv) {
    std::vector<char*> raw;
    for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return -2;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string terminal_program() {
    if (const char* t = std::getenv("TARVO_TERMINAL"); t && *t) return std::string(t) == "none" ? std::string() : t;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    if (!(x && *x) && !(w && *w)) return {};
    for (const char* name : {"x-terminal-emulator", "xterm"})
        if (std::string found = on_path(name); !found.empty()) return found;
    return {};
}

std::vector<std::string> terminal_arguments(const std::string& terminal, const std::string& title,
                                            const std::string& command, const std::string& status_file) {
    // $1 the command, $2 the status file: the script itself is fixed text.
    return {terminal, "-T", title, "-e", "/bin/sh", "-c", "/bin/sh -c \"$1\"; echo $? > \"$2\"", "doswin",
            command, status_file};
}

int run_in_console(const std::string& command, const std::string& title) {
    std::string terminal = terminal_program();
    if (terminal.empty()) return spawn_and_wait({"/bin/sh", "-c", command});
    // The terminal's own exit status is not the command's: the command's
    // comes back through a file in a private directory.
    std::string dir_template = (fs::temp_directory_path() / "tarvo-console-XXXXXX").string();
    if (!::mkdtemp(dir_template.data())) return -2;
    std::string status_file = dir_template + "/status";
    int started = spawn_and_wait(terminal_arguments(terminal, title, command, status_file));
    int status = -1;
    if (std::ifstream in(status_file); in >> status) {
    } else {
        status = started == -2 ? -2 : -1;
    }
    std::error_code ec;
    fs::remove_all(dir_template, ec);
    return status;
}

}  // namespace tarvo::desktop_queries
