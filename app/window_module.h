#pragma once
// The window host, loaded on demand from its module beside the program.
#include <memory>
#include <string>

#include "host/window/window_host.h"

namespace tarvo {

// A new window host from libtarvo_window.so, which is looked for beside the
// program and then in ../lib/wintarvo/ from it; null with the reason in
// `error` when the module cannot be loaded. The module stays loaded until the
// process ends.
std::unique_ptr<window::WindowHost> load_window_host(const window::SdlHostOptions& options, std::string& error);

}  // namespace tarvo
