/*
 * Launches and supervises the child processes of the window tests (a private Xvfb, short commands
 * whose standard output is collected, the program under test) with fork and exec, and reads XWD
 * screenshots into 0xRRGGBB pixels. wait_child and stop_child are the shared core: every wait
 * polls waitpid with WNOHANG every 20 ms up to a deadline, and a child still running is sent
 * SIGTERM, then SIGKILL. Each X11 helper opens its own connection, installs note_x_error under
 * x_mutex so that a window gone meanwhile only sets x_failed, and restores the previous handler
 * before closing the connection.
 */
#include "tests/window/x_display.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Xlib last: its macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tarvo::xtest {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for a child at most `ms`; returns its exit code, or -2 if it still runs.
int wait_child(int pid, int ms) {
    // With ms 0 the child is checked exactly once and -2 comes back if it still runs. A child
    // ended by a signal gives -1, as does a waitpid error such as a pid already reaped.
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        int r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        if (Clock::now() >= until) return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void stop_child(int pid) {
    // A pid of 0 or below is skipped because kill with such a value would signal a whole process
    // group or every process. After SIGTERM the child gets 3 s; SIGKILL then gets 3 s more to be
    // reaped.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (wait_child(pid, 3000) == -2) {
        ::kill(pid, SIGKILL);
        wait_child(pid, 3000);
    }
}

// The pointers point into the strings of args, so args must outlive the result and must not be
// resized; the trailing nullptr ends the list as exec requires.
std::vector<char*> c_args(std::vector<std::string>& args) {
    std::vector<char*> out;
    for (auto& a : args) out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

XvfbServer::XvfbServer() {
    if (!have_program("Xvfb")) {
        error_ = "Xvfb is not installed";
        return;
    }
    // The server writes the number of the display it took to this pipe once
    // it accepts connections.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "no pipe for Xvfb";
        return;
    }
    int pid = ::fork();
    if (pid == 0) {
        // Xvfb's standard streams go to /dev/null so its messages do not mix into the test output.
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
        // The pipe was made with O_CLOEXEC, which would close the write end at exec; the duplicate
        // stays open and its number is what -displayfd is told to write to.
        int fd = ::dup(fds[1]);  // without close-on-exec
        std::string number = std::to_string(fd);
        ::execlp("Xvfb", "Xvfb", "-displayfd", number.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The write end is already closed in the parent, so once the server exits the read below sees
    // end of file instead of waiting out the 10 s.
    if (pid < 0) {
        ::close(fds[0]);
        error_ = "Xvfb could not be started";
        return;
    }
    std::string said;
    auto until = Clock::now() + std::chrono::seconds(10);
    char buf[32];
    // Reads until a newline or the deadline; a poll that times out or is interrupted only makes
    // the loop recompute the time left. For example "1\n" later yields the display ":1".
    while (said.find('\n') == std::string::npos) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) continue;
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;  // the server ended before it was ready
        said.append(buf, std::size_t(n));
    }
    ::close(fds[0]);
    // Only digits followed directly by a newline from a server that still runs are accepted: empty
    // text, "12" with no newline, "x\n", or a server that exited after writing all lead to
    // stopping it.
    std::size_t digits = said.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos || said[digits] != '\n' || wait_child(pid, 0) != -2) {
        stop_child(pid);
        error_ = "Xvfb did not report a display within 10 s";
        return;
    }
    // pid_ is set only on success, so ok() stays false and the destructor does nothing after any
    // failure.
    pid_ = pid;
    display_ = ":" + said.substr(0, digits);
}

XvfbServer::~XvfbServer() { stop_child(pid_); }

bool have_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    // With PATH unset the search falls back to /usr/bin:/bin. An empty entry, such as the end of
    // "/usr/bin:", is tried as "/" + name, because the loop runs once more when start equals the
    // size.
    std::string p = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string candidate = p.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

CommandResult run_command(const std::vector<std::string>& argv, const std::string& display, int seconds) {
    CommandResult result;
    int fds[2];
    // A failed pipe returns exit_code -1 with no output, the same as a command killed at the time
    // limit.
    if (::pipe2(fds, O_CLOEXEC) != 0) return result;
    int pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0), ::dup2(null, 2);
        ::setenv("DISPLAY", display.c_str(), 1);
        // c_args needs strings it can point into with non-const pointers, so argv is copied first.
        std::vector<std::string> args = argv;
        auto c = c_args(args);
        ::execvp(c[0], c.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // Reads until end of file, when every writer has closed the pipe, or until the deadline.
    auto until = Clock::now() + std::chrono::seconds(seconds);
    char buf[4096];
    for (;;) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) continue;
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        result.out.append(buf, std::size_t(n));
    }
    ::close(fds[0]);
    // Reading and reaping share the one deadline, so the whole call stays within `seconds`; a
    // child still running when no time is left is stopped and reported as -1.
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
    int code = wait_child(pid, std::max(left, 0));
    if (code == -2) {
        stop_child(pid);
        code = -1;
    }
    result.exit_code = code;
    return result;
}

bool read_xwd(const std::string& path, Screenshot& shot, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto be32 = [&](std::size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + at;
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    };
    if (data.size() < 100) {
        error = "no XWD header";
        return false;
    }
    std::uint32_t header_size = be32(0), format = be32(8), width = be32(16), height = be32(20);
    std::uint32_t byte_order = be32(28), bpp = be32(44), bytes_per_line = be32(48);
    std::uint32_t red_mask = be32(56), green_mask = be32(60), blue_mask = be32(64), ncolors = be32(76);
    if (format != 2 || (bpp != 32 && bpp != 24)) {
        error = "unsupported XWD format " + std::to_string(format) + "/" + std::to_string(bpp);
        return false;
    }
    // Pixels follow the header and ncolors colour entries of 12 bytes each; header_size 100 with
    // 256 colours puts them at 100 + 3072 = 3172.
    std::size_t offset = header_size + std::size_t(ncolors) * 12;
    if (data.size() < offset + std::size_t(bytes_per_line) * height) {
        error = "XWD file truncated";
        return false;
    }
    // Counts the trailing zero bits of a mask, so 0xFF0000 gives 16; a zero mask gives 0.
    auto shift_of = [](std::uint32_t mask) {
        int s = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++s;
        return s;
    };
    int rs = shift_of(red_mask), gs = shift_of(green_mask), bs = shift_of(blue_mask);
    shot.width = int(width), shot.height = int(height);
    shot.pixels.assign(std::size_t(width) * height, 0);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + offset + std::size_t(y) * bytes_per_line +
                            std::size_t(x) * (bpp / 8);
            std::uint32_t v = 0;
            // byte_order 0 takes the first byte as the least significant, any other value the
            // last; 24 bpp reads 3 bytes per pixel, 32 bpp reads 4.
            for (std::uint32_t i = 0; i < bpp / 8; ++i)
                v |= std::uint32_t(p[byte_order == 0 ? i : bpp / 8 - 1 - i]) << (8 * i);
            std::uint32_t r = (v & red_mask) >> rs, g = (v & green_mask) >> gs, b = (v & blue_mask) >> bs;
            // Each channel is cut to 8 bits and packed as 0xRRGGBB; v = 0x123456 with red mask
            // 0xFF0000 gives r = 0x12.
            shot.pixels[std::size_t(y) * width + x] = (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
        }
    return true;
}

Program::Program(const std::string& path, const std::vector<std::string>& args, const std::string& directory,
                 const std::string& display) {
    // A failed fork leaves pid_ at -1, so wait returns -1 and the destructor does nothing;
    // standard output and error stay inherited, only standard input goes to /dev/null.
    pid_ = ::fork();
    if (pid_ == 0) {
        // A child that cannot enter the directory exits with 127 before exec, as does one whose
        // execv fails; execv uses path as given, without a PATH search.
        if (::chdir(directory.c_str()) != 0) ::_exit(127);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::setenv("DISPLAY", display.c_str(), 1);
        std::vector<std::string> all = {path};
        all.insert(all.end(), args.begin(), args.end());
        auto c = c_args(all);
        ::execv(c[0], c.data());
        ::_exit(127);
    }
}

Program::~Program() {
    if (pid_ > 0) stop_child(pid_);
}

// wait(20) polls for 20000 ms. pid_ becomes -1 after either outcome, so the destructor never
// signals a reaped pid and a second call returns -1.
int Program::wait(int seconds) {
    if (pid_ <= 0) return -1;
    int code = wait_child(pid_, seconds * 1000);
    if (code == -2) {
        stop_child(pid_);
        code = -1;
    }
    pid_ = -1;
    return code;
}

std::string find_window(int pid, const std::string& display, int seconds) {
    auto until = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {  // searched at least once, also with no time to wait
        // Each search is limited to 5 s; the first line of a successful, non-empty answer is
        // returned as the window id.
        CommandResult r = run_command({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, display, 5);
        if (r.exit_code == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
        if (Clock::now() >= until) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool poll_until(const std::function<bool()>& ready, int ms) {
    // ready is called once more after the deadline, so even ms 0 gives one answer.
    for (auto until = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < until;) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

namespace {

// X errors (a window that went meanwhile) are answers here, not the end of the test program.
bool x_failed = false;
int note_x_error(Display*, XErrorEvent*) {
    // Returning 0 lets Xlib go on; the flag is the only record of the error.
    x_failed = true;
    return 0;
}

// Sends the ClientMessage a window manager would: WM_PROTOCOLS carrying WM_DELETE_WINDOW and
// CurrentTime. The caller must hold x_mutex and have installed note_x_error; the flag is cleared
// first so an earlier error does not count.
bool close_on(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    x_failed = false;
    XSendEvent(d, w, False, NoEventMask, &e);
    // XSync waits for the server's answer, so an error for a missing window has set x_failed
    // before it is read.
    XSync(d, False);
    return !x_failed;
}

// It also guards x_failed, which every helper below shares.
std::mutex x_mutex;  // the error handler is process-wide

}  // namespace

bool is_viewable(const std::string& display, const std::string& id) {
    std::lock_guard lock(x_mutex);
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    XErrorHandler previous = XSetErrorHandler(note_x_error);
    x_failed = false;
    XWindowAttributes a{};
    // The id must be decimal text for stoul; IsViewable means the window and all its ancestors are
    // mapped.
    bool viewable = XGetWindowAttributes(d, Window(std::stoul(id)), &a) && !x_failed && a.map_state == IsViewable;
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return viewable;
}

std::string find_titled_window(const std::string& display, const std::string& title) {
    std::lock_guard lock(x_mutex);
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return "";
    XErrorHandler previous = XSetErrorHandler(note_x_error);
    x_failed = false;
    // _NET_WM_NAME is tried before WM_NAME; the first viewable direct child of the root whose
    // title matches byte for byte wins.
    const Atom names[] = {XInternAtom(d, "_NET_WM_NAME", False), XA_WM_NAME};
    std::string found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && found.empty(); ++i) {
            XWindowAttributes a{};
            // A child that vanished or is not viewable is skipped rather than ending the search.
            if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
            for (Atom name : names) {
                XTextProperty text{};
                if (!XGetTextProperty(d, children[i], &text, name) || !text.value) continue;
                std::string value(reinterpret_cast<const char*>(text.value), text.nitems);
                XFree(text.value);
                if (value == title) {
                    found = std::to_string(children[i]);
                    break;
                }
            }
        }
        if (children) XFree(children);
    }
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return found;
}

bool send_close(const std::string& display, unsigned long id) {
    std::lock_guard lock(x_mutex);
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    XErrorHandler previous = XSetErrorHandler(note_x_error);
    bool sent = close_on(d, Window(id));
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return sent;
}

int close_every_window(const std::string& display) {
    std::lock_guard lock(x_mutex);
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return 0;
    XErrorHandler previous = XSetErrorHandler(note_x_error);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int reached = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        // Each window counts as reached when sending to it raised no X error.
        for (unsigned i = 0; i < count; ++i) reached += close_on(d, children[i]);
        if (children) XFree(children);
    }
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return reached;
}

}  // namespace tarvo::xtest
