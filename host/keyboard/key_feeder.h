#pragma once
// The window thread's side of the keyboard: key-down, key-up, text-input and
// wheel events become KeyQueue entries. Holds the small states that span
// events: decimal Alt-entry, the "key already handled" mark that drops the
// text event derived from a translated key, the print-screen request started
// by Scroll Lock, and the key-state and mouse-button flags the runtime reads.
#include "host/keyboard/key_translation.h"
#include "host/port/key_queue.h"

#include <atomic>
#include <functional>
#include <string_view>

namespace tarvo::keyboard {

// Wheel keys by the runtime's wheel mode.
enum class WheelMode { normal, editor, alternative };
// The key of one wheel step: `down` true for a turn towards the user.
int wheel_key(bool down, WheelMode mode, const Modifiers& mods);

// Decimal entry of a character with Alt held and keypad digits: up to three
// digits, a fourth starts a new number; the number is delivered on Alt release.
class AltKeypadEntry {
public:
    void digit(int d);
    // Alt released: the character (1-255), or 0 when none was typed.
    int release();
    bool active() const { return digits_ > 0; }

private:
    int value_ = 0, digits_ = 0;
};

class KeyFeeder {
public:
    explicit KeyFeeder(KeyQueue& queue) : queue_(queue) {}

    // Called with the runtime's pause request (the Pause key).
    void on_pause(std::function<void()> f) { pause_ = std::move(f); }

    void key_down(const KeyEvent& event);
    void key_up(int scancode, const Modifiers& mods);
    // UTF-8 text from the layout; each character goes in the internal page.
    void text_input(std::string_view utf8);
    // One wheel step; dropped while another key waits in the queue.
    void wheel(bool down, const Modifiers& mods);
    // One step of a sideways wheel: the left or right arrow, `columns` times
    // (normal mode, no modifier); dropped like a wheel step.
    void wheel_sideways(bool right, const Modifiers& mods);
    // How far one step moves in the normal mode (`.mousevh(`): that many
    // arrow keys; the editor's and the modified wheel keys stay single.
    void set_wheel_step(int rows, int columns) {
        wheel_rows_ = rows;
        wheel_columns_ = columns;
    }
    // Any key, click or command of the physical keyboard (disables the on-screen keyboards).
    bool physical_key_seen() const { return physical_key_seen_; }

    void set_wheel_mode(WheelMode mode) { wheel_mode_ = mode; }

    // Print-screen request: 0 none, 6 Scroll Lock released (the next key chooses the kind).
    int print_screen_state() const { return print_screen_state_.load(); }
    // The chosen kind (0-9) once a digit followed Scroll Lock, else -1; clears it.
    int take_print_screen_kind() { return print_screen_kind_.exchange(-1); }

    std::uint32_t key_state() const { return key_state_.load(); }
    void set_mouse_buttons(std::uint32_t flags) { mouse_buttons_.store(flags); }
    std::uint32_t mouse_buttons() const { return mouse_buttons_.load(); }

private:
    void queue(int code);

    KeyQueue& queue_;
    std::function<void()> pause_;
    AltKeypadEntry alt_entry_;
    bool swallow_text_ = false;
    bool physical_key_seen_ = false;
    WheelMode wheel_mode_ = WheelMode::normal;
    std::atomic<int> wheel_rows_{1}, wheel_columns_{1};
    std::atomic<int> print_screen_state_{0};
    std::atomic<int> print_screen_kind_{-1};
    std::atomic<std::uint32_t> key_state_{0};
    std::atomic<std::uint32_t> mouse_buttons_{0};
};

}  // namespace tarvo::keyboard
