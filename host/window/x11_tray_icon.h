#pragma once
// The notification-area icon on an X11 desktop: a small window docked in the
// system tray through the tray's selection "_NET_SYSTEM_TRAY_Sn". Desktops
// without a tray (and Wayland) have none: the caller then minimizes instead.
#include <SDL2/SDL.h>

#include <string>

namespace tarvo::window {

class X11TrayIcon {
public:
    // Main thread. Docks an icon whose name is `tooltip` (UTF-8); false when
    // the display is not X11 or no tray is running.
    bool show(SDL_Window* window, const std::string& tooltip);
    void remove();
    bool shown() const { return icon_ != 0; }
    unsigned long icon_window() const { return icon_; }
    // For every SDL_SYSWMEVENT: true when it completes a double click on the icon.
    bool is_double_click(const SDL_Event& event);

private:
    void* display_ = nullptr;
    unsigned long icon_ = 0;
    unsigned long last_click_ = 0;
};

}  // namespace tarvo::window
