#include "app/program.h"

#include "app/linux_options.h"
#include "app/module_install.h"
#include "app/screen_setup.h"
#include "app/signal_watch.h"
#include "app/started_runtime.h"
#include "app/window_module.h"
#include "host/headless/headless_host.h"
#include "host/input/system_clipboard.h"
#include "platform/codepages/code_page.h"
#include "host/messages/message_line.h"
#include "host/messages/tarvo_error.h"
#include "host/port/end_of_run.h"
#include "host/runtime/runtime_thread.h"
#include "host/runtime/session.h"
#include "host/terminal/terminal_host.h"
#include "host/terminal/terminal_mode.h"
#include "host/startup/run_file.h"
#include "language/interpreter/interpreter.h"
#include "tools/editor/install.h"

#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <unistd.h>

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

// The window's place and size go into the run file the shutdown has just
// written (history kept); nothing is written where the run keeps no run file.
void keep_window_place(const std::string& run_file_path, const std::optional<WindowRect>& rect) {
    if (!rect || run_file_path.empty() || ::access(run_file_path.c_str(), F_OK) != 0) return;
    RunFile file = read_run_file(run_file_path);
    if (file.window != rect) write_run_file(run_file_path, file.history, rect);
}

std::string current_directory_file(const char* name) {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return {};
    return std::string(buf) + "/" + name;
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
    // A window when there is a display, unless the run is headless or its keys come from a script.
    // The window host and its libraries are loaded only here: a headless run maps none of them.
    std::unique_ptr<window::WindowHost> window_host;
    const std::string run_file_path = current_directory_file(kRunFileName);
    if (!options.headless && !options.terminal && options.keys.empty() && display_available()) {
        window::SdlHostOptions window_options;
        window_options.saved_rect = read_run_file(run_file_path).window;
        std::string error;
        window_host = load_window_host(window_options, error);
        if (!window_host) {
            complain("no window host (" + error + "); running headless");
        } else if (!window_host->open(error)) {
            complain("no window (" + error + "); running headless");
            window_host.reset();
        } else if (!options.screen_given) {
            // The start-up sizes things by the real desktop (the configuration's name, the screen's capacity, the font).
            int width = window_host->system_metric(0), height = window_host->system_metric(1);
            if (width >= 320 && height >= 200) options.screen_width = width, options.screen_height = height;
        }
    }

    // The terminal when asked for, or when there is no window but a terminal to run in.
    std::unique_ptr<terminal::TerminalHost> terminal_host;
    const bool in_terminal = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
    if (options.terminal || (!window_host && !options.headless && options.keys.empty() && !display_available() && in_terminal)) {
        terminal_host = std::make_unique<terminal::TerminalHost>(STDIN_FILENO, STDOUT_FILENO);
        std::string error;
        if (!terminal_host->open(error)) {
            complain("no terminal (" + error + ")");
            return kExitUsage;
        }
    }

    KeySource keys;
    if (!options.keys.empty()) {
        try {
            keys = KeySource::from_file(options.keys, standard_key_script_syntax());
        } catch (const std::exception& e) {
            complain(e.what());
            return kExitUsage;
        }
    }
    HeadlessHost headless(std::move(keys));
    HostPort& host = window_host     ? static_cast<HostPort&>(*window_host)
                     : terminal_host ? static_cast<HostPort&>(*terminal_host)
                                     : headless;

    std::unique_ptr<StartedRuntime> started;
    try {
        started = std::make_unique<StartedRuntime>(options, host);
    } catch (const TarvoError& e) {
        if (terminal_host) terminal_host->close();
        complain("start failed: " + std::string(e.what()));
        return kExitStartFailed;
    } catch (const EndOfRun& e) {
        if (terminal_host) terminal_host->close();
        // A start-up message box the script did not answer: the run ends
        // before its screen exists; the dump shows an empty screen.
        if (!e.reason().empty()) complain(e.reason());
        write_dumps(options, *make_blank_screen());
        return e.exit_code();
    }

    TextScreenPtr screen;
    std::string font_notice;
    try {
        if (window_host) {
            // The window shows the system's bitmap font when the search path has it.
            ScreenFontFiles font_files;
            font_files.screen_height = options.screen_height;
            font_files.find_file = [search_path = started->procedure_search_path()](const std::string& name) {
                return find_screen_font_file(name, search_path);
            };
            screen = make_text_screen(started->screen_setup(), &host, font_files, &font_notice);
        } else {
            screen = make_text_screen(started->screen_setup(), &host);
        }
    } catch (const std::exception& e) {
        if (terminal_host) terminal_host->close();
        complain(std::string("screen fonts: ") + e.what());
        return kExitStartFailed;  // the start-up's files go with `started`
    }

    Session session;
    session.host = &host;
    connect_console(session, *screen);
    connect_system_clipboard(session);
    if (window_host) window_host->attach_screen(screen.get());
    if (terminal_host) terminal_host->attach_screen(screen.get());
    if (!font_notice.empty()) show_message(session, from_utf8(font_notice));
    int exit_code;
    std::string reason;
    int signalled = 0;
    {
        RuntimeSetup setup = started->runtime_setup();
        install_modules(setup, {started->procedure_search_path(), started->station(), started->printer_file(),
                                started->configuration_found()});
        editor::install_on(session);
        if (window_host) {
            auto at_end = std::move(setup.at_end);
            setup.at_end = [at_end, &window_host, run_file_path](Session& s) {
                if (at_end) at_end(s);
                keep_window_place(run_file_path, window_host->window_rect());
            };
        }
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
                    terminal::restore_terminal_now();
                    started->shutdown();
                    complain("ended by signal " + std::to_string(sig));
                    std::_Exit(128 + sig);
                }
            });
            if (window_host) {
                window_host->apply_settings(started->window_settings());
                window_host->on_close_now([&thread] { thread.request_stop(); });
                thread.start();
                // The window's events run on this thread until the run has ended.
                window_host->run();
                exit_code = thread.join();
            } else if (terminal_host) {
                // This thread reads and paints the terminal until the run has ended.
                thread.start();
                terminal_host->run();
                exit_code = thread.join();
            } else {
                // Without a window this thread has nothing else to do: the run
                // is its own (no second thread, stack and malloc arena to make).
                exit_code = thread.run();
            }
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
