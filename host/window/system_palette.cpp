/*
 * Builds the logical palette for 8-bit displays and maps every canvas index onto it. Canvas
 * entries are copied in order, skipping indices 16 and 31, until 236 are kept. Any index that was
 * skipped or cut off is then mapped to its nearest kept colour.
 */
#include "host/window/system_palette.h"

#include <climits>

namespace tarvo::window {
namespace {

// Measures distance as squared RGB distance. Ties go to the lowest entry because the comparison is
// strict, and an empty list gives 0.
int nearest(const std::vector<Rgb>& colours, Rgb c) {
    int best = 0, best_distance = INT_MAX;
    for (int i = 0; i < int(colours.size()); ++i) {
        int dr = colours[i].r - c.r, dg = colours[i].g - c.g, db = colours[i].b - c.b;
        int d = dr * dr + dg * dg + db * db;
        if (d < best_distance) best = i, best_distance = d;
    }
    return best;
}

}  // namespace

SystemPalette make_system_palette(const std::vector<Rgb>& canvas_palette) {
    SystemPalette p;
    std::array<int, 256> place;
    place.fill(-1);
    for (int i = 0; i < int(canvas_palette.size()) && i < 256; ++i) {
        // For a 256-colour canvas, index 17 lands on entry 16 and index 32 on entry 30. Index 237
        // fills the last entry, 235, so indices 238 to 255 are cut off.
        if (i == 16 || i == 31 || int(p.colours.size()) == kSystemPaletteEntries) continue;
        place[std::size_t(i)] = int(p.colours.size());
        p.colours.push_back(canvas_palette[std::size_t(i)]);
    }
    for (int i = 0; i < 256; ++i) {
        int at = place[std::size_t(i)];
        // An index past the canvas's size, or a run with nothing kept, maps to entry 0.
        if (at < 0) at = i < int(canvas_palette.size()) && !p.colours.empty() ? nearest(p.colours, canvas_palette[std::size_t(i)]) : 0;
        p.of_index[std::size_t(i)] = std::uint8_t(at);
    }
    return p;
}

}  // namespace tarvo::window
