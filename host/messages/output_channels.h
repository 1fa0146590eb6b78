#pragma once
// Output channels: text output names a channel by number, a negative number
// meaning the same channel starting on a new line.
//   1-5  the current runtime window (channel 7 when none is open)
//   6    the printer or list output, each line after the left margin
//   7    the message line
//   8    the list file when one is open, else like channel 2
//   9    a message box "Chyba" (message-box mode only; texts of up to 2 characters are not shown)
//   100  the auxiliary output file
// While output is redirected to a file every channel except 2 and 6 writes there.
// The owners of windows, printer and files plug their writers in here.
#include <functional>
#include <string>
#include <string_view>

namespace tarvo {

class Session;

// Writes text; `new_line` asks for a new line first. Returns -1 when the
// output was interrupted (Esc), else 0.
using ChannelWriter = std::function<int(std::string_view text, bool new_line)>;

// A Session part.
struct OutputChannels {
    ChannelWriter window;     // the current runtime window; empty: none is open
    ChannelWriter printer;    // channel 6
    ChannelWriter list_file;  // channel 8 while a list file is open
    ChannelWriter auxiliary;  // channel 100
    ChannelWriter redirect;   // while output is redirected to a file
    int left_margin = 0;      // channel 6: spaces before each line
};

// Returns -1 when the output was interrupted, else 0.
int write_channel(Session& session, int channel, std::string_view text);
// Like write_channel, on a new line where the channel asks for one (6 and 7 always).
int write_line(Session& session, int channel, std::string_view text);

}  // namespace tarvo
