#pragma once
// Runs the real program in a directory, as a user would, and collects what
// it left: exit code, standard output and error. Every wait is bounded: a
// program that does not end is killed and the test fails instead of hanging.
#include <string>
#include <vector>

namespace tarvo::e2e {

std::string program_path();

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& content) const;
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
    Running(const std::string& directory, const std::vector<std::string>& arguments);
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

// Waits (bounded) until `ready` holds; false when it never does.
template <class F>
bool eventually(F ready, int seconds = 30);

}  // namespace tarvo::e2e

#include <chrono>
#include <thread>

template <class F>
bool tarvo::e2e::eventually(F ready, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ready();
}
