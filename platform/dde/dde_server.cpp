#include "platform/dde/dde_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dde/dde_wire.h"

namespace tarvo::dde {
namespace {

constexpr auto kAnswerTime = std::chrono::seconds(5);

bool fill_address(sockaddr_un& address, const std::string& path) {
    if (path.size() >= sizeof address.sun_path) return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// True when a program answers on the socket at `path`.
bool someone_listens(const std::string& path) {
    sockaddr_un address{};
    if (!fill_address(address, path)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool listens = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return listens;
}

}  // namespace

DdeServer::~DdeServer() { stop(); }

bool DdeServer::start(std::string service, std::string topic, std::string item, std::string* error) {
    stop();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (listen_fd_ >= 0) ::close(listen_fd_);
        listen_fd_ = -1;
        return false;
    };
    std::string path = socket_path(service);
    if (path.empty()) return fail("service name: " + service);
    if (!make_socket_folder(error)) return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        // A socket left by a program that ended is taken over; anything else stays.
        if (!S_ISSOCK(info.st_mode)) return fail(path + ": not a socket");
        if (someone_listens(path)) return fail(service + ": served by another program");
        ::unlink(path.c_str());
    }
    sockaddr_un address{};
    if (!fill_address(address, path)) return fail(path + ": name too long");
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return fail(std::strerror(errno));
    mode_t old = ::umask(0177);
    int bound = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(old);
    if (bound != 0 || ::listen(listen_fd_, 16) != 0) return fail(path + ": " + std::strerror(errno));
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe");
    service_ = std::move(service);
    topic_ = std::move(topic);
    item_ = std::move(item);
    path_ = path;
    {
        std::lock_guard lock(mutex_);
        state_ = kStarted;
        buffer_ = "Nic";
    }
    thread_ = std::thread([this] { serve(); });
    return true;
}

void DdeServer::stop() {
    if (thread_.joinable()) {
        char c = 1;
        [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    for (Client& c : clients_) ::close(c.fd);
    clients_.clear();
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        ::unlink(path_.c_str());
    }
    listen_fd_ = -1;
    for (int& p : wake_) {
        if (p >= 0) ::close(p);
        p = -1;
    }
    state_ = kNotStarted;
}

int DdeServer::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string DdeServer::buffer() const {
    std::lock_guard lock(mutex_);
    return buffer_;
}

bool DdeServer::post(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (state_ < kConnected) return false;
    buffer_ = std::string(text);
    state_ = kWaiting;
    bool sent = false;
    for (Client& c : clients_) {
        if (!c.advising || c.fd < 0) continue;
        // A client that takes nothing for the send time is dropped (its stream is cut).
        if (send_message(c.fd, {"ADVDATA", item_}, buffer_))
            sent = true;
        else
            ::shutdown(c.fd, SHUT_RDWR);
    }
    if (sent) state_ = kConnected;
    return true;
}

void DdeServer::drop(Client& c) {
    ::close(c.fd);
    c.fd = -1;
}

void DdeServer::answer(Client& c) {
    auto m = read_message(c.fd, std::chrono::steady_clock::now() + kAnswerTime);
    if (!m) {
        std::lock_guard lock(mutex_);
        return drop(c);
    }
    const std::string& verb = m->words[0];
    std::string arg = m->words.size() > 1 ? m->words[1] : std::string();
    std::lock_guard lock(mutex_);
    if (verb == "CONNECT" && arg == topic_) {
        c.connected = true;
        if (state_ == kStarted) state_ = kConnected;
        send_message(c.fd, {"OK"});
    } else if (verb == "ADVISE" && c.connected && arg == item_) {
        c.advising = true;
        send_message(c.fd, {"OK"});
    } else if (verb == "REQUEST" && c.connected && arg == item_) {
        if (state_ == kWaiting) {
            send_message(c.fd, {"DATA", item_}, buffer_);
            state_ = kConnected;
        } else {
            send_message(c.fd, {"NONE"});
        }
    } else {
        send_message(c.fd, {"NO"});
    }
}

void DdeServer::serve() {
    for (;;) {
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        {
            std::lock_guard lock(mutex_);
            for (const Client& c : clients_) fds.push_back({c.fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0 && !peer_is_same_user(fd)) {
                ::close(fd);
            } else if (fd >= 0) {
                limit_send_time(fd, kAnswerTime);
                std::lock_guard lock(mutex_);
                clients_.push_back({fd});
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Client* c = nullptr;
            {
                std::lock_guard lock(mutex_);
                for (Client& each : clients_)
                    if (each.fd == fds[i].fd) c = &each;
            }
            if (c) answer(*c);
        }
        std::lock_guard lock(mutex_);
        std::erase_if(clients_, [](const Client& c) { return c.fd < 0; });
    }
}

}  // namespace tarvo::dde
