#pragma once
// Runs the real program in a directory, as a user would, and collects what
// it left: exit code, standard output and error, the screen dump. Every wait
// is bounded: a program that does not end is killed and the test fails
// instead of hanging.
#include <string>
#include <vector>

namespace tarvo::test_support {

// The built program, or the one TARVO_PROGRAM_UNDER_TEST names.
std::string program_path();

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write_bytes(const std::string& name, const std::string& bytes) const;
    // UTF-8 text stored in the program's code page.
    void write_text(const std::string& name, const std::string& utf8) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Names in the directory that start with `prefix`, sorted.
    std::vector<std::string> list(const std::string& prefix = {}) const;

private:
    std::string path_;
};

struct Outcome {
    int exit_code = -1;  // -1: killed after the time limit or by a signal
    std::string out, err;
};

// A started program; standard input is a pipe the test writes to.
class Running {
public:
    // `environment`: "NAME=VALUE" sets, a bare "NAME" removes.
    Running(const std::string& directory, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment = {}, const std::string& program = program_path());
    ~Running();  // kills the program if it still runs
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    void type(const std::string& text);
    void close_input();
    void signal(int sig);
    // Waits at most `seconds`; kills the program after that.
    Outcome finish(int seconds = 60);

private:
    int pid_ = -1;
    int input_ = -1;
    std::string out_path_, err_path_;
};

// Runs to the end with an empty, closed standard input.
Outcome run(const std::string& directory, const std::vector<std::string>& arguments, int seconds = 60);

// A headless run driven by a key script, with its screen dump.
struct ProgramRun {
    int exit_code = -1;
    std::string err;
    std::vector<std::string> rows;  // the screen dump up to its last non-empty row
};

struct HeadlessOptions {
    std::string program = program_path();
    std::vector<std::string> environment;  // as for Running
    int seconds = 60;
};

// Writes `keys` to run.keys, runs `program --headless --keys run.keys
// --screen-dump screen.txt arguments...` in `dir`.
ProgramRun run_headless(const Workspace& dir, const std::string& keys, const std::vector<std::string>& arguments,
                        const HeadlessOptions& options = {});

// The dump's rows up to the last non-empty one.
std::vector<std::string> screen_rows(const std::string& dump);
std::string joined(const std::vector<std::string>& rows);
bool has_row(const std::vector<std::string>& rows, const std::string& row);
bool has_row_starting(const std::vector<std::string>& rows, const std::string& start);

// Waits (bounded) until `ready` holds; false when it never does.
template <class F>
bool eventually(F ready, int seconds = 30);

}  // namespace tarvo::test_support

#include <chrono>
#include <thread>

template <class F>
bool tarvo::test_support::eventually(F ready, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ready();
}
