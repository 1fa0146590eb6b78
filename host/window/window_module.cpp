// The entry of the window module (libtarvo_window.so) that the program looks
// up by name after loading it.
#include "host/window/sdl_host.h"
#include "host/window/window_host.h"

extern "C" tarvo::window::WindowHost* tarvo_make_window_host(const tarvo::window::SdlHostOptions& options) {
    return new tarvo::window::SdlHost(options);
}
