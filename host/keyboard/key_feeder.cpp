/*
 * Turns window events into KeyQueue entries. A key-down is translated and either queued with
 * keypad and Shift flags or acted on as break, pause or an Alt-entry digit, and a handled key-down
 * marks the text event that follows to be dropped; text events queue their characters in the
 * internal page. Alt release queues the entered character raw, Scroll Lock release arms a
 * print-screen request that a following digit completes, and wheel steps queue wheel or arrow
 * codes.
 */
#include "host/keyboard/key_feeder.h"

#include "platform/codepages/code_page.h"
#include "host/keyboard/key_reader.h"

#include <SDL2/SDL_keyboard.h>

namespace tarvo::keyboard {

// Ctrl is checked before Alt and Alt before Shift, so any modifier overrides the wheel mode; each
// case has one code per direction.
int wheel_key(bool down, WheelMode mode, const Modifiers& mods) {
    if (mods.ctrl) return down ? 750 : 751;
    if (mods.alt) return down ? 752 : 753;
    if (mods.shift) return down ? 754 : 755;
    switch (mode) {
    case WheelMode::editor: return down ? 257 : 256;
    case WheelMode::alternative: return down ? 259 : 258;
    case WheelMode::normal: break;
    }
    return down ? 336 : 328;
}

void AltKeypadEntry::digit(int d) {
    // A fourth digit restarts the number: 1, 2, 3, 4 leaves 4.
    if (digits_ == 3) value_ = 0, digits_ = 0;
    value_ = value_ * 10 + d;
    ++digits_;
}

int AltKeypadEntry::release() {
    // Taken modulo 256: 300 gives 44, and 256 gives 0, which queues nothing.
    int v = digits_ ? value_ % 256 : 0;
    value_ = 0, digits_ = 0;
    return v;
}

void KeyFeeder::queue(int code) {
    if (code != 0) queue_.push(static_cast<std::uint32_t>(code));
}

void KeyFeeder::key_down(const KeyEvent& event) {
    key_state_.store(key_state_flags(event.mods));
    physical_key_seen_ = true;
    swallow_text_ = false;
    if (event.scancode == SDL_SCANCODE_SCROLLLOCK) {
        swallow_text_ = true;
        return;
    }
    Translation t = translate_key_down(event);
    // Only a key with an action ends the armed request; a non-digit clears it and is then handled
    // as usual.
    if (print_screen_state_.load() == 6 && t.action != KeyAction::none) {
        // The key after Scroll Lock chooses the print-screen kind; a digit is used up by it.
        int digit = t.code >= '0' && t.code <= '9' ? t.code - '0' : -1;
        print_screen_state_.store(0);
        if (digit >= 0) {
            print_screen_kind_.store(digit);
            swallow_text_ = true;
            return;
        }
    }
    switch (t.action) {
    case KeyAction::none: return;
    case KeyAction::text: return;  // the text event brings it
    case KeyAction::break_key: queue_.raise_break(); break;
    case KeyAction::pause:
        if (pause_) pause_();
        break;
    case KeyAction::alt_digit: alt_entry_.digit(t.code); break;
    case KeyAction::key: {
        // The reader needs to know keypad keys and Shift (for its special codes).
        std::uint32_t entry = static_cast<std::uint32_t>(t.code);
        if (is_keypad_scancode(event.scancode)) entry |= kKeypadKey;
        if (event.mods.shift) entry |= kShiftHeld;
        queue_.push(entry);
        break;
    }
    }
    // Every key handled here swallows the next text event, the one its own press produces.
    swallow_text_ = true;
}

void KeyFeeder::key_up(int scancode, const Modifiers& mods) {
    key_state_.store(key_state_flags(mods));
    if (scancode == SDL_SCANCODE_LALT) {
        // Decimal Alt-entry bypasses the key translation file.
        if (int ch = alt_entry_.release()) queue_.push(KeyQueue::kRawCharacter | static_cast<std::uint32_t>(ch));
    } else if (scancode == SDL_SCANCODE_SCROLLLOCK) {
        print_screen_state_.store(6);
    }
}

void KeyFeeder::text_input(std::string_view utf8) {
    if (swallow_text_) {
        swallow_text_ = false;
        return;
    }
    std::string internal = from_utf8(utf8);
    for (unsigned char c : internal) queue(c);
}

void KeyFeeder::wheel(bool down, const Modifiers& mods) {
    if (queue_.size() != 0) return;
    const bool moves = wheel_mode_ == WheelMode::normal && !mods.ctrl && !mods.alt && !mods.shift;
    // Only the unmodified normal mode repeats: with 3 rows one step queues three codes, otherwise
    // one.
    for (int i = moves ? wheel_rows_.load() : 1; i > 0; --i) queue(wheel_key(down, wheel_mode_, mods));
}

void KeyFeeder::wheel_sideways(bool right, const Modifiers& mods) {
    if (queue_.size() != 0 || wheel_mode_ != WheelMode::normal || mods.ctrl || mods.alt || mods.shift) return;
    for (int i = wheel_columns_.load(); i > 0; --i) queue(right ? 333 : 331);
}

}  // namespace tarvo::keyboard
