/*
 * Runs the program under test as a child process in a test directory. Its standard input is a pipe
 * the test writes to, and its output and errors go to files that are read back when it ends.
 * Workspace owns a scratch directory and deletes it when destroyed. Running is started by its
 * constructor, and finish() collects the outcome; a Running destroyed without finish() kills its
 * child. run and run_headless wrap one Running each, and run_headless also turns the screen dump
 * into rows.
 */
#include "tests/support/program_run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/codepages/code_page.h"
#include "tests/support/file_bytes.h"

extern char** environ;

namespace tarvo::test_support {

namespace fs = std::filesystem;

// A set, non-empty TARVO_PROGRAM_UNDER_TEST wins; an empty one counts as unset, so the
// TARVO_PROGRAM default is used.
std::string program_path() {
    const char* other = std::getenv("TARVO_PROGRAM_UNDER_TEST");
    return other && *other ? other : TARVO_PROGRAM;
}

Workspace::Workspace() {
    std::string pattern = (fs::temp_directory_path() / "tarvo-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it needs the string's own writable buffer.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

Workspace::~Workspace() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(path_, ec);
}

void Workspace::write_bytes(const std::string& name, const std::string& bytes) const {
    // Creating parent directories lets names such as "sub/a.txt" be written directly.
    fs::create_directories(fs::path(file(name)).parent_path());
    std::ofstream(file(name), std::ios::binary) << bytes;
}

void Workspace::write_text(const std::string& name, const std::string& utf8) const {
    write_bytes(name, from_utf8(utf8));
}

std::string Workspace::read(const std::string& name) const {
    return slurp(file(name));
}

bool Workspace::exists(const std::string& name) const { return fs::exists(file(name)); }

std::vector<std::string> Workspace::list(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        std::string name = entry.path().filename().string();
        // rfind(prefix, 0) == 0 means "starts with", so an empty prefix matches every name; the
        // sort gives a fixed order.
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// The test's environment with `changes` applied, without the display
// variables: the program must never open a window in a test.
std::vector<std::string> child_environment(const std::vector<std::string>& changes) {
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = name_of(entry);
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY") continue;
        // Any change naming a variable drops the inherited entry, and only changes containing '='
        // are added back. So {"HOME"} unsets HOME, while {"HOME=/x"} replaces it.
        bool changed = std::any_of(changes.begin(), changes.end(),
                                   [&](const std::string& c) { return name_of(c) == name; });
        if (!changed) env.push_back(entry);
    }
    for (const auto& c : changes)
        if (c.find('=') != std::string::npos) env.push_back(c);
    return env;
}

}  // namespace

Running::Running(const std::string& directory, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const std::string& program) {
    // The pid plus this counter give each run in the process its own files, such as
    // ".run4242-3.out".
    static int counter = 0;
    std::string base = directory + "/.run" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    out_path_ = base + ".out";
    err_path_ = base + ".err";
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = child_environment(environment);
    // Everything the child needs is prepared before fork.
    std::vector<char*> argv, envp;
    // These pointers point into args and env, which stay alive through the fork and execve.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int pipe_fds[2];
    // Close-on-exec keeps the pipe's write end out of the program, so closing ours gives it end of
    // input; dup2 clears the flag on descriptor 0.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The files are opened before chdir because out_path_ starts with directory, which may be
        // relative.
        int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A failed setup exits with 127, the same code as a failed execve.
        if (out < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(127);
        ::dup2(pipe_fds[0], 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipe_fds[0]);
    input_ = pipe_fds[1];
}

Running::~Running() {
    // Closing input first lets the child see end of input; pid_ is still positive only if finish()
    // was not called.
    close_input();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::unlink(out_path_.c_str());
    ::unlink(err_path_.c_str());
}

// Loops over partial writes and retries after EINTR; any other failure ends the typing silently.
void Running::type(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(input_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

void Running::close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

void Running::signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

Outcome Running::finish(int seconds) {
    close_input();
    Outcome outcome;
    int status = 0;
    // Polls waitpid without blocking until the child ends or the seconds run out; a killed or
    // signalled child leaves exit_code at its default.
    bool ended = eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
    if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    } else if (WIFEXITED(status)) {
        outcome.exit_code = WEXITSTATUS(status);
    }
    // Marks the child as reaped, so the destructor neither kills nor waits again.
    pid_ = -1;
    outcome.out = slurp(out_path_);
    outcome.err = slurp(err_path_);
    return outcome;
}

Outcome run(const std::string& directory, const std::vector<std::string>& arguments, int seconds) {
    Running running(directory, arguments);
    return running.finish(seconds);
}

ProgramRun run_headless(const Workspace& dir, const std::string& keys, const std::vector<std::string>& arguments,
                        const HeadlessOptions& options) {
    dir.write_bytes("run.keys", keys);
    ::unlink(dir.file("screen.txt").c_str());
    std::vector<std::string> args{"--headless", "--keys", "run.keys", "--screen-dump", "screen.txt"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    Running running(dir.path(), args, options.environment, options.program);
    Outcome outcome = running.finish(options.seconds);
    ProgramRun run;
    run.exit_code = outcome.exit_code;
    run.err = outcome.err;
    run.rows = screen_rows(dir.read("screen.txt"));
    return run;
}

std::vector<std::string> screen_rows(const std::string& dump) {
    std::vector<std::string> rows;
    std::istringstream in(dump);
    // Splits at newlines and drops trailing empty rows: "a\n\nb\n\n" gives {"a", "", "b"}.
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

std::string joined(const std::vector<std::string>& rows) {
    std::string s;
    // Every row, the last one included, ends with a newline.
    for (const auto& r : rows) s += r + "\n";
    return s;
}

bool has_row(const std::vector<std::string>& rows, const std::string& row) {
    // Matches a whole row exactly; has_row_starting below matches a prefix.
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

bool has_row_starting(const std::vector<std::string>& rows, const std::string& start) {
    return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.rfind(start, 0) == 0; });
}

}  // namespace tarvo::test_support
