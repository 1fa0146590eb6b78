#pragma once
// The start-up logo: the window is shown normally, the picture is painted
// onto the TextScreen's canvas, the run waits up to 30 ticks of 100 ms for a
// key, then the window is minimized and keys typed meanwhile are dropped so
// that they do not reach the first procedure.
#include <functional>
#include <string>

namespace tarvo {

class Session;

inline constexpr int kLogoWidth = 613;
inline constexpr int kLogoHeight = 337;
inline constexpr int kLogoTicks = 30;

// Paints the bitmap at `linux_path` (top left of the canvas, clipped), waits
// for a key through the session's host and then calls `drain` (may be empty).
// False when the file is not a usable bitmap: nothing is painted or waited for.
bool show_start_logo(Session& session, const std::string& linux_path, const std::function<void()>& drain,
                     std::string* error = nullptr);

}  // namespace tarvo
