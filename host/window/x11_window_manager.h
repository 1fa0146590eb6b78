#pragma once
// Facts of the X11 display the window host must know: whether a window
// manager runs on it (without one, on a bare X server or a kiosk, nobody
// carries out a request to maximise, so the window host fills the display
// itself), and the errors it may ignore.
#include <SDL2/SDL.h>

namespace tarvo::window {

// Main thread. True on Wayland and whenever the answer cannot be had.
bool window_manager_runs(SDL_Window* window);

// Makes the X errors of a window that is already gone harmless. The
// RuntimeThread wakes the event loop by an event that SDL sends to a window;
// when that window was destroyed in the meantime (the run's end, an
// auxiliary window closed) the server answers BadWindow, and Xlib's default
// handler would end the whole process with exit code 1. Other errors go to
// the handler there was before. Before SDL's video starts (SDL keeps the
// handler it finds and puts it back before closing its connections).
void tolerate_errors_of_gone_windows();

}  // namespace tarvo::window
