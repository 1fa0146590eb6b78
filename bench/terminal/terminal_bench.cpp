// Output volume of the terminal host: the bytes and the time to redraw a
// full, changing 80x25 screen (every cell new, 64 colour pairs in runs of
// ten cells) 1,000 times, against the same screens drawn through ncurses by
// a small Python curses script. Both draw into a pseudo-terminal of 80x25
// whose output this program reads and counts. Prints both and the ratios.
// Usage: tarvo_bench_terminal [frames]
#include "host/terminal/screen_painter.h"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tarvo::Rgb;
using tarvo::terminal::ColourDepth;
using tarvo::terminal::PaintCell;
using tarvo::terminal::ScreenPainter;

constexpr int kRows = 25, kColumns = 80;
constexpr int kForegrounds[8] = {196, 46, 21, 226, 201, 51, 231, 208};
constexpr int kBackgrounds[8] = {16, 17, 22, 52, 53, 58, 23, 236};

Rgb colour_of(int n) {
    if (n >= 232) {
        auto v = std::uint8_t(8 + 10 * (n - 232));
        return {v, v, v};
    }
    n -= 16;
    auto level = [](int i) { return std::uint8_t(i == 0 ? 0 : 55 + 40 * i); };
    return {level(n / 36), level(n / 6 % 6), level(n % 6)};
}

// Draws the frames with the painter to standard output (the pseudo-terminal).
int draw(int frames) {
    ScreenPainter painter(ColourDepth::indexed256);
    painter.set_terminal_size(kRows, kColumns);
    std::vector<PaintCell> grid(std::size_t(kRows * kColumns));
    for (int k = 0; k < frames; ++k) {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                PaintCell& cell = grid[std::size_t(r * kColumns + c)];
                cell.character = char32_t('A' + (r + c + k) % 26);
                cell.foreground = colour_of(kForegrounds[(r + k) % 8]);
                cell.background = colour_of(kBackgrounds[(c / 10 + k) % 8]);
            }
        std::string bytes = painter.paint(grid, kRows, kColumns, 0, 0, false);
        for (std::size_t at = 0; at < bytes.size();) {
            ssize_t n = ::write(1, bytes.data() + at, bytes.size() - at);
            if (n <= 0) return 1;
            at += std::size_t(n);
        }
    }
    return 0;
}

struct Result {
    std::size_t bytes = 0;
    double seconds = 0;
    int status = -1;
};

// Runs `argv` on a fresh 80x25 pseudo-terminal and counts what it writes.
Result measure(std::vector<std::string> argv) {
    Result result;
    winsize size{};
    size.ws_row = kRows;
    size.ws_col = kColumns;
    int master = -1;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return result;
    if (pid == 0) {
        ::setenv("TERM", "xterm-256color", 1);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        result.bytes += std::size_t(n);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::close(master);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--draw") return draw(std::atoi(argv[2]));
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1000;
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    Result ours = measure({self, "--draw", std::to_string(frames)});
    Result curses = measure({"/usr/bin/python3", TARVO_CURSES_SCRIPT, std::to_string(frames)});
    if (ours.status != 0 || curses.status != 0) {
        std::fprintf(stderr, "a drawing program failed (%d, %d)\n", ours.status, curses.status);
        return 1;
    }
    std::printf("%d full changing 80x25 screens, 256 colours\n", frames);
    std::printf("terminal host painter: %10zu bytes %8.3f s\n", ours.bytes, ours.seconds);
    std::printf("python curses:         %10zu bytes %8.3f s\n", curses.bytes, curses.seconds);
    std::printf("ratio (ours / curses): bytes %.2f, time %.2f\n", double(ours.bytes) / double(curses.bytes),
                ours.seconds / curses.seconds);
    return 0;
}
