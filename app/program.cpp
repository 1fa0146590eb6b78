#include "app/program.h"

#include "app/linux_options.h"
#include "app/screen_setup.h"
#include "app/signal_watch.h"
#include "app/started_runtime.h"
#include "host/headless/headless_host.h"
#include "host/messages/tarvo_error.h"
#include "host/port/end_of_run.h"
#include "host/runtime/runtime_thread.h"
#include "host/runtime/session.h"
#include "language/blocks/install.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statements.h"
#include "language/sysvars/install.h"

#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>

#ifndef TARVO_VERSION
#define TARVO_VERSION "5.90"
#endif

namespace tarvo {
namespace {

bool display_available() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

void complain(const std::string& line) { std::cerr << "wintarvo: " << line << std::endl; }

void write_dumps(const LinuxOptions& options, const TextScreen& screen) {
    std::string error;
    if (!options.screen_dump.empty() && !write_screen_dump(screen, options.screen_dump, error))
        complain("screen dump " + options.screen_dump + ": " + error);
    if (!options.canvas_dump.empty() && !write_canvas_dump(screen, options.canvas_dump, error))
        complain("canvas dump " + options.canvas_dump + ": " + error);
}

}  // namespace

int run_program(int argc, const char* const* argv) {
    SignalWatch::block_signals();
    LinuxOptions options;
    try {
        options = parse_linux_options(argc, argv);
    } catch (const UsageError& e) {
        complain(e.what());
        return kExitUsage;
    }
    if (options.help) {
        std::cout << usage_text();
        return kExitNormal;
    }
    if (options.version) {
        std::cout << "wintarvo " TARVO_VERSION "\n";
        return kExitNormal;
    }
    if (!options.headless && display_available())
        complain("no window host in this build yet; running headless");

    KeySource keys;
    if (!options.keys.empty()) {
        try {
            keys = KeySource::from_file(options.keys, standard_key_script_syntax());
        } catch (const std::exception& e) {
            complain(e.what());
            return kExitUsage;
        }
    }
    HeadlessHost host(std::move(keys));

    std::unique_ptr<StartedRuntime> started;
    try {
        started = std::make_unique<StartedRuntime>(options, host);
    } catch (const TarvoError& e) {
        complain("start failed: " + std::string(e.what()));
        return kExitStartFailed;
    } catch (const EndOfRun& e) {
        // A start-up message box the script did not answer: the run ends
        // before its screen exists; the dump shows an empty screen.
        if (!e.reason().empty()) complain(e.reason());
        write_dumps(options, *make_blank_screen());
        return e.exit_code();
    }

    TextScreenPtr screen;
    try {
        screen = make_text_screen(started->screen_setup(), &host);
    } catch (const std::exception& e) {
        complain(std::string("screen fonts: ") + e.what());
        return kExitStartFailed;  // the start-up's files go with `started`
    }

    Session session;
    session.host = &host;
    connect_console(session, *screen);
    int exit_code;
    std::string reason;
    int signalled = 0;
    {
        RuntimeSetup setup = started->runtime_setup();
        statements::register_statements();
        interp::install(setup, started->procedure_search_path(), started->station());
        sysvars::install(setup);
        blocks::install(setup);
        RuntimeThread thread(session, std::move(setup));
        std::mutex mutex;
        std::condition_variable ended_cv;
        bool ended = false;
        {
            SignalWatch watch([&](int sig) {
                signalled = sig;
                thread.request_stop();
                std::unique_lock lock(mutex);
                // A RuntimeThread blocked where the stop cannot reach it (reading
                // keys from a pipe) gets a short grace; then the files are
                // released here and the process ends.
                if (!ended_cv.wait_for(lock, std::chrono::seconds(3), [&] { return ended; })) {
                    started->shutdown();
                    complain("ended by signal " + std::to_string(sig));
                    std::_Exit(128 + sig);
                }
            });
            thread.start();
            exit_code = thread.join();
            {
                std::lock_guard lock(mutex);
                ended = true;
            }
            ended_cv.notify_all();
        }
        reason = thread.end_reason();
    }
    if (signalled) {
        exit_code = 128 + signalled;
        reason = "ended by signal " + std::to_string(signalled);
    }
    started->shutdown();
    if (exit_code != kExitNormal && !reason.empty()) complain(reason);

    write_dumps(options, *screen);
    return exit_code;
}

}  // namespace tarvo
