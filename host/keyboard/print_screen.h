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

namespace tarvo {
class TextScreen;
}

namespace tarvo::keyboard {

// The text print-screen: the cells of `rows` x `columns` from (row, column)
// of the logical screen (all of it when rows or columns is 0), as UTF-8 lines
// ended by "\r\n", written whole as "Pscr000.txt" with the first free number.
// Returns the path written, or empty with a message in `error`.
std::string save_text_print_screen(const TextScreen& screen, int row, int column, int rows, int columns,
                                   const std::string& directory, std::string& error);

// The graphic print-screen: `area` of the canvas (all of it when empty) as a
// PNG picture "Pscr000.png" with the first free number.
std::string save_graphic_print_screen(const Canvas& canvas, PixelRect area, const std::string& directory,
                                      std::string& error);

// Writes `bytes` as `prefix` + three digits + `suffix` in `directory`, the
// first number not taken; the file appears whole (written aside, then linked
// under its name) and an existing file is never replaced.
std::string write_first_free(const std::string& directory, const std::string& prefix, const std::string& suffix,
                             const std::string& bytes, std::string& error);

}  // namespace tarvo::keyboard
