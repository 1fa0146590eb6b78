#pragma once
// The progress of a long transfer on the message line: the bytes done
// against the size, first shown after a second and then at most four times
// a second; cleared when the transfer ends.
#include <chrono>
#include <cstdint>
#include <string>

namespace tarvo {
class Session;
}

namespace tarvo::ftp {

class TransferProgress {
public:
    TransferProgress(Session& session, std::string name);
    ~TransferProgress();
    TransferProgress(const TransferProgress&) = delete;
    TransferProgress& operator=(const TransferProgress&) = delete;

    // `total` 0 or less: the size is not known.
    void update(std::int64_t done, std::int64_t total);

private:
    Session& session_;
    std::string name_;
    std::chrono::steady_clock::time_point start_, shown_;
    bool visible_ = false;
};

}  // namespace tarvo::ftp
