#pragma once
// Writes the canvas as an 8-bit RGB PNG (for --canvas-dump). The file is
// written beside its final name and renamed, so a reader never sees half of it.
#include <string>

#include "host/screen/canvas.h"

namespace tarvo {

// False with a message in `error` on failure; the target is then untouched.
bool write_canvas_png(const Canvas& canvas, const std::string& path, std::string& error);

}  // namespace tarvo
