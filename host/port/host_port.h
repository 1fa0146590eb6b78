#pragma once
// The host port: the one typed interface through which a RuntimeThread asks
// the host (SDL window, headless host, later a terminal) for everything that
// needs the outside world. Requests that need an answer block until the host
// gives it; the rest are fire-and-forget. All calls come from a RuntimeThread.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

// A rectangle of canvas pixels, right and bottom exclusive.
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};

// Key codes follow the PC keyboard convention: 1-255 characters of the
// internal code page, 256 + extended scan code, 400 and above the system's own events.
using KeyCode = int;

class HostPort {
public:
    virtual ~HostPort() = default;

    // The canvas pixels in `changed` were redrawn; show them.
    virtual void present(const PixelRect& changed) = 0;
    // Caret (text cursor) in cell coordinates and its shape: a character code, space hides it.
    virtual void set_caret(int row, int column) = 0;
    virtual void set_caret_shape(int shape) = 0;
    // Window title, UTF-8.
    virtual void set_title(std::string_view utf8) = 0;
    virtual void beep() = 0;

    // Waits for the next key. `what` names what is being asked (for the
    // headless host's report when its key script runs out); `at_command_line`
    // is true only at the "TI:" prompt with no procedure running.
    virtual KeyCode wait_key(std::string_view what, bool at_command_line) = 0;
    // The next key if one is waiting, else 0.
    virtual KeyCode poll_key() = 0;

    // A message box: caption and text in UTF-8; `buttons` and `icon` as the
    // message routines define them. Returns the number of the chosen button.
    virtual int message_box(std::string_view caption, std::string_view text, int buttons, int icon) = 0;
};

}  // namespace tarvo
