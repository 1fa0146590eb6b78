#include "platform/dde/dde_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/dde/dde_wire.h"

namespace tarvo::dde {

DdeClient::~DdeClient() { disconnect(); }

void DdeClient::disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    state_ = kNotConnected;
    received_.clear();
}

bool DdeClient::connect(std::string_view service, std::string_view topic, std::string_view item) {
    disconnect();
    item_ = item;
    std::string path = socket_path(service);
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !peer_is_same_user(fd)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    limit_send_time(fd_, timeout_);
    bool accepted = false;
    exchange({"CONNECT", std::string(topic)}, std::nullopt, &accepted);
    if (!accepted) {
        disconnect();
        return false;
    }
    state_ = kConnected;
    bool got = false;
    if (auto data = exchange({"REQUEST", item_}, std::nullopt, &got); data) {
        received_ = *data;
        state_ = kReceived;
    } else {
        // Nothing yet: the server sends the item when it changes.
        exchange({"ADVISE", item_}, std::nullopt, &accepted);
    }
    return true;
}

std::optional<std::string> DdeClient::exchange(const std::vector<std::string>& words,
                                               std::optional<std::string_view> payload, bool* accepted) {
    *accepted = false;
    if (fd_ < 0 || !send_message(fd_, words, payload)) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + timeout_;
    for (;;) {
        auto m = read_message(fd_, deadline);
        if (!m) return std::nullopt;
        const std::string& verb = m->words[0];
        if (verb == "ADVDATA") {
            // A text of the hot link that came before the answer.
            received_ = m->payload;
            state_ = kReceived;
            continue;
        }
        *accepted = verb == "OK" || verb == "DATA";
        if (verb == "DATA") return m->payload;
        return std::nullopt;
    }
}

void DdeClient::take_pushed() {
    while (fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return;
        auto m = read_message(fd_, std::chrono::steady_clock::now() + timeout_);
        if (!m) {
            // The server went away.
            disconnect();
            return;
        }
        if (m->words[0] == "ADVDATA") {
            received_ = m->payload;
            state_ = kReceived;
        }
    }
}

int DdeClient::state() {
    take_pushed();
    return state_;
}

std::optional<std::string> DdeClient::request() {
    take_pushed();
    if (state_ == kReceived) {
        state_ = kConnected;
        return std::exchange(received_, std::string());
    }
    if (state_ != kConnected) return std::nullopt;
    bool accepted = false;
    auto data = exchange({"REQUEST", item_}, std::nullopt, &accepted);
    if (state_ == kReceived && !data) {
        state_ = kConnected;
        return std::exchange(received_, std::string());
    }
    return data;
}

bool DdeClient::poke(std::string_view text) {
    bool accepted = false;
    exchange({"POKE", item_}, text, &accepted);
    return accepted;
}

bool DdeClient::execute(std::string_view command) {
    bool accepted = false;
    exchange({"EXECUTE"}, command, &accepted);
    return accepted;
}

}  // namespace tarvo::dde
