#pragma once
// Which RuntimeThread has the keyboard. Worker threads that procedures start
// take turns at it: while one of them holds it, the key reader of every other
// thread finds no key (it sleeps 200 ms and answers 0). Process-wide by nature.
namespace tarvo::keyboard {

// The calling thread takes the keyboard (a second claim by another thread replaces the first).
void claim_keyboard();
// Gives it back if the calling thread holds it.
void release_keyboard();
// True when a thread other than the caller holds it.
bool keyboard_held_elsewhere();

// Takes the keyboard for a scope.
class KeyboardClaim {
public:
    KeyboardClaim() { claim_keyboard(); }
    ~KeyboardClaim() { release_keyboard(); }
    KeyboardClaim(const KeyboardClaim&) = delete;
    KeyboardClaim& operator=(const KeyboardClaim&) = delete;
};

}  // namespace tarvo::keyboard
