#pragma once
// Choosing screen fonts: the bitmap font of the text modes, the automatic
// choice of a font that fits the requested rows and columns, and the Linux
// faces that stand in for Windows face names.
#include <span>
#include <string>
#include <string_view>

namespace tarvo {

// "vga16.fnt" when the screen has at least 16 pixels per row of the logical
// screen, else "ega14.fnt".
const char* text_mode_font_file(int screen_height, int rows);
// The cell height of that file (16 or 14); the cell is 8 pixels wide.
int text_mode_cell_height(int screen_height, int rows);

struct FontCandidate {
    int number = 0;
    bool truetype = false;
    int cell_width = 0, cell_height = 0;  // pixels
};

// Display letter A (bitmap fonts) or T (TrueType fonts): among fonts 1-90 of
// that kind, the one that leaves the smallest sum of leftover width and height
// when rows x columns are drawn on the canvas (both leftovers non-negative);
// the first wins ties; 0 when none fits.
int choose_font(std::span<const FontCandidate> fonts, char display_letter, int rows, int columns, int canvas_width,
                int canvas_height);

// The Linux face that has the metrics of a Windows face ("Courier New" ->
// "Liberation Mono"); unknown names are passed on unchanged.
std::string linux_face_name(std::string_view windows_name);
// The font file fontconfig gives for a Windows face name, or empty.
std::string find_face_file(std::string_view windows_name);

}  // namespace tarvo
