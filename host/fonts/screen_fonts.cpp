/*
 * Builds the screen fonts for a run. In text mode one bitmap font is chosen by screen height and
 * rows, with TrueType at the same cell size when the file is missing or rejected. In graphic mode
 * a definition file is located and parsed, and each resolvable font number is loaded. Any error,
 * or no font loaded at all, drops to text mode. Otherwise font 0 is picked and placed first in
 * `fonts`.
 */
#include "host/fonts/screen_fonts.h"

#include "host/fonts/bitmap_font.h"
#include "host/fonts/font_choice.h"
#include "host/fonts/truetype_glyphs.h"

#include <fstream>
#include <iterator>

namespace tarvo {
namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Without a `find_file` every lookup fails: text mode then always uses TrueType, and graphic mode
// falls back or throws.
std::string locate(const ScreenFontRequest& r, const std::string& name) { return r.find_file ? r.find_file(name) : std::string(); }

void text_mode(const ScreenFontRequest& r, ScreenFonts& out) {
    const char* file = text_mode_font_file(r.screen_height, r.rows);
    int height = text_mode_cell_height(r.screen_height, r.rows);
    std::string path = locate(r, file);
    std::shared_ptr<GlyphSource> glyphs;
    if (!path.empty()) {
        try {
            // The cell is always 8 wide; only the height depends on the screen.
            glyphs = BitmapFont::load(path, 8, height);
        } catch (const std::exception& e) {
            out.errors.push_back(e.what());
        }
    }
    // Reached both for a missing file and for a rejected one, so the notice is set in either case.
    if (!glyphs) {
        glyphs = TrueTypeGlyphs::open(8, height);
        out.notice = std::string("Písmo ") + file + " chybí, použito písmo TrueType";
    }
    // The one text mode font is number 0, with no flags.
    out.fonts.push_back({0, glyphs, 0});
    out.graphic_mode = false;
}

}  // namespace

ScreenFonts load_screen_fonts(const ScreenFontRequest& r) {
    ScreenFonts out;
    if (!r.graphic_mode) {
        text_mode(r, out);
        return out;
    }
    std::string definition_path;
    if (!r.definition_file.empty()) {
        definition_path = locate(r, r.definition_file);
        // A named definition file must exist; if it cannot be found the run stops with a fatal
        // error.
        if (definition_path.empty()) throw FatalFontError(r.definition_file);
    } else {
        for (const char* name : {"font5w", "font4w"})
            if (definition_path = locate(r, name); !definition_path.empty()) break;
    }
    if (definition_path.empty()) {
        text_mode(r, out);
        return out;
    }
    // true allows TrueType lines, since this is graphic mode.
    FontDefinitionFile defs = parse_font_definitions(read_text(definition_path), true);
    // Parse errors are copied into `errors` as well, so any rejected line also sends the run to
    // text mode below.
    for (const auto& e : defs.errors) out.errors.push_back(std::to_string(e.line) + ": " + e.text + " (" + e.reason + ")");
    std::vector<LoadedFont> loaded;
    std::vector<FontCandidate> candidates;
    bool file_missing = false;
    for (int number = 0; number <= kLastFontNumber; ++number) {
        // Resolving follows aliases, so one definition can be loaded under several numbers.
        const FontDefinition* d = defs.resolve(number);
        if (!d) continue;
        std::shared_ptr<GlyphSource> glyphs;
        bool dw = d->flags & kFontDoubleWidth, dh = d->flags & kFontDoubleHeight;
        if (d->kind == FontDefinition::Kind::bitmap) {
            std::string path = locate(r, d->file);
            if (path.empty()) {
                file_missing = true;
                // A missing bitmap file is not an error: TrueType stands in at the doubled cell
                // size and only the notice records it.
                glyphs = TrueTypeGlyphs::open(d->width * (dw ? 2 : 1), d->height * (dh ? 2 : 1));
            } else {
                try {
                    glyphs = BitmapFont::load(path, d->width, d->height, dw, dh);
                } catch (const std::exception& e) {
                    // A wrong file size rejects the line and abandons the graphic mode.
                    out.errors.push_back(d->file + ": " + e.what());
                }
            }
        } else {
            std::string face = find_face_file(d->file);
            if (face.empty()) {
                // A missing face is listed and skipped without abandoning graphic mode.
                out.missing_faces.push_back(d->file);
                continue;
            }
            glyphs = TrueTypeGlyphs::open_file(face, d->width, d->height);
        }
        if (!glyphs) continue;
        loaded.push_back({number, glyphs, d->flags});
        candidates.push_back({number, d->kind == FontDefinition::Kind::truetype, glyphs->cell_width(), glyphs->cell_height()});
    }
    // Falling back appends to the same `out`, so the collected errors remain and `graphic_mode`
    // ends up false.
    if (!out.errors.empty() || loaded.empty()) {
        text_mode(r, out);
        return out;
    }
    // Font 0: the automatic choice, else font 0 of the file, else font 8.
    int zero = -1;
    char letter = r.display_letter;
    if (letter == 'A' || letter == 'T') {
        // `choose_font` returns 0 when nothing fits, which then matches only a loaded font 0.
        int chosen = choose_font(candidates, letter, r.rows, r.columns, r.screen_width, r.screen_height);
        for (std::size_t i = 0; i < loaded.size(); ++i)
            if (loaded[i].number == chosen) zero = int(i);
    }
    for (int want : {0, 8})
        for (std::size_t i = 0; zero < 0 && i < loaded.size(); ++i)
            if (loaded[i].number == want) zero = int(i);
    // When neither the choice, 0, nor 8 is loaded, the first loaded font is used.
    if (zero < 0) zero = 0;
    LoadedFont first = loaded[std::size_t(zero)];
    // The copy is renumbered, so the chosen font appears both as 0 and under its own number.
    first.number = 0;
    out.fonts.push_back(first);
    // The original font 0 is skipped so that number 0 appears only once.
    for (const auto& f : loaded)
        if (f.number != 0) out.fonts.push_back(f);
    out.graphic_mode = true;
    if (file_missing) out.notice = "Chybí soubory písem, použito písmo TrueType";
    return out;
}

}  // namespace tarvo
