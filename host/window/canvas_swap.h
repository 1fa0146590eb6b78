#pragma once
// Replacing the screen's canvas for a while (a page larger than the screen,
// drawn and then printed or saved) and putting the screen's own canvas back.
// The swap runs through HostPort::with_painting_stopped, so the window never
// paints a canvas that is being exchanged; it works the same without a window.
namespace tarvo {
class Session;
}

namespace tarvo::window {

// Installs a new canvas of `height` x `width` pixels (width rounded up to 8)
// with the screen's palette, filled with colour 15, or with 255 for a white
// page on a 256-colour canvas. The screen's own canvas is kept (once: a second
// replacement frees the first temporary one). False when the size is not
// positive or the memory cannot be had; the screen is then unchanged.
bool replace_canvas(Session& session, int height, int width, bool white_page);
// Puts the screen's own canvas back and frees the temporary one; nothing when none is replaced.
void restore_canvas(Session& session);
bool canvas_replaced(Session& session);

}  // namespace tarvo::window
