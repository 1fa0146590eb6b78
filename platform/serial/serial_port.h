#pragma once
// A serial port through termios: opened raw, configured from a descriptor
// (baud rate, data bits, parity, stop bits), DTR raised, with a reader
// thread that moves what arrives into a receive ring. Only the reader thread
// advances the ring's write position and only the runtime its read position;
// when the ring is full the reader stops taking bytes (the kernel keeps them
// and the line's flow control, if any, holds the sender), so nothing that
// was received is ever overwritten.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarvo::serial {

inline constexpr std::size_t kRingBytes = 4096;

struct LineSettings {
    int baud = 9600;
    int data_bits = 8;  // 5-8
    int parity = 0;     // 0 none, 1 odd, 2 even
    int stop_bits = 1;  // 1 or 2
};

// Modem-status bits of the status word, as the line reports them.
inline constexpr int kCts = 0x10, kDsr = 0x20, kRing = 0x40, kRlsd = 0x80;
// Output queue empty.
inline constexpr int kOutputEmpty = 0x100;

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device, sets the line and starts the reader; false (nothing
    // left open) with the reason in error() when any step fails.
    bool open(const std::string& device, const LineSettings& line);
    void close();
    bool is_open() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

    // Writes the bytes; gives up when none could go for `timeout_ms`. The bytes written.
    std::size_t write(std::string_view bytes, int timeout_ms = 1000);
    // Takes at most `max` waiting bytes from the ring.
    std::string take(std::size_t max);
    // Waits up to `timeout_ms` until at least one byte waits; the count waiting.
    std::size_t wait_for_data(int timeout_ms);
    std::size_t waiting() const;
    // The next waiting byte without taking it, 0 when none.
    int peek() const;
    bool reader_busy() const { return busy_.load(); }
    // Modem-status bits and the output-queue-empty flag.
    int status() const;
    // Raises or drops DTR and RTS.
    void set_dtr(bool on);
    void set_rts(bool on);

private:
    void reader();

    int fd_ = -1;
    int wake_[2] = {-1, -1};  // the pipe that ends the reader's wait
    std::string error_;
    std::thread thread_;
    std::atomic<bool> run_{false};
    std::atomic<bool> busy_{false};
    std::vector<unsigned char> ring_ = std::vector<unsigned char>(kRingBytes);
    std::atomic<std::size_t> write_pos_{0};  // advanced by the reader only
    std::atomic<std::size_t> read_pos_{0};   // advanced by the runtime only
};

// The device of port COMn: TARVO_COMn when set, else /dev/ttyUSB(n-1) when
// TARVO_COM_DEVICES=usb, else /dev/ttyS(n-1).
std::string device_of_port(int n);

}  // namespace tarvo::serial
