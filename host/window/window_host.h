#pragma once
// The window host as the program sees it, without SDL or X11: the program
// loads the window host from its own module (libtarvo_window.so) only when a
// run opens a window, so a headless or batch run maps none of the window,
// sound or X libraries. The module's one entry, kWindowHostEntry, makes an
// SdlHost behind this interface.
#include "host/port/host_port.h"
#include "host/startup/run_file.h"

#include <functional>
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
    bool alternative_toolbar = false;      // the second set of toolbar pictures
    std::string print_screen_directory = ".";
};

// What the configuration asks of the window; it is read after the window
// opened, so it comes to the window before the RuntimeThread starts.
struct WindowSettings {
    bool menu_bar = true;             // false for the screen kind `M`
    bool graphic_mode = false;
    bool large_toolbar = false;
    bool alternative_toolbar = false;
    WindowShow show = WindowShow::normal;  // `MAX`, `MIN`
};

class WindowHost : public HostPort {
public:
    // Main thread: the window and its renderer. False with a message.
    virtual bool open(std::string& error) = 0;
    // Before the RuntimeThread starts: the screen whose canvas is shown.
    virtual void attach_screen(TextScreen* screen) = 0;
    // Main thread: handles events until the run has ended or the window was
    // closed for good; then destroys the window.
    virtual void run() = 0;
    // The window's place and size when it was last seen (for the run file).
    virtual std::optional<WindowRect> window_rect() const = 0;
    // Called on the main thread when the window must close at once (stop the RuntimeThread).
    virtual void on_close_now(std::function<void()> f) = 0;
    // Main thread, before the RuntimeThread starts: the configuration's toolbar and window state.
    virtual void apply_settings(const WindowSettings& settings) = 0;
};

// The module's entry: a new window host (not yet open) the caller owns.
using MakeWindowHost = WindowHost* (*)(const SdlHostOptions& options);
inline constexpr const char* kWindowHostEntry = "tarvo_make_window_host";
inline constexpr const char* kWindowModuleName = "libtarvo_window.so";

}  // namespace tarvo::window
