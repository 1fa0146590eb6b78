#include "platform/print/print_sink.h"

#include "platform/system/system_error_text.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files/file_modes.h"

namespace tarvo::printing {
namespace {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string temporary_directory() {
    const char* t = std::getenv("TMPDIR");
    std::string dir = t && *t ? t : "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
}

// What every sink shares: an open descriptor the bytes are written to whole,
// and the name its error texts carry.
class DescriptorSink : public PrintSink {
public:
    bool write(std::string_view bytes) override {
        if (fd_ < 0) return false;
        if (write_all(fd_, bytes)) return true;
        fail();
        return false;
    }

protected:
    DescriptorSink(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    // Closes the descriptor; false with the error when the close failed.
    bool close_descriptor() {
        bool ok = ::close(fd_) == 0;
        fd_ = -1;
        if (!ok) fail();
        return ok;
    }
    void drop_descriptor() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void fail() { error_ = sys::path_error(path_, errno); }

    std::string path_;
    int fd_;
};

// The job collects in a private file (mode 0600) that is submitted whole and
// then removed, so an abandoned job leaves nothing at the server.
class QueueSink final : public DescriptorSink {
public:
    QueueSink(SinkTarget target, int fd, std::string path)
        : DescriptorSink(std::move(path), fd), target_(std::move(target)) {}
    ~QueueSink() override { cancel(); }
    bool finish() override {
        if (fd_ < 0) return false;
        bool ok = close_descriptor();
        if (ok) {
            cups_option_t* options = nullptr;
            int count = 0;
            if (target_.format == CUPS_FORMAT_RAW) count = cupsAddOption("raw", "true", count, &options);
            else count = cupsAddOption("document-format", target_.format.c_str(), count, &options);
            std::string title = target_.title.empty() ? "Tarvo" : target_.title;
            // A server that wants a password refuses the job: the runtime never
            // waits for one typed on a terminal nobody watches.
            cupsSetPasswordCB2([](const char*, http_t*, const char*, const char*, void*) -> const char* { return nullptr; },
                               nullptr);
            int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, target_.name.c_str(), path_.c_str(), title.c_str(), count,
                                     options);
            cupsFreeOptions(count, options);
            if (job == 0) {
                ok = false;
                error_ = target_.name + ": " + cupsLastErrorString();
            }
        }
        ::unlink(path_.c_str());
        path_.clear();
        return ok;
    }
    void cancel() override {
        drop_descriptor();
        if (!path_.empty()) ::unlink(path_.c_str());
        path_.clear();
    }

private:
    SinkTarget target_;
};

// A device is written as the bytes come; what was written stays written. It
// is open without blocking, so a busy printer (or a pipe nobody reads) takes
// fewer bytes and the print job decides how long to wait.
class DeviceSink final : public DescriptorSink {
public:
    DeviceSink(std::string path, int fd) : DescriptorSink(std::move(path), fd) {}
    ~DeviceSink() override { cancel(); }
    long write_now(std::string_view bytes) override {
        if (fd_ < 0) return -1;
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) break;
                fail();
                return -1;
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<long>(done);
    }
    void wait_ready(int milliseconds) override {
        if (fd_ < 0) return;
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, milliseconds);
    }
    bool finish() override {
        if (fd_ < 0) return false;
        return close_descriptor();
    }
    void cancel() override { drop_descriptor(); }
    int status() const override {
        int s = 0;
        if (fd_ < 0 || ::ioctl(fd_, LPGETSTATUS, &s) != 0) return -1;
        return s & 0xFF;
    }
};

// A print file is written beside its name and renamed over it when complete.
class FileSink final : public DescriptorSink {
public:
    FileSink(std::string path, std::string temp, int fd) : DescriptorSink(std::move(path), fd), temp_(std::move(temp)) {}
    ~FileSink() override { cancel(); }
    bool finish() override {
        if (fd_ < 0) return false;
        bool ok = ::fsync(fd_) == 0;
        ok = ::close(fd_) == 0 && ok;
        fd_ = -1;
        if (ok && std::rename(temp_.c_str(), path_.c_str()) == 0) {
            temp_.clear();
            return true;
        }
        fail();
        ::unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    void cancel() override {
        drop_descriptor();
        if (!temp_.empty()) ::unlink(temp_.c_str());
        temp_.clear();
    }

private:
    std::string temp_;
};

}  // namespace

std::unique_ptr<PrintSink> open_sink(const SinkTarget& target, std::string& error) {
    switch (target.kind) {
    case SinkKind::queue: {
        if (target.name.empty()) {
            error = "no print queue";
            return nullptr;
        }
        std::string path = temporary_directory() + "tarvo-print-XXXXXX";
        int fd = ::mkostemp(path.data(), O_CLOEXEC);  // mode 0600
        if (fd < 0) {
            error = sys::path_error(path, errno);
            return nullptr;
        }
        ::fchmod(fd, 0600);
        return std::make_unique<QueueSink>(target, fd, path);
    }
    case SinkKind::device: {
        // Without blocking: a device that nobody serves (a pipe without a
        // reader) is an error at once rather than a wait without end.
        int fd = ::open(target.name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            error = sys::path_error(target.name, errno);
            return nullptr;
        }
        return std::make_unique<DeviceSink>(target.name, fd);
    }
    case SinkKind::file: {
        // A folder of that name could never be replaced by the file: said now, not at the end.
        struct stat st {};
        if (::stat(target.name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            error = target.name + ": " + std::strerror(EISDIR);
            return nullptr;
        }
        std::string temp = target.name + ".XXXXXX";
        int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) {
            error = sys::path_error(target.name, errno);
            return nullptr;
        }
        // The mode of the print file it replaces, else what the umask allows
        // (the temporary file itself is made owner-only and never through a link).
        ::fchmod(fd, files::replacement_mode(target.name));
        return std::make_unique<FileSink>(target.name, temp, fd);
    }
    }
    error = "unknown target";
    return nullptr;
}

std::vector<std::string> queue_names() {
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        std::string name = dests[i].name;
        if (dests[i].instance) name += std::string("/") + dests[i].instance;
        if (dests[i].is_default) names.insert(names.begin(), name);
        else names.push_back(name);
    }
    cupsFreeDests(n, dests);
    return names;
}

bool queue_takes_jobs(const std::string& name) {
    std::string queue = name, instance;
    if (std::size_t slash = name.find('/'); slash != std::string::npos)
        queue = name.substr(0, slash), instance = name.substr(slash + 1);
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), instance.empty() ? nullptr : instance.c_str());
    if (!dest) return false;
    const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    bool takes = !(accepting && std::string(accepting) == "false") && !(state && std::string(state) == "5");
    cupsFreeDests(1, dest);
    return takes;
}

std::string port_device(int port) { return "/dev/lp" + std::to_string(port < 0 ? 0 : port); }

}  // namespace tarvo::printing
