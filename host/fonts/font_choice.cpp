/*
 * Chooses fonts for the screen in three ways. For text modes it derives the bitmap file and cell
 * height from the pixels per text row. For canvases it picks the numbered font whose cells fill
 * the canvas most tightly. For Windows face names it finds a font file through a fixed table of
 * Linux faces and a fontconfig lookup. text_mode_font_file derives its name from
 * text_mode_cell_height, so the two always agree.
 */
#include "host/fonts/font_choice.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace tarvo {

const char* text_mode_font_file(int screen_height, int rows) {
    return text_mode_cell_height(screen_height, rows) == 16 ? "vga16.fnt" : "ega14.fnt";
}

int text_mode_cell_height(int screen_height, int rows) {
    // For example, 400 / 25 rows = 16 gives 16, and 350 / 25 = 14 gives 14. Rows of 0 or fewer
    // give 14 without dividing.
    return rows > 0 && screen_height / rows >= 16 ? 16 : 14;
}

int choose_font(std::span<const FontCandidate> fonts, char display_letter, int rows, int columns, int canvas_width,
                int canvas_height) {
    bool want_truetype = display_letter == 'T' || display_letter == 't';
    int best = 0, best_left = INT_MAX;
    // Numbers are scanned upwards and only a strictly smaller leftover replaces the best, so on a
    // tie the lower number wins.
    for (int number = 1; number <= 90; ++number) {
        for (const FontCandidate& f : fonts) {
            // A candidate that does not fit falls through to the next candidate with the same
            // number; the break is reached only after the first fitting candidate for that number.
            if (f.number != number || f.truetype != want_truetype || f.cell_width <= 0 || f.cell_height <= 0) continue;
            int left_w = canvas_width - columns * f.cell_width;
            int left_h = canvas_height - rows * f.cell_height;
            if (left_w < 0 || left_h < 0) continue;
            // For example, on a 640 x 400 canvas with 25 rows of 80 columns, an 8 x 16 cell leaves
            // 0 + 0 = 0, and no other font can beat that.
            if (left_w + left_h < best_left) best = number, best_left = left_w + left_h;
            break;
        }
    }
    return best;
}

namespace {

struct FaceMapping {
    const char* windows;
    const char* linux_face;
};

constexpr FaceMapping kFaces[] = {
    {"courier new", "Liberation Mono"},
    {"courier", "Liberation Mono"},
    {"lucida console", "DejaVu Sans Mono"},
    {"consolas", "DejaVu Sans Mono"},
    {"fixedsys", "DejaVu Sans Mono"},
    {"terminal", "DejaVu Sans Mono"},
    {"arial", "Liberation Sans"},
    {"helvetica", "Liberation Sans"},
    {"arial narrow", "Liberation Sans Narrow"},
    {"times new roman", "Liberation Serif"},
    {"times", "Liberation Serif"},
    {"tahoma", "DejaVu Sans"},
    {"verdana", "DejaVu Sans"},
    {"ms sans serif", "DejaVu Sans"},
    {"segoe ui", "DejaVu Sans"},
    {"georgia", "DejaVu Serif"},
};

}  // namespace

std::string linux_face_name(std::string_view windows_name) {
    std::string lower;
    // Matching ignores case and trailing spaces, but leading spaces still prevent a match.
    for (char c : windows_name) lower += char(std::tolower(static_cast<unsigned char>(c)));
    while (!lower.empty() && lower.back() == ' ') lower.pop_back();
    for (const auto& m : kFaces)
        if (lower == m.windows) return m.linux_face;
    // The name is returned exactly as given, untrimmed and in its original case.
    return std::string(windows_name);
}

std::string find_face_file(std::string_view windows_name) {
    std::string family = linux_face_name(windows_name);
    // Each call builds and destroys its own fontconfig configuration. A failure to build one gives
    // the empty result.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    std::string path;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    if (FcPattern* match = FcFontMatch(config, pat, &result)) {
        FcChar8* file = nullptr;
        FcChar8* got = nullptr;
        // Only the family asked for: fontconfig's nearest other face would
        // quietly change the metrics.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetString(match, FC_FAMILY, 0, &got) == FcResultMatch &&
            std::string(reinterpret_cast<char*>(got)) == family)
            path = reinterpret_cast<char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    FcConfigDestroy(config);
    return path;
}

}  // namespace tarvo
