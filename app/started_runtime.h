#pragma once
// The start-up as the program entry uses it: runs the start-up steps and
// keeps their state for the RuntimeThread's set-up and for the shutdown.
#include "app/linux_options.h"
#include "app/screen_setup.h"
#include "host/runtime/runtime_thread.h"
#include "host/window/window_host.h"

#include <memory>

namespace tarvo {

class HostPort;
struct StartupState;

class StartedRuntime {
public:
    // Runs the start-up steps. Message boxes of the start-up go to `host`.
    // Throws TarvoError (32: too little memory) and EndOfRun (a message box
    // the headless host could not answer).
    StartedRuntime(const LinuxOptions& options, HostPort& host);
    ~StartedRuntime();

    ScreenSetup screen_setup() const;
    // The configuration's toolbar and window state.
    window::WindowSettings window_settings() const;
    // Title, arguments, procedure lookup, function keys and the end of the run.
    RuntimeSetup runtime_setup();
    int station() const;
    // The procedure search path of the configuration (DOS form).
    std::string procedure_search_path() const;
    // The printer definition file named at the start ("prn5w" unless given).
    std::string printer_file() const;
    // Whether the configuration file was found (the status line's INIT5W).
    bool configuration_found() const;
    // The shutdown's file part, if the RuntimeThread did not get to it.
    void shutdown();

private:
    std::unique_ptr<StartupState> state_;
};

}  // namespace tarvo
