// #wchar, #wcharv, #wcharp, #wcharpv: a text drawn in pixels with a screen
// font (of the font definition file in a graphic mode): seven numbers, then
// the text. x, y, colour, font number, width and height factor (each glyph
// pixel a block of that size), spacing in pixels between the characters.
// The "v" variants run downwards, the "p" variants advance by the inked width
// of each glyph instead of the whole cell.
#include <algorithm>

#include "graphics/statements/painter.h"
#include "graphics/statements/statement_support.h"
#include "host/fonts/glyph_source.h"
#include "host/messages/tarvo_error.h"
#include "host/screen/text_screen.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::graphics {
namespace {

constexpr int kWchar = 4, kWcharv = 30, kWcharp = 31, kWcharpv = 32;

void register_text(int code, bool vertical, bool proportional) {
    interp::register_executor(vocabulary::kGraphics, code, [vertical, proportional](interp::Interpreter& in,
                                                                                      const interp::Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 7, 7);
        std::string text = name_argument(in, a);
        TextScreen& screen = graphic_screen(in);
        std::shared_ptr<GlyphSource> font = screen.font(a[3]);
        if (!font) return;
        Painter p(screen, s);
        const int colour = colour_argument(a[2]), fx = std::clamp(a[4], 1, 16), fy = std::clamp(a[5], 1, 16);
        const int w = font->cell_width(), h = font->cell_height();
        int x = a[0] + s.origin_x, y = a[1] + s.origin_y;
        for (unsigned char ch : text) {
            const std::uint8_t* g = font->glyph(ch);
            int first = w, last = -1;
            for (int row = 0; row < h; ++row)
                for (int col = 0; col < w; ++col)
                    if (g[row * w + col]) {
                        first = std::min(first, col), last = std::max(last, col);
                        for (int j = 0; j < fy; ++j)
                            for (int i = 0; i < fx; ++i) p.plot(x + col * fx + i, y + row * fy + j, colour);
                    }
            if (vertical) {
                y += h * fy + a[6];
            } else if (proportional) {
                // A blank glyph (a space) advances by half a cell.
                int used = last < 0 ? w / 2 : last + 1;
                x += used * fx + a[6];
            } else {
                x += w * fx + a[6];
            }
        }
    });
}

}  // namespace

void register_text_statements() {
    register_text(kWchar, false, false);
    register_text(kWcharv, true, false);
    register_text(kWcharp, false, true);
    register_text(kWcharpv, true, true);
}

}  // namespace tarvo::graphics
