#pragma once
// What every graphics statement needs: its state, the screen in a graphic
// mode (error 204 otherwise), the slots by number and the files by name.
#include <memory>
#include <string>
#include <vector>

#include "graphics/statements/arguments.h"
#include "graphics/statements/graphics_state.h"
#include "graphics/pictures/picture.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/registry.h"

namespace tarvo {
class TextScreen;
}

namespace tarvo::graphics {

GraphicsState& state_of(interp::Interpreter& in);
// The screen while it runs in a graphic mode (or `.enable graphics` is on); else error 204.
TextScreen& graphic_screen(interp::Interpreter& in);
// The slot's holder for number 1-40; else error 210.
std::shared_ptr<Picture>& slot(GraphicsState& state, int number);
// The picture in the slot; error 210 or 211.
Picture& slot_picture(GraphicsState& state, int number);
// Stores a picture into a slot when the slots' memory allows (else error 212).
void store(GraphicsState& state, int number, Picture picture);
// A picture file read whole: error 44 when it cannot be read or is no picture
// of a known format, 212 when it is too large.
Picture read_picture(const std::string& name);
// Writes bytes as a new file (beside it, then renamed); `error` when it cannot be created.
void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes, int error);
// The canvas area as a picture (clipped to the canvas).
Picture canvas_area(TextScreen& screen, int x, int y, int width, int height);

void register_drawing_statements();
void register_picture_statements();
void register_text_statements();

}  // namespace tarvo::graphics
