#pragma once
// Where the bytes of a print job go on Linux: a print queue of the print
// server (the job is kept in a private temporary file and submitted whole at
// the end), a device file such as /dev/lp0, or a plain file that appears
// whole under its name at the end. No command line is ever built.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarvo::printing {

enum class SinkKind { queue, device, file };

struct SinkTarget {
    SinkKind kind = SinkKind::file;
    std::string name;           // queue name, device path or file path (Linux)
    std::string title;          // the job's name at the print server
    // The document format for a queue: raw bytes reach the printer unchanged;
    // "application/pdf" for rendered pages.
    std::string format = "application/vnd.cups-raw";
};

class PrintSink {
public:
    virtual ~PrintSink() = default;
    // False when the bytes could not be written (`error()` says why).
    virtual bool write(std::string_view bytes) = 0;
    // Completes the job: submits the queue job, closes the device, renames the
    // file into place. False with `error()` when that failed.
    virtual bool finish() = 0;
    // Abandons the job: nothing reaches the printer that is not there yet, and
    // no temporary file remains.
    virtual void cancel() = 0;
    // The parallel port's status byte, or -1 where there is no port to ask.
    virtual int status() const { return -1; }
    // Writes what the destination takes now: the count of bytes written, fewer
    // (even 0) while a device is busy, -1 on an error (`error()` says why).
    virtual long write_now(std::string_view bytes) { return write(bytes) ? static_cast<long>(bytes.size()) : -1; }
    // Waits at most `milliseconds` for a busy device to take bytes again.
    virtual void wait_ready(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
    const std::string& error() const { return error_; }

protected:
    std::string error_;
};

// Opens the target; nullptr with `error` when it cannot be opened.
std::unique_ptr<PrintSink> open_sink(const SinkTarget& target, std::string& error);

// The destinations of the print server (the printer pick list), the default
// one first; empty when no server answers.
std::vector<std::string> queue_names();

// Whether queue `name` of the print server takes jobs: false for a queue the
// server does not know, one that rejects jobs, or one that is stopped.
bool queue_takes_jobs(const std::string& name);

// The device of parallel port `port` (0-based): "/dev/lp0" for port 0.
std::string port_device(int port);

}  // namespace tarvo::printing
