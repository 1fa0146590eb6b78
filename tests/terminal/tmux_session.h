#pragma once
// A private tmux server (its own socket) with one session of a given size
// running a command, for tests that look at a program in a terminal: keys
// are sent with send-keys and the pane read back with capture-pane. The
// server is killed with the object.
#include <string>
#include <vector>

namespace tarvo::test_support {

// One cell of the pane as tmux shows it: the character (UTF-8) and the
// colours as the terminal's colour numbers (-1: the terminal's default).
struct PaneCell {
    std::string text = " ";
    int foreground = -1, background = -1;
};

class TmuxSession {
public:
    TmuxSession(const std::string& directory, const std::string& command, int columns = 100, int rows = 30);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Keys by tmux's names ("F10", "Enter", "C-c"); a name starting with '='
    // sends the rest literally.
    void send(const std::vector<std::string>& keys);
    // The pane's text, row by row, without colours.
    std::vector<std::string> text() const;
    // The pane cell by cell, with colours (capture-pane -e).
    std::vector<std::vector<PaneCell>> cells() const;
    // Waits (bounded) until the pane shows no change for `quiet_ms`.
    void settle(int quiet_ms = 300, int seconds = 10) const;
    void resize(int columns, int rows);
    // The process id of the pane's command.
    int pane_pid() const;
    bool alive() const;

    // Runs a tmux command on this server; its standard output.
    std::string tmux(const std::string& arguments) const;

private:
    std::string socket_;
};

// Quotes a word for the shell.
std::string shell_quote(const std::string& word);

}  // namespace tarvo::test_support
