#pragma once
// The global hot key on an X11 display: a passive grab of the key on the root
// window, so that the key reaches the program whichever window has the focus.
// Wayland offers no such grab: there the hot key works only while the
// program's window has the focus.
#include <SDL2/SDL.h>

namespace tarvo::window {

class X11HotKey {
public:
    // Main thread. Grabs the key that gives `code` (a key code of the PC
    // convention); releases a key grabbed before. False when the display is
    // not X11, the key has no X counterpart, or another client holds it.
    bool grab(SDL_Window* window, int code);
    void release();
    // Main thread, for every SDL_SYSWMEVENT: true when it is the grabbed key's press.
    bool is_hot_key(const SDL_Event& event) const;

private:
    void* display_ = nullptr;
    unsigned long root_ = 0;
    int keycode_ = 0;
    unsigned modifiers_ = 0;
};

}  // namespace tarvo::window
