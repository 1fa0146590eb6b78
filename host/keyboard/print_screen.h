#pragma once
// The picture print-screen: the canvas (or a part of it) saved as a JPEG
// picture of quality 75 named "Pscr000.jpg", the three digits being the
// first free number; an existing picture is never overwritten.
#include "host/port/host_port.h"

#include <string>

namespace tarvo {
class Canvas;
}

namespace tarvo::keyboard {

// Writes `area` of `canvas` (the whole canvas when empty) into `directory`.
// Returns the path written, or empty with a message in `error`.
std::string save_print_screen(const Canvas& canvas, PixelRect area, const std::string& directory, std::string& error);

// The same for RGB rows (3 bytes a pixel, top row first) of a picture already taken.
std::string save_print_screen_rgb(const unsigned char* rgb, int width, int height, const std::string& directory,
                                  std::string& error);

// Encodes RGB rows (3 bytes a pixel, top row first) as a JPEG file at `path`,
// created exclusively. False with a message in `error`.
bool write_jpeg_exclusive(const std::string& path, const unsigned char* rgb, int width, int height, int quality,
                          std::string& error);

}  // namespace tarvo::keyboard
