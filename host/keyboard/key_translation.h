#pragma once
// Key-down translation: an SDL key event (physical scan code, layout key
// code, modifiers) becomes a key code of the PC keyboard convention through
// a table of four planes (plain, Shift, Ctrl, Alt). Printable characters of
// the plain and Shift planes are left to the text-input event, so that the
// active keyboard layout (Czech, Slovak, ...) decides which character a key types.
#include <cstdint>

namespace tarvo::keyboard {

// Modifier state at the moment of the key event.
struct Modifiers {
    bool shift = false, ctrl = false, alt = false;  // alt: the left Alt (the right one is AltGr)
    bool caps_lock = false, num_lock = true;
};

struct KeyEvent {
    int scancode = 0;  // SDL_Scancode: the key's physical position
    int keycode = 0;   // SDL_Keycode: what the layout puts on it
    Modifiers mods;
};

enum class KeyAction {
    none,       // the combination produces no key
    key,        // queue `code`
    text,       // leave it to the following text-input event
    break_key,  // Ctrl+C: raise the pending break instead of queueing
    pause,      // the Pause key: the runtime's pause request
    alt_digit,  // a keypad digit with Alt held: `code` is the digit 0-9
};

struct Translation {
    KeyAction action = KeyAction::none;
    int code = 0;
};

// The four key codes of one key.
struct KeyPlanes {
    int plain, shift, ctrl, alt;
};

// The table row of a key by its physical position, null for keys not in the table.
const KeyPlanes* planes_of_scancode(int scancode);

// Keys of the numeric keypad (divide to decimal point).
bool is_keypad_scancode(int scancode);

// Translates one key-down event.
Translation translate_key_down(const KeyEvent& event);

// Key-state flags as the runtime reads them: bits 0-1 Shift, bit 2 Ctrl,
// bit 3 Alt, bit 5 Num Lock on, bit 6 Caps Lock on.
std::uint32_t key_state_flags(const Modifiers& mods);

}  // namespace tarvo::keyboard
