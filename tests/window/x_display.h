#pragma once
// Test helpers for a real window: a private Xvfb server on a display number
// it picks itself, commands run with a time limit (xdotool, xwd), XWD
// screenshots read back into pixels, and closing windows the way a window
// manager does. Every wait is bounded.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvo::xtest {

class XvfbServer {
public:
    // Starts Xvfb (1024x768, 24 bits) on a display it finds free itself
    // (-displayfd: no fixed number, so a stale lock left by a killed run is
    // never in the way) and waits at most 10 s until it says it is ready.
    // ok() is false when that failed.
    XvfbServer();
    ~XvfbServer();  // stops the server it started, by its pid
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& display() const { return display_; }  // ":1"
    const std::string& error() const { return error_; }

private:
    int pid_ = -1;
    std::string display_, error_;
};

struct CommandResult {
    int exit_code = -1;  // -1: killed at the time limit
    std::string out;
};

// Runs argv[0] from PATH with DISPLAY set; output is collected; killed after `seconds`.
CommandResult run_command(const std::vector<std::string>& argv, const std::string& display, int seconds = 10);
bool have_program(const std::string& name);

struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, top row first
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// Reads an XWD file (24/32-bit TrueColor ZPixmap); false with a message.
bool read_xwd(const std::string& path, Screenshot& shot, std::string& error);

// A started program with DISPLAY set, in a directory; killed (by its pid) if it still runs at the end.
class Program {
public:
    Program(const std::string& path, const std::vector<std::string>& args, const std::string& directory,
            const std::string& display);
    ~Program();
    int pid() const { return pid_; }
    // Waits at most `seconds` for the end; kills it after that and returns -1.
    int wait(int seconds);

private:
    int pid_ = -1;
};

// The first visible window of a process (xdotool search --pid), polled for at most `seconds`; empty if none.
std::string find_window(int pid, const std::string& display, int seconds);

// Polls `ready` every 20 ms for at most `ms`; its last answer.
bool poll_until(const std::function<bool()>& ready, int ms = 5000);

// Whether window `id` is mapped and shown (its parents too).
bool is_viewable(const std::string& display, const std::string& id);
// A viewable top-level window whose title (_NET_WM_NAME or WM_NAME, compared
// as bytes) is `title`; "" when none. Unlike `xdotool search --name` it does
// not depend on the locale decoding the title's property type.
std::string find_titled_window(const std::string& display, const std::string& title);

// What a window manager's close button sends (WM_DELETE_WINDOW) to window
// `id`; false when there is no such window.
bool send_close(const std::string& display, unsigned long id);

// Sends the close to every top-level window on the display (the test's own
// server: every window there is the test's): it ends every modal loop that
// waits for an answer (a message box, a drawn box, a popup menu). Returns how
// many windows it reached.
int close_every_window(const std::string& display);

}  // namespace tarvo::xtest
