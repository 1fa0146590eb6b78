#include "host/terminal/terminal_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

namespace tarvo::terminal {
namespace {

// A pseudo-terminal: the host gets its terminal side, the test reads and types on the other.
class PtyPair {
public:
    PtyPair() {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) master_ = slave_ = -1;
    }
    ~PtyPair() {
        ::close(master_);
        ::close(slave_);
    }
    int terminal() const { return slave_; }
    // What the host wrote, waiting until `what` is in it (bounded).
    std::string read_until(const std::string& what) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (seen_.find(what) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char buf[4096];
                ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0) seen_.append(buf, std::size_t(n));
            }
        }
        return seen_;
    }
    void type(const std::string& keys) { [[maybe_unused]] auto n = ::write(master_, keys.data(), keys.size()); }

private:
    int master_ = -1, slave_ = -1;
    std::string seen_;
};

TEST(TerminalHost, ClipboardTitleAndSoundGoToTheTerminal) {
    PtyPair pty;
    TerminalHost host(pty.terminal(), pty.terminal());
    std::string error;
    ASSERT_TRUE(host.open(error)) << error;
    EXPECT_NE(pty.read_until("\x1b[?1049h").find("\x1b[?1049h"), std::string::npos);
    EXPECT_TRUE(host.set_clipboard_text("Žluť"));
    EXPECT_NE(pty.read_until("\x1b]52;c;xb1sdcWl\a").find("\x1b]52;c;xb1sdcWl\a"), std::string::npos);
    EXPECT_EQ(host.clipboard_text(), "Žluť");
    // a title cannot end its sequence early or smuggle another one in
    host.set_title("Faktury\a\x1b]52;c;eA==\a");
    EXPECT_NE(pty.read_until("\x1b]2;Faktury]52;c;eA==\a").find("\x1b]2;Faktury]52;c;eA==\a"), std::string::npos);
    EXPECT_TRUE(host.play_tone(440, 100));
    host.close();
    std::string all = pty.read_until("\x1b[?1049l");
    EXPECT_NE(all.find("\a\x1b[?1006l"), std::string::npos);  // the bell, then the modes put back
}

TEST(TerminalHost, TheTrayIsTheTerminalsTitleWithTheTooltip) {
    PtyPair pty;
    TerminalHost host(pty.terminal(), pty.terminal());
    std::string error;
    ASSERT_TRUE(host.open(error)) << error;
    host.set_title("Faktury");
    pty.read_until("\x1b]2;Faktury\a");
    EXPECT_TRUE(host.hide_to_tray("Dávka běží"));  // `.gonone` sees it hidden
    EXPECT_NE(pty.read_until("\x1b]2;Dávka běží\a").find("\x1b]2;Dávka běží\a"), std::string::npos);
    host.show_window(WindowShow::normal);  // `.gowin`
    EXPECT_NE(pty.read_until("\x1b]2;Faktury\a").find("\x1b]2;Faktury\a"), std::string::npos);
    host.close();
}

TEST(TerminalHost, MessageBoxBeforeTheRunAnswersFromTheTerminalsKeys) {
    PtyPair pty;
    TerminalHost host(pty.terminal(), pty.terminal());
    std::string error;
    ASSERT_TRUE(host.open(error)) << error;
    std::thread typist([&] {
        pty.read_until("[ Ne ]");  // the box is drawn
        pty.type("\t\r");          // Tab to the second button, Enter
    });
    MessageAnswer answer = host.message_box("Otázka", "Pokračovat?", MessageButtons::yes_no, MessageIcon::question, 1);
    typist.join();
    EXPECT_EQ(answer, MessageAnswer::no);
    std::string shown = pty.read_until("Pokračovat?");
    EXPECT_NE(shown.find("Otázka"), std::string::npos);
    EXPECT_NE(shown.find("[ Ano ]"), std::string::npos);
}

TEST(TerminalHost, PopupMenuIsDrawnAndWorkedWithKeysAndClicks) {
    struct Case {
        const char* typed;
        int chosen;
    };
    // Down passes over the separator; a letter chooses its item; a lone Esc cancels; a click on
    // the separator leaves the menu open, one on an item chooses it, one outside cancels.
    // (The menu at pixel 80,32 is at cell 2,10 of the 80 x 25 terminal: items on rows 3, 5, 6.)
    for (const Case& c : {Case{"\x1b[B\x1b[B\r", 3}, Case{"k", 2}, Case{"\x1b", 0},
                          Case{"\x1b[<0;13;5M\x1b[<0;13;6M", 2}, Case{"\x1b[<0;71;21M", 0}}) {
        PtyPair pty;
        TerminalHost host(pty.terminal(), pty.terminal());
        std::string error;
        ASSERT_TRUE(host.open(error)) << error;
        std::thread typist([&] {
            pty.read_until("Zpět");  // the menu is drawn
            pty.type(c.typed);
        });
        int chosen = host.popup_menu({"&Ano", "-", "&Konec", "&Zpět"}, 80, 32);
        typist.join();
        EXPECT_EQ(chosen, c.chosen) << c.typed;
        host.close();
    }
}

}  // namespace
}  // namespace tarvo::terminal
