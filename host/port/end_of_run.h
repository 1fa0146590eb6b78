#pragma once
// Thrown on a RuntimeThread to end the whole run, not just the current
// command: the top-level loop lets it pass its recovery point (which catches
// only TarvoError) and goes straight to the end of the run with its exit code.
#include <exception>
#include <string>

namespace tarvo {

class EndOfRun : public std::exception {
public:
    explicit EndOfRun(int exit_code, std::string reason = {}) : exit_code_(exit_code), reason_(std::move(reason)) {}
    int exit_code() const noexcept { return exit_code_; }
    // One line for the user when the run did not end normally; may be empty.
    const std::string& reason() const noexcept { return reason_; }
    const char* what() const noexcept override { return reason_.empty() ? "end of run" : reason_.c_str(); }

private:
    int exit_code_;
    std::string reason_;
};

// Exit codes of the program.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitUsage = 2;           // bad Linux option or key script
inline constexpr int kExitKeysExhausted = 3;   // headless: key script ran out outside the command line
inline constexpr int kExitStartFailed = 4;     // too little memory, screen fonts missing
inline constexpr int kExitOutputLost = 5;      // output of the run (a print job or file) could not be completed

}  // namespace tarvo
