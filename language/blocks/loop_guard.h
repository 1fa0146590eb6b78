#pragma once
// Ends a count-block loop that never reaches its `.break`: the Esc key and
// the session's time limit stop it with an error. Keys are looked at only
// once a block has run many passes, so that a short loop never takes a key
// typed ahead; after that, a key other than Esc is left where the host can
// show the next key without taking it, and used up where it cannot.
#include <chrono>
#include <cstdint>
#include <optional>

namespace tarvo {
class HostPort;
}
namespace tarvo::interp {
class Interpreter;
}

namespace tarvo::blocks {

inline constexpr int kTimeLimitError = 999;
inline constexpr std::uint64_t kPassesBeforeKeys = 1u << 16;
inline constexpr std::uint64_t kKeyInterval = 1u << 12;
inline constexpr std::uint64_t kClockInterval = 1u << 8;

class LoopGuard {
public:
    using Clock = std::chrono::steady_clock;
    LoopGuard(HostPort* host, std::optional<Clock::time_point> deadline) : host_(host), deadline_(deadline) {}

    // One pass back to a loop head. Throws TarvoError: number 0 with the
    // interruption text for Esc, kTimeLimitError when the limit has passed.
    void operator()();
    std::uint64_t passes() const { return passes_; }
    std::optional<Clock::time_point> deadline() const { return deadline_; }

private:
    HostPort* host_;
    std::optional<Clock::time_point> deadline_;
    std::uint64_t passes_ = 0;
};

// The guard for a block run by `interpreter`: its session's keyboard and the
// time limit its `end N` set.
LoopGuard loop_guard_for(interp::Interpreter& interpreter);

// The message of an interruption by Esc (internal code page).
extern const char* const kInterruptedByEsc;

}  // namespace tarvo::blocks
