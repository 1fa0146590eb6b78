#pragma once
// The DDE server of a run: one service with one topic and one item whose
// value is a text buffer of 300 bytes. A thread of its own accepts the
// service's clients (same user only) and answers them:
//   CONNECT topic    -> OK (state 1) | NO
//   ADVISE item      -> OK (the client gets ADVDATA with each new text) | NO
//   REQUEST item     -> DATA n + bytes when a new text waits (state 2 -> 1) | NONE
//   anything else    -> NO
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarvo::dde {

inline constexpr std::size_t kBufferBytes = 300;

class DdeServer {
public:
    // States: not started, started, a client connected, a new text waits.
    enum State : int { kNotStarted = -1, kStarted = 0, kConnected = 1, kWaiting = 2 };

    DdeServer() = default;
    ~DdeServer();
    DdeServer(const DdeServer&) = delete;
    DdeServer& operator=(const DdeServer&) = delete;

    // Registers the service; false (with the reason) when it cannot, or when
    // another program serves it already.
    bool start(std::string service, std::string topic, std::string item, std::string* error = nullptr);
    void stop();
    int state() const;
    // With a client connected: keeps the text (the caller bounds it to the
    // buffer), sends it to advising clients, or keeps it for a request
    // (state 2). False when no client is connected.
    bool post(std::string_view text);
    std::string buffer() const;

private:
    struct Client {
        int fd = -1;
        bool connected = false;  // CONNECT to our topic accepted
        bool advising = false;
    };
    void serve();
    void answer(Client& c);
    void drop(Client& c);

    std::string service_, topic_, item_, path_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Client> clients_;  // under mutex_
    std::string buffer_ = "Nic";   // under mutex_
    int state_ = kNotStarted;      // under mutex_
};

}  // namespace tarvo::dde
