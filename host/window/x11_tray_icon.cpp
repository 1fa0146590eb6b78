/*
 * Docks a small window in the X11 system tray. show finds the tray as the owner of the
 * _NET_SYSTEM_TRAY_S selection for the default screen, and creates an icon window that listens for
 * button presses. It names the window with the tooltip and sends the tray a dock request.
 * is_double_click pairs left presses on that window by their X server timestamps. remove destroys
 * the window and clears icon_, but keeps display_.
 */
#include "host/window/x11_tray_icon.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace tarvo::window {
namespace {

constexpr long kRequestDock = 0;
// The longest gap allowed between the two presses of a double click.
constexpr unsigned long kDoubleClickMs = 500;
constexpr int kIconSize = 22;

}  // namespace

bool X11TrayIcon::show(SDL_Window* window, const std::string& tooltip) {
    // Any earlier icon is removed first.
    remove();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* d = info.info.x11.display;
    int screen = DefaultScreen(d);
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    Window tray = XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False));
    // With no tray owning the selection, show returns before creating a window.
    if (tray == None) return false;
    // The program's colours: white on the system blue.
    Window icon = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, kIconSize, kIconSize, 0, WhitePixel(d, screen),
                                      0x0000B4);
    XSelectInput(d, icon, ButtonPressMask);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, icon, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(tooltip.data()), int(tooltip.size()));
    XEvent dock{};
    dock.xclient.type = ClientMessage;
    dock.xclient.window = tray;
    dock.xclient.message_type = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    dock.xclient.format = 32;
    dock.xclient.data.l[0] = CurrentTime;
    // The second data word carries the tray opcode, here the dock request, and the third carries
    // the window to dock.
    dock.xclient.data.l[1] = kRequestDock;
    dock.xclient.data.l[2] = long(icon);
    XSendEvent(d, tray, False, NoEventMask, &dock);
    // The sync sends the dock request before show returns.
    XSync(d, False);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    display_ = d;
    icon_ = icon;
    // A new icon starts with no pending click.
    last_click_ = 0;
    return true;
}

void X11TrayIcon::remove() {
    if (!display_ || !icon_) return;
    Display* d = static_cast<Display*>(display_);
    XDestroyWindow(d, Window(icon_));
    XFlush(d);
    icon_ = 0;
}

bool X11TrayIcon::is_double_click(const SDL_Event& event) {
    if (!icon_ || event.type != SDL_SYSWMEVENT || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != ButtonPress || x.xbutton.window != Window(icon_) || x.xbutton.button != Button1) return false;
    // Times are X server milliseconds. For example, presses at 1000 and 1400 are 400 apart, within
    // 500, so the second completes a double click.
    bool second = last_click_ && x.xbutton.time - last_click_ <= kDoubleClickMs;
    // After a double click the time is reset, so a third press starts a new pair.
    last_click_ = second ? 0 : x.xbutton.time;
    return second;
}

}  // namespace tarvo::window
