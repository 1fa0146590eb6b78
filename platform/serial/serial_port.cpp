/*
 * A serial device is opened raw and non-blocking, configured through termios, and read by a
 * background thread that copies arriving bytes into a fixed ring. The ring has one producer
 * (reader) and one consumer (take, peek, waiting). Both positions only grow; their difference is
 * the count waiting and their value modulo kRingBytes is the slot. open must set the descriptor,
 * wake pipe and positions before it starts the thread. close signals the thread through the pipe
 * and joins it before it closes any descriptor. Writes go straight to the descriptor on the
 * calling thread.
 */
#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tarvo::serial {
namespace {

// Any rate not listed yields B0, which open rejects as "line settings": 14400 fails there before
// the device is touched.
speed_t speed_of(int baud) {
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
    }
}

}  // namespace

// Port 1 is TARVO_COM1 when set, else /dev/ttyS0, or /dev/ttyUSB0 when TARVO_COM_DEVICES is "usb".
std::string device_of_port(int n) {
    std::string key = "TARVO_COM" + std::to_string(n);
    if (const char* set = std::getenv(key.c_str()); set && *set) return set;
    const char* kind = std::getenv("TARVO_COM_DEVICES");
    if (kind && std::strcmp(kind, "usb") == 0) return "/dev/ttyUSB" + std::to_string(n - 1);
    return "/dev/ttyS" + std::to_string(n - 1);
}

SerialPort::~SerialPort() { close(); }

bool SerialPort::open(const std::string& device, const LineSettings& line) {
    // Reopening first stops the old reader and closes the old descriptors.
    close();
    error_.clear();
    speed_t speed = speed_of(line.baud);
    if (speed == B0 || line.data_bits < 5 || line.data_bits > 8 || line.parity < 0 || line.parity > 2 ||
        (line.stop_bits != 1 && line.stop_bits != 2)) {
        error_ = "line settings";
        return false;
    }
    // Non-blocking, so the open does not wait for carrier and reads and writes return EAGAIN; the
    // reader and write() rely on poll instead.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_ = device + ": " + std::strerror(errno);
        return false;
    }
    termios t{};
    if (!isatty(fd) || tcgetattr(fd, &t) != 0) {
        error_ = device + ": not a serial line";
        ::close(fd);
        return false;
    }
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // The size, parity, stop and hardware flow bits are cleared before being set from
    // LineSettings; CLOCAL ignores modem lines, CREAD enables the receiver.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag |= line.data_bits == 5 ? CS5 : line.data_bits == 6 ? CS6 : line.data_bits == 7 ? CS7 : CS8;
    // Parity 1 is odd; 2 sets PARENB alone, which is even. INPCK turns on input parity checking.
    if (line.parity) {
        t.c_cflag |= PARENB;
        if (line.parity == 1) t.c_cflag |= PARODD;
        t.c_iflag |= INPCK;
    }
    if (line.stop_bits == 2) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VSTART] = 17;
    t.c_cc[VSTOP] = 19;
    // With VMIN and VTIME 0, read returns at once with whatever is queued.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        error_ = device + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Discards bytes queued in both directions before the new settings took effect.
    tcflush(fd, TCIOFLUSH);
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error_ = "pipe";
        ::close(fd);
        return false;
    }
    // Published before the thread starts so reader() sees a valid descriptor and an empty ring.
    fd_ = fd;
    write_pos_ = 0;
    read_pos_ = 0;
    run_ = true;
    thread_ = std::thread([this] { reader(); });
    set_dtr(true);
    return true;
}

void SerialPort::close() {
    if (thread_.joinable()) {
        // run_ goes false before the wake byte, so the woken reader sees it and leaves instead of
        // waiting out its 200 ms poll.
        run_ = false;
        char c = 1;
        [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
        thread_.join();
    }
    // Closed only after the join, so the reader never polls a closed descriptor.
    for (int& p : wake_) {
        if (p >= 0) ::close(p);
        p = -1;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    busy_ = false;
}

void SerialPort::reader() {
    while (run_) {
        // Unsigned subtraction stays right as positions grow: write 4100, read 10 gives 4090
        // waiting and room 6.
        std::size_t room = kRingBytes - (write_pos_.load() - read_pos_.load(std::memory_order_acquire));
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
        // A full ring waits for the runtime to take bytes; the rest stays in the
        // kernel's queue and is read when there is room again.
        int n = ::poll(fds, room ? 2 : 1, room ? 200 : 10);
        if (!run_) break;
        // Skips reading on timeout, full ring or no readiness; a hang-up or error with room sleeps
        // 10 ms so the loop does not spin.
        if (n <= 0 || !room || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (room && (fds[1].revents & (POLLHUP | POLLERR))) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        busy_ = true;
        std::size_t w = write_pos_.load();
        std::size_t at = w % kRingBytes;
        // Bounded by room and by the ring's end so one read never wraps: at 4090 with room 100 it
        // reads at most 6, the rest next pass.
        std::size_t chunk = std::min(room, kRingBytes - at);
        ssize_t got = ::read(fd_, ring_.data() + at, chunk);
        // The release store makes the bytes visible before the new position; waiting() pairs it
        // with an acquire load.
        if (got > 0) write_pos_.store(w + static_cast<std::size_t>(got), std::memory_order_release);
        busy_ = false;
        if (got <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::size_t SerialPort::waiting() const {
    return write_pos_.load(std::memory_order_acquire) - read_pos_.load();
}

int SerialPort::peek() const {
    if (!waiting()) return 0;
    return ring_[read_pos_.load() % kRingBytes];
}

std::string SerialPort::take(std::size_t max) {
    std::size_t n = std::min(max, waiting());
    std::string out;
    out.reserve(n);
    std::size_t r = read_pos_.load();
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(ring_[(r + i) % kRingBytes]));
    // Released only after the copy, so the reader reuses those slots only once they were read.
    read_pos_.store(r + n, std::memory_order_release);
    return out;
}

std::size_t SerialPort::wait_for_data(int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Checks every 5 ms and stops early when the port is closed.
    while (!waiting() && fd_ >= 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return waiting();
}

std::size_t SerialPort::write(std::string_view bytes, int timeout_ms) {
    if (fd_ < 0) return 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            // The time-out counts from the last progress: a long write to a
            // live peer is never cut short.
            done += static_cast<std::size_t>(n);
            end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
            continue;
        }
        // Other errors end the write with the count so far; EAGAIN and EINTR wait for the line.
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
    return done;
}

int SerialPort::status() const {
    if (fd_ < 0) return 0;
    int bits = 0, lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) == 0) {
        if (lines & TIOCM_CTS) bits |= kCts;
        if (lines & TIOCM_DSR) bits |= kDsr;
        if (lines & TIOCM_RNG) bits |= kRing;
        if (lines & TIOCM_CD) bits |= kRlsd;
    }
    int queued = 0;
    // A failed TIOCOUTQ also reports the output queue as empty.
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued == 0) bits |= kOutputEmpty;
    return bits;
}

void SerialPort::set_dtr(bool on) {
    if (fd_ < 0) return;
    int bit = TIOCM_DTR;
    // TIOCMBIS raises the line, TIOCMBIC drops it; the ioctl result is not checked.
    ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void SerialPort::set_rts(bool on) {
    if (fd_ < 0) return;
    int bit = TIOCM_RTS;
    ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

}  // namespace tarvo::serial
