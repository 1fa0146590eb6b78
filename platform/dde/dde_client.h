#pragma once
// The DDE client of a run: a conversation with one service and topic about
// one item. Every transaction waits at most the time-out. After connecting
// it asks for the item once; when nothing is there it starts a hot link
// (ADVISE), and texts the server sends later wait until read.
//   client -> server: CONNECT topic | REQUEST item | ADVISE item |
//                     POKE item n + bytes | EXECUTE n + bytes
//   server -> client: OK | NO | NONE | DATA item n + bytes | ADVDATA item n + bytes
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::dde {

class DdeClient {
public:
    // States: not connected, connected, data received and not yet read.
    enum State : int { kNotConnected = 0, kConnected = 1, kReceived = 2 };

    DdeClient() = default;
    ~DdeClient();
    DdeClient(const DdeClient&) = delete;
    DdeClient& operator=(const DdeClient&) = delete;

    void set_timeout(std::chrono::milliseconds t) { timeout_ = t; }
    // Connects and asks for the item once; false (state 0) when refused.
    bool connect(std::string_view service, std::string_view topic, std::string_view item);
    void disconnect();
    // The state, after taking a text the hot link brought.
    int state();
    // The waiting text (state 2) or the item asked for now; nullopt when nothing came.
    std::optional<std::string> request();
    bool poke(std::string_view text);
    bool execute(std::string_view command);
    void set_item(std::string_view item) { item_ = item; }

private:
    std::optional<std::string> exchange(const std::vector<std::string>& words, std::optional<std::string_view> payload,
                                        bool* accepted);
    void take_pushed();

    int fd_ = -1;
    int state_ = kNotConnected;
    std::string item_ = "Command";
    std::string received_;
    std::chrono::milliseconds timeout_{10000};
};

}  // namespace tarvo::dde
