/*
 * Supplies key codes to a headless run from one of three origins: a whole script parsed at once
 * into pending_, an istream read line by line, or a file descriptor read through poll together
 * with a wake pipe. next() refills pending_ one parsed line at a time from whichever lazy origin
 * is set, and turns the Pause script key into a pause request instead of returning it. interrupt()
 * sets an atomic flag and writes a byte to the wake pipe so that a blocked poll in read_line
 * returns. The pipe is closed only when the source is destroyed or assigned over.
 */
#include "host/headless/key_source.h"

#include "host/keyboard/pause_request.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {

// Members start from their defaults (fd -1, no pipe), so the closes in the assignment find nothing
// to close.
KeySource::KeySource(KeySource&& o) noexcept { *this = std::move(o); }

// The donor's stream, descriptor and pipe are set to null or -1, so its destructor closes nothing
// that now belongs here; the interrupt flag pointer is copied, so both objects share one flag.
KeySource& KeySource::operator=(KeySource&& o) noexcept {
    if (this != &o) {
        close_descriptor();
        close_wake_pipe();
        pending_ = std::move(o.pending_);
        owned_ = std::move(o.owned_);
        in_ = o.in_;
        syntax_ = o.syntax_;
        line_ = o.line_;
        fd_ = o.fd_;
        owns_fd_ = o.owns_fd_;
        wake_[0] = o.wake_[0];
        wake_[1] = o.wake_[1];
        buffer_ = std::move(o.buffer_);
        interrupted_ = o.interrupted_;
        o.in_ = nullptr;
        o.fd_ = -1;
        o.wake_[0] = o.wake_[1] = -1;
    }
    return *this;
}

KeySource::~KeySource() {
    close_descriptor();
    close_wake_pipe();
}

// The input alone: the wake pipe stays until the source goes, because
// interrupt() may write to it from another thread at any time (a read end
// closed under it would end the process by SIGPIPE, a reused number would
// take the byte into another file).
void KeySource::close_descriptor() {
    // A borrowed descriptor, such as standard input for "-", is only forgotten; fd_ = -1 also
    // tells next() that the input has ended.
    if (fd_ >= 0 && owns_fd_) ::close(fd_);
    fd_ = -1;
}

void KeySource::close_wake_pipe() {
    for (int& w : wake_) {
        if (w >= 0) ::close(w);
        w = -1;
    }
}

KeySource KeySource::from_text(std::string_view text, const KeyScriptSyntax& syntax) {
    KeySource source;
    auto keys = parse_key_script(text, syntax);
    source.pending_.assign(keys.begin(), keys.end());
    return source;
}

KeySource KeySource::from_stream(std::istream& in, const KeyScriptSyntax& syntax) {
    KeySource source;
    source.in_ = &in;
    source.syntax_ = &syntax;
    return source;
}

KeySource KeySource::from_descriptor(int fd, bool owned, const KeyScriptSyntax& syntax) {
    KeySource source;
    source.fd_ = fd;
    source.owns_fd_ = owned;
    source.syntax_ = &syntax;
    // The write end is non-blocking, so interrupt() never blocks on a full pipe; if pipe2 fails,
    // read_line polls the input alone and a wait already inside poll is not cut short.
    if (::pipe2(source.wake_, O_CLOEXEC | O_NONBLOCK) != 0) source.wake_[0] = source.wake_[1] = -1;
    return source;
}

KeySource KeySource::from_file(const std::string& path, const KeyScriptSyntax& syntax) {
    // "-" reads standard input lazily and never closes it.
    if (path == "-") return from_descriptor(0, false, syntax);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot read key script " + path);
    // Anything other than a regular file (a FIFO or a device) is read lazily through its
    // descriptor rather than as a whole script.
    if (!S_ISREG(st.st_mode)) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("cannot read key script " + path);
        return from_descriptor(fd, true, syntax);
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (!file) throw std::runtime_error("cannot read key script " + path);
    // An empty file is not streamed, because inserting a streambuf that yields no characters sets
    // failbit and would be reported as unreadable.
    if (st.st_size > 0 && !(text << file.rdbuf())) throw std::runtime_error("cannot read key script " + path);
    return from_text(text.str(), syntax);
}

// The flag is set before the byte is written, so the poll woken by the byte sees true when it
// checks the flag; a write that fails on a full pipe still leaves a wake byte waiting.
void KeySource::interrupt() {
    *interrupted_ = true;
    if (wake_[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
    }
}

bool KeySource::interrupted() const { return *interrupted_; }

// One line from the descriptor, without its line feed; false at the end of
// the input or when interrupted.
bool KeySource::read_line(std::string& line) {
    // Complete lines are taken from buffer_ first; the descriptor is read only when no line feed
    // is buffered. With buffer "ab\ncd" this returns "ab" and keeps "cd".
    for (;;) {
        if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
            line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return true;
        }
        if (fd_ < 0 || *interrupted_) break;
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int r = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
        if (r < 0 && errno == EINTR) continue;
        // The flag is checked before reading, so an interrupt wins over input that is ready at the
        // same time.
        if (r < 0 || *interrupted_) break;
        char chunk[4096];
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero bytes (end of input) and any other read error both end the descriptor; what is left
        // in buffer_ is handed out below.
        if (n <= 0) {
            close_descriptor();
            break;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    // Buffered text "cd" with no line feed comes back as the last line; the next call finds fd_ at
    // -1 and buffer_ empty, and returns false.
    if (*interrupted_ || buffer_.empty()) return false;
    line = std::move(buffer_);  // a last line without its line feed
    buffer_.clear();
    return true;
}

// Pause keys are skipped because next() consumes them without returning them; nothing is read
// here, so peek() can give nothing while lines are still unread.
std::optional<KeyCode> KeySource::peek() const {
    for (KeyCode key : pending_)
        if (key != kPauseScriptKey) return key;
    return std::nullopt;
}

std::optional<KeyCode> KeySource::next() {
    for (;;) {
        // A line whose parse yields no keys leaves pending_ empty, so the loop reads another line.
        while (pending_.empty()) {
            std::string line;
            if (in_) {
                if (!std::getline(*in_, line)) {
                    // Dropping the stream makes every later call return nothing at once.
                    in_ = nullptr;
                    owned_.reset();
                    return std::nullopt;
                }
            } else if (fd_ >= 0 || !buffer_.empty()) {
                if (!read_line(line)) return std::nullopt;
            } else {
                return std::nullopt;
            }
            // line_ counts the lines read lazily, starting at 1, and is passed to parse_key_script
            // with each line.
            auto keys = parse_key_script(line, *syntax_, ++line_);
            pending_.assign(keys.begin(), keys.end());
        }
        KeyCode key = pending_.front();
        pending_.pop_front();
        // After a pause request the loop goes on, so Pause, Pause, A gives A and two requests.
        if (key != kPauseScriptKey) return key;
        // The Pause key makes no key: it asks the runtime to pause.
        keyboard::request_pause();
    }
}

}  // namespace tarvo
