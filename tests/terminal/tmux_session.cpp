/*
 * Drives a private tmux server through popen: each method builds a tmux command line with `-L` and
 * this object's socket name, runs it with run_command and parses what it prints. The constructor
 * starts a detached session named `t` and turns on remain-on-exit, so the pane can still be read
 * after its command ends; the destructor kills the server. send lets the pane settle after each
 * key. cells turns `capture-pane -e` output into per-cell characters with the colours set by SGR
 * sequences.
 */
#include "tests/terminal/tmux_session.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace tarvo::test_support {

namespace {

// Reads the pipe to end of file; if popen fails the result is empty, and the command's exit status
// is ignored.
std::string run_command(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    ::pclose(pipe);
    return out;
}

// A trailing newline adds no empty last line, while "a\n\nb" gives "a", "", "b"; empty text gives
// no lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Applies one SGR sequence's parameters to the colours.
void apply_sgr(const std::string& params, int& fg, int& bg) {
    // Because the loop runs while start <= size, an empty list or a trailing separator adds a 0:
    // "" gives {0}, which resets both colours. Colons and semicolons split alike.
    std::vector<int> p;
    std::size_t start = 0;
    while (start <= params.size()) {
        std::size_t end = params.find_first_of(";:", start);
        if (end == std::string::npos) end = params.size();
        p.push_back(end > start ? std::atoi(params.substr(start, end - start).c_str()) : 0);
        start = end + 1;
    }
    // For 38;5;n the colour is palette index n. For 38;2;r;g;b it is packed as 0x1000000|rgb, so
    // 38;2;255;0;0 gives 0x1FF0000, which can never equal a palette number 0 to 255.
    for (std::size_t i = 0; i < p.size(); ++i) {
        int v = p[i];
        if (v == 0) fg = bg = -1;
        else if (v >= 30 && v <= 37) fg = v - 30;
        else if (v >= 90 && v <= 97) fg = v - 90 + 8;
        else if (v >= 40 && v <= 47) bg = v - 40;
        else if (v >= 100 && v <= 107) bg = v - 100 + 8;
        else if (v == 39) fg = -1;
        else if (v == 49) bg = -1;
        else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
            (v == 38 ? fg : bg) = p[i + 2];
            i += 2;
        } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
            (v == 38 ? fg : bg) = 0x1000000 | p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4];
            i += 4;
        }
    }
}

}  // namespace

// Each quote becomes '\'' : it's becomes 'it'\''s'.
std::string shell_quote(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TmuxSession::TmuxSession(const std::string& directory, const std::string& command, int columns, int rows) {
    static int counter = 0;
    // The process id and a per-process counter keep concurrent test processes, and successive
    // sessions in one process, on separate servers.
    socket_ = "tarvo-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    tmux("-f /dev/null new-session -d -s t -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -c " +
         shell_quote(directory) + " " + shell_quote(command));
    tmux("set-option -g remain-on-exit on");
}

TmuxSession::~TmuxSession() { tmux("kill-server"); }

std::string TmuxSession::tmux(const std::string& arguments) const {
    return run_command("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
}

void TmuxSession::send(const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
        // With -l the rest is sent byte for byte, so mouse reports and other escape sequences
        // reach the program unchanged.
        if (!key.empty() && key[0] == '=') tmux("send-keys -t t -l " + shell_quote(key.substr(1)));
        else tmux("send-keys -t t " + shell_quote(key));
        settle(150, 5);
    }
}

std::vector<std::string> TmuxSession::text() const { return split_lines(tmux("capture-pane -p -t t")); }

std::vector<std::vector<PaneCell>> TmuxSession::cells() const {
    std::vector<std::vector<PaneCell>> out;
    for (const std::string& line : split_lines(tmux("capture-pane -p -e -N -t t"))) {
        std::vector<PaneCell> row;
        int fg = -1, bg = -1;
        for (std::size_t i = 0; i < line.size();) {
            // Only the final letters listed here end a sequence, and only 'm' changes the colours;
            // a sequence with no such letter drops the rest of the line.
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                std::size_t end = line.find_first_of("ABCDEFGHJKSTfmsu", i + 2);
                if (end == std::string::npos) break;
                if (line[end] == 'm') apply_sgr(line.substr(i + 2, end - i - 2), fg, bg);
                i = end + 1;
                continue;
            }
            auto lead = static_cast<unsigned char>(line[i]);
            // The UTF-8 length comes from the lead byte; a stray continuation byte counts as a
            // one-byte cell.
            std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            row.push_back(PaneCell{line.substr(i, len), fg, bg});
            i += len;
        }
        out.push_back(std::move(row));
    }
    return out;
}

void TmuxSession::settle(int quiet_ms, int seconds) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The capture includes colours, so a change of colour alone also restarts the quiet period.
    std::string last = tmux("capture-pane -p -e -t t");
    auto quiet_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string now = tmux("capture-pane -p -e -t t");
        if (now != last) {
            last = now;
            quiet_since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quiet_since >= std::chrono::milliseconds(quiet_ms)) {
            return;
        }
    }
}

void TmuxSession::resize(int columns, int rows) {
    tmux("resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

// Empty output, for example from a dead server, gives 0.
int TmuxSession::pane_pid() const { return std::atoi(tmux("display-message -p -t t '#{pane_pid}'").c_str()); }

// True only when pane_dead prints a leading 0; empty output gives false.
bool TmuxSession::alive() const { return tmux("display-message -p -t t '#{pane_dead}'").find('0') == 0; }

}  // namespace tarvo::test_support
