#include "host/terminal/terminal_mode.h"

#include <csignal>
#include <pthread.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tarvo::terminal {

namespace {

// The sequences that set the modes up and put them back, in reverse order.
constexpr char kEnterSequence[] =
    "\x1b[?1049h"          // alternate screen
    "\x1b[?1h\x1b="        // application cursor keys and keypad
    "\x1b[?2004h"          // bracketed paste
    "\x1b[?1000h\x1b[?1006h"  // mouse buttons, SGR reports
    "\x1b[?25l";           // cursor hidden until the first paint
constexpr char kLeaveSequence[] =
    "\x1b[?1006l\x1b[?1000l"
    "\x1b[?2004l"
    "\x1b[?1l\x1b>"
    "\x1b[0m\x1b[0 q\x1b[?25h"
    "\x1b[?1049l";

// State shared with the signal handlers: plain values only.
volatile sig_atomic_t g_active = 0;
int g_in = -1, g_out = -1;
termios g_saved;
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_resized = 0, g_continued = 0;
bool g_handlers_installed = false;
struct sigaction g_old_fatal[32];

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= std::size_t(n);
    }
}

void put_back() {
    if (!g_active) return;
    g_active = 0;
    write_all(g_out, kLeaveSequence, sizeof kLeaveSequence - 1);
    ::tcsetattr(g_in, TCSAFLUSH, &g_saved);
}

bool set_up() {
    termios raw = g_saved;
    // Raw input: no line editing, no echo, no signals from keys, no flow control.
    raw.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INPCK | ISTRIP | IXON | INLCR | IGNCR);
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(g_in, TCSAFLUSH, &raw) != 0) return false;
    write_all(g_out, kEnterSequence, sizeof kEnterSequence - 1);
    g_active = 1;
    return true;
}

void wake() {
    if (g_pipe[1] >= 0) {
        int saved = errno;
        char b = 1;
        [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &b, 1);
        errno = saved;
    }
}

void on_fatal(int sig) {
    put_back();
    // The signal's own action (core dump, end) follows as if nothing caught it.
    ::sigaction(sig, &g_old_fatal[sig], nullptr);
    ::raise(sig);
}

void on_winch(int) {
    g_resized = 1;
    wake();
}

void on_stop(int) {
    int saved = errno;
    const bool was_active = g_active;
    put_back();
    // Stop as the signal asks, with the terminal given back. The kernel drops
    // the stop for a process group that no shell could continue (orphaned):
    // then the run goes on at once and takes the terminal again.
    struct sigaction dfl{}, ours{};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGTSTP, &dfl, &ours);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    ::raise(SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);  // delivered here: stopped until SIGCONT
    ::pthread_sigmask(SIG_BLOCK, &tstp, nullptr);    // blocked again until the handler returns
    ::sigaction(SIGTSTP, &ours, nullptr);
    if (was_active) {
        ::tcgetattr(g_in, &g_saved);  // the shell may have changed them meanwhile
        set_up();
        g_continued = 1;
        wake();
    }
    errno = saved;
}

void on_continue(int) {
    // A stop that did not come through on_stop (SIGSTOP) left the terminal as it was: paint it again.
    if (g_active) {
        g_continued = 1;
        wake();
    }
}

void at_exit() { put_back(); }

void install_handlers() {
    if (g_handlers_installed) return;
    g_handlers_installed = true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_fatal;
    sa.sa_flags = SA_NODEFER;
    for (int sig : kFatalSignals) ::sigaction(sig, &sa, &g_old_fatal[sig]);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = on_winch;
    ::sigaction(SIGWINCH, &sa, nullptr);
    sa.sa_handler = on_stop;
    ::sigaction(SIGTSTP, &sa, nullptr);
    sa.sa_handler = on_continue;
    ::sigaction(SIGCONT, &sa, nullptr);
    std::atexit(at_exit);
}

}  // namespace

bool TerminalMode::enter() {
    if (g_active) return true;
    if (!::isatty(in_) || ::tcgetattr(in_, &g_saved) != 0) return false;
    g_in = in_;
    g_out = out_;
    install_handlers();
    return set_up();
}

void TerminalMode::leave() { put_back(); }

bool TerminalMode::active() const { return g_active != 0; }

bool TerminalMode::size(int& rows, int& columns) const {
    winsize ws{};
    if (::ioctl(out_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
    rows = ws.ws_row;
    columns = ws.ws_col;
    return true;
}

int TerminalMode::signal_fd() const { return g_pipe[0]; }

TerminalMode::Signals TerminalMode::take_signals() {
    char buf[64];
    while (g_pipe[0] >= 0 && ::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
    Signals s;
    s.resized = g_resized;
    s.continued = g_continued;
    g_resized = 0;
    g_continued = 0;
    return s;
}

void restore_terminal_now() { put_back(); }

}  // namespace tarvo::terminal
