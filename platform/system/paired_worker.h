#pragma once
// A second thread that does one part of a job while the caller does the
// other: the two halves of a block of independent records. The thread is
// kept between jobs (a pass hands it a part of every block it reads).
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace tarvo::sys {

class PairedWorker {
public:
    PairedWorker();
    ~PairedWorker();
    PairedWorker(const PairedWorker&) = delete;
    PairedWorker& operator=(const PairedWorker&) = delete;

    // Starts `part` on the second thread; one part at a time.
    void start(std::function<void()> part);
    // Waits until the part has ended; rethrows what it threw.
    void wait();
    // Waits, and forgets what it threw (the caller is already failing).
    void wait_quietly() noexcept;

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> part_;
    bool busy_ = false;
    bool ending_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace tarvo::sys
