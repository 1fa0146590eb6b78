#pragma once
// The terminal's state while a run shows itself on it, and its restoration.
// enter() saves the line settings, switches to raw input (Ctrl+C and Ctrl+Z
// arrive as bytes, not signals), the alternate screen, application keypad,
// bracketed paste and SGR mouse reports. The terminal is put back by
// leave(), at exit, and from the handlers of fatal signals (a crash still
// leaves a usable terminal); a stop signal leaves it and a continue enters
// it again. Everything the handlers do is async-signal-safe.
#include <atomic>

namespace tarvo::terminal {

class TerminalMode {
public:
    // The descriptors of the terminal (input and output).
    TerminalMode(int input_fd, int output_fd) : in_(input_fd), out_(output_fd) {}
    ~TerminalMode() { leave(); }
    TerminalMode(const TerminalMode&) = delete;
    TerminalMode& operator=(const TerminalMode&) = delete;

    // False when `input_fd` is no terminal (nothing is changed then).
    bool enter();
    void leave();
    bool active() const;

    // The terminal's size in cells; false when it cannot be told.
    bool size(int& rows, int& columns) const;

    // A descriptor that becomes readable when the terminal was resized or
    // continued after a stop; read it empty with take_signals().
    int signal_fd() const;
    // Which of those happened since the last call.
    struct Signals {
        bool resized = false, continued = false;
    };
    Signals take_signals();

private:
    int in_, out_;
};

// Restores a terminal that enter() changed, from anywhere (a path that ends
// the process without unwinding). Safe in a signal handler.
void restore_terminal_now();

}  // namespace tarvo::terminal
