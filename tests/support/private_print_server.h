#pragma once
// A private print server for tests: the system's `cupsd` started in the
// foreground with its own configuration, spool and log directories (all in a
// scratch directory), listening on a Unix socket there (no port to choose, so
// parallel runs cannot collide), with one raw queue whose device is a socket
// on loopback that the listener took first (port 0, read back). A small
// listener on that socket keeps what each job delivers. The server is stopped
// by its process id. Header only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/wait_child.h"

namespace tarvo::test_support {

class PrivatePrintServer {
public:
    static constexpr const char* kDaemon = "/usr/sbin/cupsd";
    static bool available() { return ::access(kDaemon, X_OK) == 0; }

    // `accepting` false: the queue rejects jobs. `configuration`: more lines
    // of the server's configuration (a limit that makes it refuse a job).
    explicit PrivatePrintServer(const std::string& queue = "raw1", bool accepting = true,
                                const std::string& configuration = {})
        : dir_("tarvo-cups"), queue_(queue) {
        if (dir_.path.empty() || !available()) return;
        ::chmod(dir_.path.c_str(), 0755);  // the backend runs as the server's user
        listener_ = listen_loopback(listener_port_);
        if (listener_ < 0) return;
        socket_ = dir_ / "cups.sock";
        for (const char* d : {"etc", "spool", "tmp", "cache", "run", "log"}) ::mkdir((dir_ / d).c_str(), 0755);
        write(dir_ / "etc/cupsd.conf",
              "Listen " + socket_ +
                  "\nLogLevel warn\nBrowsing No\nDefaultAuthType None\nWebInterface No\n"
                  "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n" + configuration);
        std::string files;
        for (auto [key, sub] : {std::pair{"ServerRoot", "etc"}, {"RequestRoot", "spool"}, {"TempDir", "tmp"},
                                {"CacheDir", "cache"}, {"StateDir", "run"}})
            files += std::string(key) + " " + (dir_ / sub) + "\n";
        files += "AccessLog " + (dir_ / "log/access_log") + "\nErrorLog " + (dir_ / "log/error_log") +
                 "\nPageLog " + (dir_ / "log/page_log") + "\n";
        write(dir_ / "etc/cups-files.conf", files);
        write(dir_ / "etc/printers.conf", "<Printer " + queue_ + ">\nDeviceURI socket://127.0.0.1:" +
                                              std::to_string(listener_port_) +
                                              "\nState Idle\nAccepting " + (accepting ? "Yes" : "No") +
                                              "\nShared No\n</Printer>\n");
        accept_thread_ = std::thread([this] { accept_jobs(); });
        std::string conf = dir_ / "etc/cupsd.conf", files_conf = dir_ / "etc/cups-files.conf";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(kDaemon, kDaemon, "-f", "-c", conf.c_str(), "-s", files_conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ready when the socket answers (bounded).
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (socket_.size() >= sizeof a.sun_path) return;
        socket_.copy(a.sun_path, socket_.size());
        for (int i = 0; i < 200 && !ready_; ++i) {
            int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) ready_ = true;
            ::close(s);
            if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    ~PrivatePrintServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            wait_child(pid_, 20);
        }
        stop_ = true;
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR), ::close(listener_);
        if (accept_thread_.joinable()) accept_thread_.join();
    }

    bool ready() const { return ready_; }
    // The server as CUPS_SERVER or cupsSetServer() take it: its socket's path.
    std::string address() const { return socket_; }
    const std::string& queue() const { return queue_; }

    // The bytes of the n-th job that reached the printer socket, waiting at
    // most `seconds` for it; empty when none came.
    std::string job(std::size_t n, int seconds = 30) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(seconds), [&] { return jobs_.size() > n; });
        return jobs_.size() > n ? jobs_[n] : std::string();
    }
    std::size_t jobs_so_far() {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    static int listen_loopback(int& port) {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a = loopback(0);
        socklen_t len = sizeof a;
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 4) != 0 ||
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            ::close(s);
            return -1;
        }
        port = ntohs(a.sin_port);
        return s;
    }
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    void accept_jobs() {
        while (!stop_) {
            int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0) return;
            timeval tv{30, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            std::string data;
            char buf[65536];
            ssize_t n;
            while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) data.append(buf, static_cast<std::size_t>(n));
            ::close(c);
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(data));
            arrived_.notify_all();
        }
    }

    TempDir dir_;
    std::string queue_, socket_;
    int listener_ = -1, listener_port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::thread accept_thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> jobs_;
};

}  // namespace tarvo::test_support
