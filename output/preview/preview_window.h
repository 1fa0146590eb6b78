#pragma once
// The print preview on the session's text screen: a recorded print job shown
// page by page in a window over the whole screen, the print attributes as
// colours, a status line with the page number and the keys. PgUp/PgDn page
// (a page taller than the window a screenful at a time), Home/End the first
// and last page, the arrows scroll, "T" prints the job on the current
// printer, Esc closes and leaves the caller's screen as it was.
#include <cstdint>
#include <functional>

#include "output/preview/print_recording.h"

namespace tarvo {
class Session;
}

namespace tarvo::preview {

// Screen attributes of the page (black on grey; bold blue, italic green,
// underline red) and of the status line.
std::uint16_t screen_attribute(const PrintStyle& style);
inline constexpr std::uint16_t kStatusAttribute = 0x1F;

// How many page lines the window shows: the option words `preview_50` and
// `preview_60`; 0 fills the screen. A Session part.
struct PreviewSettings {
    int lines = 0;
};

// Prints the job; false with a message text (internal page) when it could not.
using PrintAction = std::function<bool(const PrintRecording&, std::string& message)>;

// Shows `job` until Esc. Without a screen or a host nothing is shown.
void show_preview(Session& session, const PrintRecording& job, const PrintAction& print);

}  // namespace tarvo::preview
