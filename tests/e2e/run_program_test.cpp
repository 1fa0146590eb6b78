// The helper that runs the program (a *_test.cpp so that it is built into the
// test executable; it holds no tests of its own).
#include "tests/e2e/run_program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvo::e2e {

// TARVO_BINARY_DIR is fixed at build time, so each test runs the program built alongside it.
std::string program_path() { return TARVO_BINARY_DIR "/app/wintarvo"; }

// mkdtemp replaces the XXXXXX in place and creates the directory. A failure throws, so a test
// never runs without its folder.
TempDir::TempDir() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/tarvo-e2e-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream(file(name), std::ios::binary) << content;
}

// A missing file gives an empty string, not an error.
std::string TempDir::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TempDir::exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

// The empty default prefix matches every name. Sorting lets tests compare whole lists.
std::vector<std::string> TempDir::list(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

Running::Running(const std::string& directory, const std::vector<std::string>& arguments) {
    static int counter = 0;
    // The test process id and a counter keep the output file names of several runs in one
    // directory apart. The leading ".run" keeps them out of list("tarvo").
    std::string base = directory + "/.run" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    out_path_ = base + ".out";
    err_path_ = base + ".err";
    int pipe_fds[2];
    // O_CLOEXEC stops the write end from leaking into the program. dup2 leaves the copy on fd 0
    // open across exec.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args{program_path()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child reports any setup failure as exit code 127 and never returns into the test.
        if (out < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(127);
        ::dup2(pipe_fds[0], 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[0]);
    // The parent keeps only the write end. Closing it is what gives the program end of input.
    input_ = pipe_fds[1];
}

// Kills and reaps a program that is still running, so no zombie is left. After finish, pid_ is -1
// and this step is skipped.
Running::~Running() {
    close_input();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::unlink(out_path_.c_str());
    ::unlink(err_path_.c_str());
}

// Repeats the write until every byte is sent. A failed write stops quietly.
void Running::type(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(input_, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

// Resetting to -1 lets finish and the destructor both call this safely.
void Running::close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

void Running::signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

// Input is closed first, so that a program reading to end of input can finish. waitpid is polled
// without blocking, every 10 ms, for up to `seconds`. On timeout the program is killed. A killed
// or signalled run keeps exit_code at -1.
Outcome Running::finish(int seconds) {
    close_input();
    Outcome outcome;
    int status = 0;
    bool ended = eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
    if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    } else if (WIFEXITED(status)) {
        outcome.exit_code = WEXITSTATUS(status);
    }
    pid_ = -1;
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // Output is read only after the program has ended, so the files are complete.
    outcome.out = slurp(out_path_);
    outcome.err = slurp(err_path_);
    return outcome;
}

Outcome run(const std::string& directory, const std::vector<std::string>& arguments, int seconds) {
    Running running(directory, arguments);
    return running.finish(seconds);
}

}  // namespace tarvo::e2e
