#pragma once
// A workload timed as a user waits for it: /bin/sh -c COMMAND in a work
// directory, from spawning it until it has ended, with the peak resident
// memory of the processes it waited for.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

extern char** environ;

namespace tarvo::bench {

struct ProcessRun {
    double seconds = -1;  // negative: it failed
    long peak_kb = 0;
};

inline ProcessRun run_in(const std::string& dir, const std::string& command) {
    std::string cmd = "cd '" + dir + "' && " + command;
    const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    ProcessRun r;
    auto t = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return r;
    int status = 0;
    struct rusage use {};
    ::wait4(pid, &status, 0, &use);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) r.seconds = s;
    r.peak_kb = use.ru_maxrss;
    return r;
}

inline double timed_in(const std::string& dir, const std::string& command) { return run_in(dir, command).seconds; }

}  // namespace tarvo::bench
