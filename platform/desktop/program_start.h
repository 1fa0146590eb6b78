#pragma once
// Starting a command line through the command interpreter in a terminal
// window of its own, the desktop's stand-in for a console window.
#include <string>
#include <vector>

namespace tarvo::desktop_queries {

// The terminal program that shows a started command: TARVO_TERMINAL ("none":
// no window), else x-terminal-emulator or xterm on PATH when a display is
// there; empty when the command runs without a window.
std::string terminal_program();

// The argument vector that runs `command` through /bin/sh in `terminal`
// titled `title` and writes the command's exit status into `status_file`
// (the command and the file are arguments of the script, never part of it).
std::vector<std::string> terminal_arguments(const std::string& terminal, const std::string& title,
                                            const std::string& command, const std::string& status_file);

// Runs `command` through /bin/sh, in a terminal window when there is one,
// and waits for it. The command's exit status; -1 when it ended by a
// signal or its status could not be learnt; -2 when nothing could be started.
int run_in_console(const std::string& command, const std::string& title);

}  // namespace tarvo::desktop_queries
