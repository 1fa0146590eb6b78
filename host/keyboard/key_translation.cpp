/*
 * Translates an SDL key-down event into a PC keyboard code through a table of four planes per scan
 * code, built once on first use. The table is filled from generated rows (letters, the digit row,
 * F1-F10) and then from the fixed rows, so a fixed row would replace a generated one for the same
 * scan code. translate_key_down first picks the row, by layout letter or by physical position,
 * then the plane, with Alt before Ctrl before Shift. It then classifies the code as text, a key, a
 * break, a pause or an Alt keypad digit. key_state_flags separately packs the modifiers into the
 * runtime's bit mask.
 */
#include "host/keyboard/key_translation.h"

#include <SDL2/SDL_keyboard.h>

#include <array>

namespace tarvo::keyboard {
namespace {

// One fixed table entry: an SDL scan code and its plain, Shift, Ctrl and Alt codes.
struct Row {
    int scancode;
    KeyPlanes planes;
};

// PC BIOS keyboard codes: plain, Shift, Ctrl, Alt; 0 = no key.
constexpr int kAltLetter[26] = {286, 304, 302, 288, 274, 289, 290, 291, 279, 292, 293, 294, 306,
                                305, 280, 281, 272, 275, 287, 276, 278, 303, 273, 301, 277, 300};
// Indexed by the digit minus one, with 0 wrapping to the last slot: digit 1 reads slot 0 and digit
// 0 reads slot 9.
constexpr char kShiftedDigit[10] = {'!', '@', '#', '$', '%', '^', '&', '*', '(', ')'};

// Written after the generated rows. A plane of 0 means that combination gives no key, and Pause's
// all-zero row is never reached because translate_key_down intercepts Pause first.
constexpr Row kFixedRows[] = {
    {SDL_SCANCODE_ESCAPE, {27, 27, 27, 0}},
    {SDL_SCANCODE_GRAVE, {'`', '~', 0, 297}},
    {SDL_SCANCODE_MINUS, {'-', '_', 31, 386}},
    {SDL_SCANCODE_EQUALS, {'=', '+', 0, 387}},
    {SDL_SCANCODE_BACKSLASH, {'\\', '|', 28, 299}},
    {SDL_SCANCODE_NONUSBACKSLASH, {'\\', '|', 28, 299}},
    {SDL_SCANCODE_LEFTBRACKET, {'[', '{', 27, 282}},
    {SDL_SCANCODE_RIGHTBRACKET, {']', '}', 29, 283}},
    {SDL_SCANCODE_SEMICOLON, {';', ':', 0, 295}},
    {SDL_SCANCODE_APOSTROPHE, {'\'', '"', 0, 296}},
    {SDL_SCANCODE_COMMA, {',', '<', 0, 307}},
    {SDL_SCANCODE_PERIOD, {'.', '>', 0, 308}},
    {SDL_SCANCODE_SLASH, {'/', '?', 0, 309}},
    {SDL_SCANCODE_SPACE, {32, 32, 32, 32}},
    {SDL_SCANCODE_TAB, {9, 271, 404, 421}},
    {SDL_SCANCODE_BACKSPACE, {8, 8, 127, 270}},
    {SDL_SCANCODE_RETURN, {13, 13, 10, 284}},
    {SDL_SCANCODE_KP_ENTER, {13, 13, 10, 284}},
    {SDL_SCANCODE_INSERT, {338, 338, 402, 418}},
    {SDL_SCANCODE_DELETE, {339, 339, 403, 419}},
    {SDL_SCANCODE_HOME, {327, 327, 375, 407}},
    {SDL_SCANCODE_END, {335, 335, 373, 415}},
    {SDL_SCANCODE_PAGEUP, {329, 329, 388, 409}},
    {SDL_SCANCODE_PAGEDOWN, {337, 337, 374, 417}},
    {SDL_SCANCODE_UP, {328, 328, 397, 408}},
    {SDL_SCANCODE_DOWN, {336, 336, 401, 416}},
    {SDL_SCANCODE_LEFT, {331, 331, 371, 411}},
    {SDL_SCANCODE_RIGHT, {333, 333, 372, 413}},
    {SDL_SCANCODE_PAUSE, {0, 0, 0, 0}},
    {SDL_SCANCODE_F11, {389, 391, 393, 395}},
    {SDL_SCANCODE_F12, {390, 392, 394, 396}},
    {SDL_SCANCODE_KP_DIVIDE, {47, 47, 405, 420}},
    {SDL_SCANCODE_KP_MULTIPLY, {42, 42, 406, 311}},
    {SDL_SCANCODE_KP_PLUS, {43, 43, 400, 334}},
    {SDL_SCANCODE_KP_MINUS, {45, 45, 398, 330}},
    // Keypad digits: the Shift plane is the cursor key (as with Num Lock off);
    // with Alt they are collected as a decimal character, not translated.
    {SDL_SCANCODE_KP_7, {'7', 327, 375, 0}},
    {SDL_SCANCODE_KP_8, {'8', 328, 397, 0}},
    {SDL_SCANCODE_KP_9, {'9', 329, 388, 0}},
    {SDL_SCANCODE_KP_4, {'4', 331, 371, 0}},
    {SDL_SCANCODE_KP_5, {'5', 332, 399, 0}},
    {SDL_SCANCODE_KP_6, {'6', 333, 372, 0}},
    {SDL_SCANCODE_KP_1, {'1', 335, 373, 0}},
    {SDL_SCANCODE_KP_2, {'2', 336, 401, 0}},
    {SDL_SCANCODE_KP_3, {'3', 337, 374, 0}},
    {SDL_SCANCODE_KP_0, {'0', 338, 402, 0}},
    {SDL_SCANCODE_KP_PERIOD, {'.', 339, 403, 0}},
};

// The whole table indexed by scan code (letters, digits and F1-F10 generated).
struct Table {
    // Indexed directly by SDL scan code; value-initialised, so every key not put has all four
    // codes 0.
    std::array<KeyPlanes, SDL_NUM_SCANCODES> planes{};
    // Tells a key in the table from one outside it, because a row may legitimately hold zeros.
    std::array<bool, SDL_NUM_SCANCODES> present{};
    Table() {
        // Ctrl gives 1 to 26 in alphabet order, so C gives 3, which translate_key_down turns into
        // the break.
        for (int i = 0; i < 26; ++i)
            put(SDL_SCANCODE_A + i, {'a' + i, 'A' + i, 1 + i, kAltLetter[i]});
        for (int i = 0; i < 10; ++i) {  // SDL orders the digit row 1..9, 0
            // SDL's digit row starts at 1, so i = 0 gives digit 1 and i = 9 gives digit 0.
            int digit = (i + 1) % 10;
            // Only Ctrl+2 and Ctrl+6 have codes; the other digits get 0 and translate to no key.
            int ctrl = digit == 2 ? 259 : digit == 6 ? 30 : 0;
            // Alt+1 to Alt+9 give 376 to 384, and Alt+0 gives 385.
            int alt = digit == 0 ? 385 : 375 + digit;
            put(SDL_SCANCODE_1 + i, {'0' + digit, kShiftedDigit[(digit + 9) % 10], ctrl, alt});
        }
        // F1 gives 315 and F10 gives 324 (Shift 340 onward, Ctrl 350, Alt 360); F11 and F12 use
        // their own numbers from the fixed rows.
        for (int i = 0; i < 10; ++i) put(SDL_SCANCODE_F1 + i, {315 + i, 340 + i, 350 + i, 360 + i});
        // Applied last, so for any scan code also generated above, the fixed row wins.
        for (const Row& r : kFixedRows) put(r.scancode, r.planes);
    }
    void put(int scancode, KeyPlanes p) {
        planes[scancode] = p;
        present[scancode] = true;
    }
};

// A function-local static, constructed once on the first call; C++ makes that first initialisation
// thread-safe.
const Table& table() {
    static const Table t;
    return t;
}

// Relies on SDL numbering the keypad contiguously from divide to period, which also includes
// keypad Enter.
bool is_keypad(int scancode) { return scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD; }
// Covers keypad 1 to 9 and 0, in SDL's order; the keypad period is not a digit.
bool is_keypad_digit(int scancode) { return scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0; }
// KP_1 gives 1 and KP_9 gives 9, while KP_0, which SDL places after KP_9, gives 0.
int keypad_digit(int scancode) { return scancode == SDL_SCANCODE_KP_0 ? 0 : scancode - SDL_SCANCODE_KP_1 + 1; }

// Which table row a key uses. Letters follow the layout (an AZERTY A is A),
// except the five keys whose physical position decides whatever the layout:
// minus, equals, Y, Z and slash.
int row_scancode(const KeyEvent& e) {
    // These five keys keep their physical row, so a German layout's key at the Y position still
    // gives Y's codes even though it reports 'z'.
    switch (e.scancode) {
    case SDL_SCANCODE_MINUS:
    case SDL_SCANCODE_EQUALS:
    case SDL_SCANCODE_Y:
    case SDL_SCANCODE_Z:
    case SDL_SCANCODE_SLASH: return e.scancode;
    default: break;
    }
    // A lowercase layout letter selects that letter's row: on a French layout the Q-position key
    // reports 'a', so Ctrl gives 1.
    if (e.keycode >= 'a' && e.keycode <= 'z') return SDL_SCANCODE_A + (e.keycode - 'a');
    return e.scancode;
}

}  // namespace

// Public entry point for the keypad range test.
bool is_keypad_scancode(int scancode) { return is_keypad(scancode); }

const KeyPlanes* planes_of_scancode(int scancode) {
    // Rejects scan code 0 and anything outside the array before indexing it, and also keys never
    // put in the table.
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES || !table().present[scancode]) return nullptr;
    return &table().planes[scancode];
}

Translation translate_key_down(const KeyEvent& e) {
    // Checked before any modifier, so Pause with Shift, Ctrl or Alt is still the pause request.
    if (e.scancode == SDL_SCANCODE_PAUSE) return {KeyAction::pause, 0};
    // Alt plus a keypad digit bypasses the table, so the caller can collect a decimal character;
    // Alt plus the keypad period falls through to a 0 Alt plane and gives nothing.
    if (e.mods.alt && is_keypad_digit(e.scancode)) return {KeyAction::alt_digit, keypad_digit(e.scancode)};
    int scancode = row_scancode(e);
    const KeyPlanes* p = planes_of_scancode(scancode);
    if (!p) return {};
    // Tested on the row chosen above, so Caps Lock follows the layout letter, not the physical
    // key.
    bool letter = scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z;
    int code;
    bool character_plane = false;
    // With Ctrl and Alt both held, the Alt plane is used.
    if (e.mods.alt) {
        code = p->alt;
    } else if (e.mods.ctrl) {
        code = p->ctrl;
    } else {
        bool shifted = e.mods.shift;
        if (letter && e.mods.caps_lock) shifted = !shifted;
        // Keypad digits give cursor keys with Num Lock off, digits again with Shift.
        if (is_keypad(scancode) && (scancode >= SDL_SCANCODE_KP_1) && !e.mods.num_lock) shifted = !shifted;
        // Only the plain and Shift planes are character planes, so Ctrl+Space (code 32) stays a
        // key rather than text.
        code = shifted ? p->shift : p->plain;
        character_plane = true;
    }
    // A zero in the chosen plane means no key, e.g. Ctrl+1.
    if (code == 0) return {};
    // Only the letter C's Ctrl plane holds 3, so this turns Ctrl+C (physical or layout c) into the
    // break.
    if (code == 3 && e.mods.ctrl && !e.mods.alt) return {KeyAction::break_key, 3};
    // A printable character typed without Ctrl or Alt comes from the layout.
    if (character_plane && code >= 32 && code <= 255 && !is_keypad(scancode)) return {KeyAction::text, code};
    return {KeyAction::key, code};
}

std::uint32_t key_state_flags(const Modifiers& mods) {
    std::uint32_t flags = 0;
    // Modifiers has a single Shift flag, so it sets both Shift bits 0 and 1.
    if (mods.shift) flags |= 0x03;
    if (mods.ctrl) flags |= 0x04;
    if (mods.alt) flags |= 0x08;
    if (mods.num_lock) flags |= 0x20;
    if (mods.caps_lock) flags |= 0x40;
    return flags;
}

}  // namespace tarvo::keyboard
