#include "graphics/statements/install.h"

#include <mutex>

#include "graphics/statements/statement_support.h"

namespace tarvo::graphics {

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        register_drawing_statements();
        register_picture_statements();
        register_text_statements();
        // `.enable graphics`: a screen in a text mode takes the drawing
        // statements too (its canvas is pixels all the same).
        interp::register_option_word("graphics", [](interp::Interpreter& in, bool on) { state_of(in).enabled = on; });
    });
}

}  // namespace tarvo::graphics
