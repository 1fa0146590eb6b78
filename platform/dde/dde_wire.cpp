#include "platform/dde/dde_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tarvo::dde {
namespace {

// Messages whose header ends in a payload's byte count.
bool takes_payload(const std::string& verb) {
    return verb == "DATA" || verb == "ADVDATA" || verb == "POKE" || verb == "EXECUTE";
}

int milliseconds_left(Deadline deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// One byte before the deadline; -1 on time-out or close.
int read_byte(int fd, Deadline deadline) {
    for (;;) {
        unsigned char c = 0;
        ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
        if (n == 1) return c;
        if (n == 0) return -1;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        int left = milliseconds_left(deadline);
        if (left == 0) return -1;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) < 0 && errno != EINTR) return -1;
    }
}

std::string folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string(runtime) + "/tarvo-dde";
    return "/tmp/tarvo-dde-" + std::to_string(::geteuid());
}

}  // namespace

std::string socket_path(std::string_view service) {
    if (service.empty() || service.size() > 64 || service.front() == '.') return {};
    for (char c : service)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.'))
            return {};
    return folder() + "/" + std::string(service);
}

bool make_socket_folder(std::string* error) {
    std::string dir = folder();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0) {
        if (error) *error = dir + ": not a private folder of this user";
        return false;
    }
    return true;
}

void limit_send_time(int fd, std::chrono::milliseconds limit) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool peer_is_same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

bool send_message(int fd, const std::vector<std::string>& words, std::optional<std::string_view> payload) {
    std::string out;
    for (const auto& w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    if (payload) out += ' ' + std::to_string(payload->size());
    out += '\n';
    if (payload) out.append(*payload);
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<Message> read_message(int fd, Deadline deadline) {
    std::string header;
    for (;;) {
        int c = read_byte(fd, deadline);
        if (c < 0) return std::nullopt;
        if (c == '\n') break;
        if (header.size() >= 512) return std::nullopt;
        header.push_back(static_cast<char>(c));
    }
    Message m;
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find(' ', at);
        if (end == std::string::npos) end = header.size();
        if (end > at) m.words.push_back(header.substr(at, end - at));
        at = end + 1;
    }
    if (m.words.empty()) return std::nullopt;
    if (takes_payload(m.words[0])) {
        const std::string& count = m.words.back();
        if (m.words.size() < 2 || count.empty() || count.size() > 8 ||
            count.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        std::size_t n = std::stoul(count);
        if (n > kMaxPayload) return std::nullopt;
        m.words.pop_back();
        m.payload.reserve(n);
        while (m.payload.size() < n) {
            char buf[4096];
            ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - m.payload.size()), MSG_DONTWAIT);
            if (got > 0) {
                m.payload.append(buf, static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return std::nullopt;
            int left = milliseconds_left(deadline);
            if (left == 0) return std::nullopt;
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, left);
        }
    }
    return m;
}

}  // namespace tarvo::dde
