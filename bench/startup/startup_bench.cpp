// The start of an empty headless job, timed as a user sees it: from the
// process start to its end, the real program with a key script that only
// ends the run, in a fresh directory each time, against the sqlite3 shell
// started on an empty in-memory database and told to quit. Prints the median
// and the quartiles of many runs of each, and the ratio of the medians.
// Usage: tarvo_bench_startup [runs] [program] (another build of the program
// to compare, e.g. an older one).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Milliseconds from spawning `argv` in `dir` (standard input and output on
// /dev/null) until it has ended; negative when it did not end with status 0.
double run_once(const std::vector<std::string>& argv, const std::string& dir) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // the working directory is changed here, not in the child: posix_spawn
    // has no portable chdir action in this C library
    std::string here = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    int status = 0;
    if (rc == 0) ::waitpid(pid, &status, 0);
    auto end = std::chrono::steady_clock::now();
    std::filesystem::current_path(here);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

struct Figures {
    double median = 0, low = 0, high = 0;  // median, first and third quartile (ms)
};

Figures figures_of(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t[t.size() / 4], t[t.size() * 3 / 4]};
}

std::string sqlite3_path() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (std::string p = std::string(dir) + "/sqlite3"; ::access(p.c_str(), X_OK) == 0) return p;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    if (runs < 4) runs = 4;
    const std::string program = argc > 2 ? argv[2] : TARVO_PROGRAM;
    const std::string sqlite3 = sqlite3_path();
    if (sqlite3.empty()) {
        std::fprintf(stderr, "no sqlite3 shell (scripts/install-deps.sh installs it)\n");
        return 1;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const std::filesystem::path top = pattern;
    const std::string keys = (top / "end.keys").string();
    std::ofstream(keys) << "; ends the run at the command line\n";

    std::vector<double> ours, theirs;
    bool failed = false;
    // Alternated run by run, so that a busy moment of the machine falls on both.
    for (int i = 0; i < runs && !failed; ++i) {
        const std::filesystem::path dir = top / ("run" + std::to_string(i));
        std::filesystem::create_directory(dir);
        double t = run_once({program, "--headless", "--keys", keys}, dir.string());
        double s = run_once({sqlite3, ":memory:", ".quit"}, top.string());
        std::filesystem::remove_all(dir);
        if (t < 0 || s < 0) {
            std::fprintf(stderr, "%s did not end normally\n", t < 0 ? program.c_str() : sqlite3.c_str());
            failed = true;
        }
        ours.push_back(t);
        theirs.push_back(s);
    }
    std::filesystem::remove_all(top);
    if (failed) return 1;
    Figures a = figures_of(ours), b = figures_of(theirs);
    std::printf("start and end of an empty job, %d runs each (median, quartiles)\n", runs);
    std::printf("wintarvo --headless: %.2f ms (%.2f-%.2f)\n", a.median, a.low, a.high);
    std::printf("sqlite3 :memory: .quit: %.2f ms (%.2f-%.2f)\n", b.median, b.low, b.high);
    std::printf("ratio wintarvo/sqlite3: %.2f\n", a.median / b.median);
    return 0;
}
