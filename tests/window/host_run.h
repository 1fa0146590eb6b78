#pragma once
// A window host's loop driven by a test, with a bound on everything: the
// runtime as the RuntimeThread, a driver beside the loop, and a watchdog that
// ends modal loops nobody answered, so a window test can never hang.
#include <functional>
#include <string>

namespace tarvo::window {
class SdlHost;
}

namespace tarvo::xtest {

// Runs `host`'s loop on this thread with `runtime` as the RuntimeThread and
// `driver` (given the window's id) beside it.
// - Once the driver is done the runtime gets 10 s; then the run is
//   interrupted and ended.
// - A loop still held 2 s after that (a modal box that nobody answered), or
//   still running 20 s after the start, has every window on the display
//   closed as a window manager closes them, and the test fails saying so.
// - A loop that even that does not end stops the test program at 25 s with
//   a line on standard error, well inside ctest's limit for the suite.
void run_host(window::SdlHost& host, const std::string& display, const std::function<void()>& runtime,
              const std::function<void(const std::string& id)>& driver);

}  // namespace tarvo::xtest
