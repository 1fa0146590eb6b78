/*
 * Two X11 helpers. The first installs, once per process, an Xlib error handler that ignores
 * BadWindow from XSendEvent and hands every other error to the handler it replaced. The second
 * tells whether a window manager runs, by reading _NET_SUPPORTING_WM_CHECK on the root window.
 * Displays that are not X11 are taken to have one.
 */
#include "host/window/x11_window_manager.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <mutex>

namespace tarvo::window {
namespace {

// The replaced handler, kept so that errors not ignored still reach it.
XErrorHandler previous_handler = nullptr;

int ignore_gone_windows(Display* display, XErrorEvent* error) {
    // Only BadWindow caused by XSendEvent is ignored.
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return previous_handler ? previous_handler(display, error) : 0;
}

}  // namespace

void tolerate_errors_of_gone_windows() {
    static std::once_flag once;
    // call_once keeps repeated calls from chaining the handler to itself.
    std::call_once(once, [] { previous_handler = XSetErrorHandler(ignore_gone_windows); });
}

bool window_manager_runs(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // With no X11 window to inspect, a window manager is assumed.
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    // A window manager of the desktop standards names its check window on the root.
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most one 32-bit item of type WINDOW.
    int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                    &items, &after, &data);
    // A manager counts only when the read succeeds and yields exactly one window.
    bool found = status == Success && type == XA_WINDOW && items == 1;
    if (data) XFree(data);
    return found;
}

}  // namespace tarvo::window
