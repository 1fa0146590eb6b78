#pragma once
// A workload timed as a user waits for it: /bin/sh -c COMMAND in a work
// directory, from spawning it until it has ended, with the peak resident
// memory of the processes it waited for; the median of several runs.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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

// The median of `runs` runs of `command` in `dir`, `prepare` before each
// (not timed); negative, with the command named, when a run failed.
inline double median_in(const std::string& dir, int runs, const std::string& command,
                        const std::function<void()>& prepare = {}) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        if (prepare) prepare();
        double s = timed_in(dir, command);
        if (s < 0) {
            std::fprintf(stderr, "failed: %s\n", command.c_str());
            return -1;
        }
        t.push_back(s);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace tarvo::bench
