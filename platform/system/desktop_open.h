#pragma once
// Opening a document with the application the desktop associates with it,
// the Linux stand-in for the shell's "open" verb: `xdg-open` started from an
// argument vector (never a shell line), not waited for.
#include <string>

namespace tarvo::sys {

// True when `linux_path` is a regular file the user may execute: a program,
// run itself rather than opened.
bool is_program(const std::string& linux_path);
// Starts the desktop's opener for the file; false when it could not be started.
bool open_with_desktop(const std::string& linux_path);

}  // namespace tarvo::sys
