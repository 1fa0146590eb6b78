#pragma once
// The message line, the error signal and message boxes. Texts are in the
// internal code page; message boxes get them as UTF-8 through the host port.
#include <functional>
#include <string>
#include <string_view>

#include "host/port/host_port.h"

namespace tarvo {

class Session;

// A Session part: what the message line shows, and who draws it.
struct MessageLine {
    std::string text;
    // The screen font of the line (`.setfnts`); -1: the screen's attribute as it is.
    int font = -1;
    // Draws the line's text; empty: the bottom row of the session's screen.
    std::function<void(std::string_view text)> draw;
};

inline constexpr std::size_t kCaptionLimit = 80;
inline constexpr std::size_t kBoxTextLimit = 4096;

// Clears the message line and shows the text there.
void show_message(Session& session, std::string_view text);
// Appends to what the message line shows.
void append_message(Session& session, std::string_view text);
void clear_message(Session& session);
// The error on the message line with the error signal, or in message-box
// mode a box with the caption (empty: "Chyba") and the error icon.
void show_error(Session& session, std::string_view caption, std::string_view text);
// The error signal: only when sounds are on; then waits pause x 10 ticks of 55 ms.
void error_signal(Session& session, int pause = 0);
// A message box: caption cut to 80 characters, text to 4,096; icon 1-4,
// buttons 1-6 and default button 1-4 as numbered by the procedures (out of
// range: information, OK, 1). Returns the answer's number (1 OK ... 7 No).
int message_box(Session& session, std::string_view caption, std::string_view text, int icon, int buttons,
                int default_button = 1);

}  // namespace tarvo
