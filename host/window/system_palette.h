#pragma once
// The logical palette for 8-bit displays: 236 entries made from the canvas
// palette without indices 16 and 31 (the other 20 belong to the display's
// fixed colours), and where each canvas index lands in it.
#include "host/screen/canvas.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tarvo::window {

inline constexpr int kSystemPaletteEntries = 236;

struct SystemPalette {
    std::vector<Rgb> colours;                 // at most 236
    std::array<std::uint8_t, 256> of_index{};  // canvas index -> entry (nearest colour for the dropped ones)
};

SystemPalette make_system_palette(const std::vector<Rgb>& canvas_palette);

}  // namespace tarvo::window
