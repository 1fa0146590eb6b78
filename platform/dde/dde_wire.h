#pragma once
// The wire of DDE conversations between programs of one user: a Unix stream
// socket per service under $XDG_RUNTIME_DIR/tarvo-dde (the folder 0700, the
// socket 0600; both ends check the other's user with SO_PEERCRED). Every
// message is a header line of blank-separated ASCII words ended by LF; a
// header whose last word is a byte count is followed by exactly that many
// bytes of payload.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::dde {

// The most payload bytes one message may carry.
inline constexpr std::size_t kMaxPayload = 1 << 20;

using Deadline = std::chrono::steady_clock::time_point;

struct Message {
    std::vector<std::string> words;  // the header's words
    std::string payload;
};

// The socket path of a service; empty for a name that is not a plain word
// (letters, digits, '_', '-', '.', not starting with '.').
std::string socket_path(std::string_view service);
// Creates the services' folder (0700) when missing; false when it is not ours.
bool make_socket_folder(std::string* error = nullptr);
// Bounds every send on the socket: a peer that stops reading cannot hold the sender.
void limit_send_time(int fd, std::chrono::milliseconds limit);
// True when the peer of a connected socket runs as this user.
bool peer_is_same_user(int fd);

// Writes one message; a payload adds its byte count as the header's last word.
bool send_message(int fd, const std::vector<std::string>& words, std::optional<std::string_view> payload = {});
// Reads one message before the deadline; nullopt on time-out, close or a
// malformed header. DATA, ADVDATA, POKE and EXECUTE carry a payload.
std::optional<Message> read_message(int fd, Deadline deadline);

}  // namespace tarvo::dde
