#pragma once
// The Linux options of the program: they start with `--`, stand before the
// runtime's own arguments and are removed before the command line is split.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvo {

struct LinuxOptions {
    bool headless = false;
    bool terminal = false;     // show the run in the terminal of standard input and output
    std::string keys;          // key script; "-" standard input
    std::string screen_dump;   // UTF-8 text of the cell grid, written at the end of the run
    std::string canvas_dump;   // PNG of the canvas, written at the end of the run
    int screen_width = 1280, screen_height = 1024;
    bool screen_given = false;  // --screen: else a window's display tells the size
    std::vector<std::pair<char, std::string>> drives;  // upper-case letter, Linux directory
    bool version = false, help = false;
    // The runtime's own arguments (program path first).
    std::vector<std::string> arguments;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the options from argv. The first argument that does not start with
// `--` ends them, and so does `--` alone (dropped). Values follow the option
// as the next argument or after `=`. Throws UsageError.
LinuxOptions parse_linux_options(int argc, const char* const* argv);

// The text of --help.
std::string usage_text();

}  // namespace tarvo
