/*
 * Sets a global hot key on X11 through passive key grabs on the root window. grab finds the
 * scancode and modifier whose key plane yields the PC code, then maps it to an X keysym and
 * keycode. It grabs that key with each lock combination under a temporary error handler, and
 * stores what was grabbed. is_hot_key matches SDL_SYSWMEVENT presses on the root against the
 * stored keycode and modifiers. release ungrabs the same combinations.
 */
#include "host/window/x11_hot_key.h"

#include "host/keyboard/key_translation.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace tarvo::window {
namespace {

// The X keysym of an SDL key, for the keys a hot key can sensibly be.
KeySym keysym_of(SDL_Keycode key) {
    // The F keys run in sequence in both SDL and X, so SDLK_F5 maps to XK_F5.
    if (key >= SDLK_F1 && key <= SDLK_F12) return XK_F1 + (key - SDLK_F1);
    // Printable ASCII keycodes equal their keysyms. Space (32) is excluded here and handled in the
    // switch.
    if (key > 32 && key < 127) return KeySym(key);
    switch (key) {
    case SDLK_ESCAPE: return XK_Escape;
    case SDLK_TAB: return XK_Tab;
    case SDLK_RETURN: return XK_Return;
    case SDLK_BACKSPACE: return XK_BackSpace;
    case SDLK_SPACE: return XK_space;
    case SDLK_INSERT: return XK_Insert;
    case SDLK_DELETE: return XK_Delete;
    case SDLK_HOME: return XK_Home;
    case SDLK_END: return XK_End;
    case SDLK_PAGEUP: return XK_Page_Up;
    case SDLK_PAGEDOWN: return XK_Page_Down;
    case SDLK_UP: return XK_Up;
    case SDLK_DOWN: return XK_Down;
    case SDLK_LEFT: return XK_Left;
    case SDLK_RIGHT: return XK_Right;
    default: return NoSymbol;
    }
}

// Set by note_failure while grab runs, and read right after the second sync.
bool grab_failed = false;
// Returning 0 makes Xlib carry on instead of ending the program.
int note_failure(Display*, XErrorEvent*) {
    grab_failed = true;
    return 0;
}

// Lock keys that may be on while the hot key is pressed.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

}  // namespace

bool X11HotKey::grab(SDL_Window* window, int code) {
    // Any earlier grab is released first.
    release();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    // The key and the modifiers whose plane gives `code`.
    int scancode = 0;
    unsigned modifiers = 0;
    // The scan stops at the first scancode with a matching plane, testing plain before shift, ctrl
    // and alt. Scancode 0 counts as none found.
    for (int sc = 0; sc < SDL_NUM_SCANCODES && !scancode; ++sc) {
        const keyboard::KeyPlanes* p = keyboard::planes_of_scancode(sc);
        if (!p) continue;
        if (p->plain == code) scancode = sc, modifiers = 0;
        else if (p->shift == code) scancode = sc, modifiers = ShiftMask;
        else if (p->ctrl == code) scancode = sc, modifiers = ControlMask;
        else if (p->alt == code) scancode = sc, modifiers = Mod1Mask;
    }
    // The keysym comes from the key that SDL's current layout places on that scancode.
    KeySym sym = scancode ? keysym_of(SDL_GetKeyFromScancode(SDL_Scancode(scancode))) : NoSymbol;
    if (sym == NoSymbol) return false;
    Display* display = info.info.x11.display;
    int keycode = XKeysymToKeycode(display, sym);
    // A keycode of 0 means no key on this keyboard carries the keysym.
    if (keycode == 0) return false;
    Window root = DefaultRootWindow(display);
    // This sync flushes earlier errors to the old handler. The sync after the grabs brings the
    // grabs' own errors to note_failure, such as when another client holds the key.
    XSync(display, False);
    grab_failed = false;
    auto previous = XSetErrorHandler(note_failure);
    for (unsigned lock : kLockVariants) XGrabKey(display, keycode, modifiers | lock, root, True, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (grab_failed) {
        // Some lock variants may have been grabbed before the failure, so all of them are
        // ungrabbed.
        for (unsigned lock : kLockVariants) XUngrabKey(display, keycode, modifiers | lock, root);
        return false;
    }
    // SYSWM events must be on for X key events to reach is_hot_key.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    display_ = display;
    root_ = root;
    keycode_ = keycode;
    modifiers_ = modifiers;
    return true;
}

void X11HotKey::release() {
    if (!display_) return;
    Display* display = static_cast<Display*>(display_);
    // Ungrabs the same four combinations, and the flush sends them, since XUngrabKey awaits no
    // reply.
    for (unsigned lock : kLockVariants) XUngrabKey(display, keycode_, modifiers_ | lock, root_);
    XFlush(display);
    display_ = nullptr;
}

bool X11HotKey::is_hot_key(const SDL_Event& event) const {
    if (!display_ || event.type != SDL_SYSWMEVENT || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    // Only Shift, Control and Alt are compared, so a press with Caps Lock or Num Lock on still
    // matches.
    constexpr unsigned kModifiers = ShiftMask | ControlMask | Mod1Mask;
    // Presses in the program's own windows come as key events; only the grab's own reach the root.
    return x.type == KeyPress && x.xkey.window == root_ && int(x.xkey.keycode) == keycode_ &&
           (x.xkey.state & kModifiers) == modifiers_;
}

}  // namespace tarvo::window
