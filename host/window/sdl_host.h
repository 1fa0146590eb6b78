#pragma once
// The window host: an SDL2 window owned by the main thread that paints the
// TextScreen's canvas, draws its own toolbar, scroll bars, popup menu and
// tooltips, and turns keys, mouse, wheel and touch into KeyQueue entries.
// The RuntimeThread calls it through HostPort; everything that needs the
// window runs on the main thread (posted as an SDL user event).
//
// Pixels: present() runs on the RuntimeThread while the screen is locked and
// copies the changed pixels into a staging image under the host's own lock;
// the main thread uploads only from that image, so painting never reads the
// canvas while it is drawn.
#include "host/keyboard/key_feeder.h"
#include "host/keyboard/key_reader.h"
#include "host/port/host_port.h"
#include "host/port/queued_key_input.h"
#include "host/startup/run_file.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {
class TextScreen;
}

namespace tarvo::window {

struct SdlHostOptions {
    std::string title = "WinTarvo";
    std::optional<WindowRect> saved_rect;  // from the run file: position and size of the client area
    bool menu_bar = true;                  // false for the screen kind M
    bool graphic_mode = false;
    bool large_toolbar = false;
    std::string print_screen_directory = ".";
};

class SdlHost : public HostPort {
public:
    explicit SdlHost(SdlHostOptions options);
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // Main thread: SDL video, the window and its renderer. False with a message.
    bool open(std::string& error);
    // Before the RuntimeThread starts: the screen whose canvas is shown.
    void attach_screen(TextScreen* screen);
    // Main thread: handles events until the run has ended or the window was
    // closed for good; then destroys the window.
    void run();
    // The window's place and size when it was last seen (for the run file).
    std::optional<WindowRect> window_rect() const;

    // --- HostPort (RuntimeThread) -------------------------------------------
    void present(const PixelRect& changed) override;
    void set_caret(int row, int column) override;
    void set_caret_shape(int shape) override;
    void set_title(std::string_view utf8) override;
    void beep() override;
    KeyCode wait_key(std::string_view what, bool at_command_line) override;
    KeyCode poll_key() override;
    MessageAnswer message_box(std::string_view caption, std::string_view text, MessageButtons buttons,
                              MessageIcon icon, int default_button) override;
    void run_ended(int exit_code) override;
    void interrupt() override;

    // --- further requests of the runtime ---------------------------------------
    // Runs `f` on the main thread and waits for it (directly when called there).
    void run_on_main(std::function<void()> f);
    // Mouse pointer from the cursor table: 0 arrow, 1 move, 2 copy, 3 wait,
    // 4 hand, 5 none, 6 west-east, 7 cross, 8 NE-SW, 9 NW-SE, 10 north-south,
    // 11 spread, 12 spindle.
    void set_mouse_pointer(int index);
    // Scrolls the view so that the caret cell and one more are visible.
    void show_caret();
    // Answers of the window: 1 mouse-button flags, 2 take the next queue
    // entry, 3 peek at it, 4 key-state flags; 0 for anything else.
    int query(int what);
    // The name of the active keyboard layout (from the locale), for the runtime.
    std::string keyboard_layout_name() const;

    // Called on the main thread when the window must close at once (stop the RuntimeThread).
    void on_close_now(std::function<void()> f);
    void set_active_tool(int code) { active_tool_ = code; }
    void set_in_editor(bool on);
    void set_command_enabled(int command, bool on);
    keyboard::KeyReader& key_reader() { return reader_; }
    QueuedKeyInput& input() { return input_; }
    // Mouse position of the last click in tenths of a pixel of the canvas.
    int mouse_x10() const { return mouse_x10_; }
    int mouse_y10() const { return mouse_y10_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    SdlHostOptions options_;
    QueuedKeyInput input_;
    keyboard::KeyFeeder feeder_{input_.queue()};
    keyboard::KeyReader reader_{input_};
    std::atomic<int> active_tool_{0};
    std::atomic<int> mouse_x10_{0}, mouse_y10_{0};
};

}  // namespace tarvo::window
