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

// Message-box button sets, as the message routines number them.
enum class MessageButtons { ok = 1, ok_cancel = 2, retry_cancel = 3, yes_no = 4, yes_no_cancel = 5, abort_retry_ignore = 6 };
// Message-box icons.
enum class MessageIcon { none = 0, information = 1, warning = 2, question = 3, error = 4 };
// The answers a message box returns (the numbers procedures see).
enum class MessageAnswer { ok = 1, cancel = 2, abort = 3, retry = 4, ignore = 5, yes = 6, no = 7 };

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
    // A host that can no longer deliver keys ends the run by throwing EndOfRun
    // (host/port/end_of_run.h).
    virtual KeyCode wait_key(std::string_view what, bool at_command_line) = 0;
    // The next key if one is waiting, else 0.
    virtual KeyCode poll_key() = 0;

    // A message box: caption and text in UTF-8. `default_button` counts the
    // buttons from 1. Returns the answer of the chosen button.
    virtual MessageAnswer message_box(std::string_view caption, std::string_view text, MessageButtons buttons,
                                      MessageIcon icon, int default_button = 1) = 0;

    // The RuntimeThread has ended the run (normal end or not); the host may
    // close its window. Called once, from the RuntimeThread, as its last act.
    virtual void run_ended(int exit_code) {}
    // Called from any thread when the run must stop (window closed): a
    // pending wait_key must return soon by throwing EndOfRun.
    virtual void interrupt() {}
};

// The answer of a button of a set: `index` counts from 1; 0 when out of range.
MessageAnswer message_button_answer(MessageButtons buttons, int index);
// The answer that Esc gives, or 0 when the set has no way to cancel (Esc does nothing).
MessageAnswer message_cancel_answer(MessageButtons buttons);

}  // namespace tarvo
