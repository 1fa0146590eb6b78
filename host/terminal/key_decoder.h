#pragma once
// Turns the bytes a terminal sends into the system's key codes and mouse
// events: CSI and SS3 sequences of xterm and the Linux console (function keys
// with their Shift/Ctrl/Alt forms, cursor and editing keys, the keypad in
// application mode), Alt as an Escape prefix, bracketed paste (typed as
// keys) and SGR mouse reports. UTF-8 text becomes characters of the internal
// code page. A lone Escape stays open until more bytes come or the caller
// says that the short wait for them has passed (flush()).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::terminal {

struct TerminalEvent {
    enum Kind { key, mouse_press, mouse_release, wheel, keypad_key };
    Kind kind = key;
    int code = 0;           // key: the key code; keypad_key: the character
    int button = 0;         // mouse: 1 left, 2 right, 3 middle
    bool down = false;      // wheel: towards the user
    bool shift = false, ctrl = false, alt = false;
    int row = 0, column = 0;  // mouse: terminal cell from 0
    bool operator==(const TerminalEvent&) const = default;
};

class KeyDecoder {
public:
    // Decodes `bytes`; an incomplete sequence at the end is kept for the next call.
    std::vector<TerminalEvent> feed(std::string_view bytes);
    // The wait for the rest of a sequence is over: what is kept counts as typed
    // (a lone Escape is the Esc key).
    std::vector<TerminalEvent> flush();
    // Whether bytes are kept waiting for more.
    bool pending() const { return !buffer_.empty(); }

private:
    // Decodes one event at the front of buffer_; returns the bytes it used,
    // 0 when the buffer holds only the start of a sequence.
    std::size_t decode_one(std::string_view in, std::vector<TerminalEvent>& out, bool final);
    std::size_t decode_csi(std::string_view in, std::vector<TerminalEvent>& out, bool alt);
    std::size_t decode_ss3(std::string_view in, std::vector<TerminalEvent>& out, bool alt);
    void character(char32_t cp, bool alt, std::vector<TerminalEvent>& out);

    std::string buffer_;
    bool in_paste_ = false;
};

}  // namespace tarvo::terminal
