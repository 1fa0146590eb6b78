#pragma once
// Pictures on the printer: a picture file (".bmp", ".jpg") or an area of the
// screen's canvas printed at the current line of the session's print job. A
// page printer draws it; a text printer gets the raster of its graphic mode
// (the print-screen mode of the definition, or the one the statement names).
#include <string>

#include "output/printer/page_renderer.h"
#include "output/printer/picture_print.h"

namespace tarvo {
class Session;
}

namespace tarvo::printing {

// Reads a Windows bitmap (8 or 24 bits) or a JPEG file; false with the reason.
bool read_picture_file(const std::string& path, printer::Picture& picture, std::string& error);

// An area of the screen's canvas in pixels (width or height 0: to the
// canvas's edge); empty when there is no canvas.
printer::Picture canvas_picture(Session& session, int x, int y, int width, int height);

// Prints the picture on the job of channel 6 when one is open (the lines
// printed around it in the same command), else as a job of its own. `mode_value` is a print-
// screen mode value (0: the definition's); a text printer without a graphic
// mode prints nothing for it. A picture wider than the printable width shows
// "Obrázek je příliš velký" and is left out.
void print_picture(Session& session, const printer::Picture& picture, printer::PicturePlace place, int mode_value);

// `#print X,Y,WIDTH,HEIGHT,MODE` (an area of the canvas, a pixel a dot) and
// `#printf LEFT,WIDTH,HEIGHT,MODE,FILE` (a picture file; place and size in
// tenths of a millimetre).
void register_picture_statements();

}  // namespace tarvo::printing
