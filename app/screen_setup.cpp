/*
 * Builds the TextScreen a run draws on from the start-up's ScreenSetup and wires it to the
 * session. With a window, load_screen_fonts supplies bitmap fonts from the search path or the
 * installed files, and one notice line is collected. Without a window, a TrueType face is used
 * that opens only for the first glyph. Both paths then copy in the configuration's attributes,
 * palette and extended colours. connect_console points the built-in prompt at the screen, and the
 * dump functions write its text or picture.
 */
#include "app/screen_setup.h"

#include "app/installed_files.h"

#include "host/runtime/builtin_prompt.h"
#include "host/runtime/session.h"
#include "host/fonts/screen_fonts.h"
#include "host/fonts/truetype_glyphs.h"
#include "platform/files/path_mapper.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include "host/screen/canvas_png.h"
#include "host/screen/text_screen.h"
#include "platform/files/atomic_file.h"

namespace tarvo {

namespace {
constexpr int kCellHeight = 16;  // pixels
constexpr int kCellWidth = 8;    // the text modes' cell
}

namespace {

void apply_colours(TextScreen& screen, const ScreenSetup& setup);

// The TrueType face at a fixed cell size, opened when the first glyph is
// needed: a run that never looks at its pixels does not load the renderer.
class FaceOnFirstGlyph : public GlyphSource {
public:
    // Checking find_face here makes a missing face fail when the screen is made, not at the first
    // drawn glyph.
    FaceOnFirstGlyph(int cell_width, int cell_height) : width_(cell_width), height_(cell_height) {
        // as TrueTypeGlyphs::open: no face at all is an error at once
        if (TrueTypeGlyphs::find_face().empty()) throw std::runtime_error("no monospace TrueType face found");
    }
    int cell_width() const override { return width_; }
    int cell_height() const override { return height_; }
    const uint8_t* glyph(uint16_t code) override {
        // Opened once, on first use, and kept in face_ for every later glyph.
        if (!face_) face_ = TrueTypeGlyphs::open(width_, height_);
        return face_->glyph(code);
    }

private:
    int width_, height_;
    std::unique_ptr<TrueTypeGlyphs> face_;
};

}  // namespace

TextScreenPtr make_text_screen(const ScreenSetup& setup, HostPort* host, const ScreenFontFiles& files,
                               std::string* notice) {
    ScreenOptions options;
    options.columns = setup.columns;
    options.rows = setup.rows;
    options.capacity_columns = setup.capacity_columns;
    options.capacity_rows = setup.capacity_rows;
    options.bits_per_pixel = setup.bits_per_pixel;
    options.text_mode = true;
    ScreenFontRequest request;
    request.screen_height = files.screen_height;
    request.rows = setup.rows;
    request.columns = setup.columns;
    request.find_file = files.find_file;
    request.graphic_mode = setup.graphic_mode;
    request.display_letter = setup.display_letter;
    request.definition_file = setup.font_definition_file;
    ScreenFonts fonts = load_screen_fonts(request);
    // The fonts that were loaded decide the mode: their graphic_mode replaces the one asked for,
    // and text_mode is its opposite.
    options.text_mode = !fonts.graphic_mode;  // windows snap to whole cells in the text modes only
    options.graphic_mode = fonts.graphic_mode;
    // The first loaded font becomes the screen's font 0; front() needs fonts.fonts to hold at
    // least one entry.
    TextScreenPtr screen(new TextScreen(options, host, fonts.fonts.front().glyphs));
    // The further fonts of a graphic mode, by their numbers.
    for (const LoadedFont& f : fonts.fonts)
        if (f.number > 0) screen->set_font(f.number, f.glyphs);
    if (notice) {
        // One line for the message line: the stand-in font, rejected definition lines, faces that do not exist.
        *notice = fonts.notice;
        // Joins the parts with "; " and puts no separator in front while the notice is still
        // empty: "A" then "B" gives "A; B".
        auto add = [notice](const std::string& part) { *notice += (notice->empty() ? "" : "; ") + part; };
        for (const auto& error : fonts.errors) add("Chybná definice písma " + error);
        for (const auto& face : fonts.missing_faces) add("Font neexistuje " + face);
    }
    apply_colours(*screen, setup);
    return screen;
}

std::string find_on_search_path(const std::string& name, const std::string& search_path) {
    files::ReadOnlySearch search;
    const auto& mapper = files::path_mapper();
    auto usable = [](const std::string& path) { return !path.empty() && ::access(path.c_str(), R_OK) == 0; };
    std::size_t start = 0;
    // The <= lets a trailing ';' end the loop after an empty last entry, and empty entries are
    // skipped. "C:\A;D:" tries "C:\A\name" and then "D:name", since an entry ending in ':' gets no
    // backslash.
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(';', start);
        if (end == std::string::npos) end = search_path.size();
        std::string dir = search_path.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) continue;
        if (dir.back() != '\\' && dir.back() != ':') dir += '\\';
        // Each candidate is mapped from its DOS form to a Linux path and must be readable.
        if (std::string path = mapper.to_linux(dir + name); usable(path)) return path;
    }
    std::string here = mapper.to_linux(name);
    return usable(here) ? here : std::string();
}

std::string find_screen_font_file(const std::string& name, const std::string& search_path) {
    // The search path is tried first, so an application's own font file wins over the installed
    // one.
    if (std::string path = find_on_search_path(name, search_path); !path.empty()) return path;
    return installed_data_file(name);
}

TextScreenPtr make_text_screen(const ScreenSetup& setup, HostPort* host) {
    ScreenOptions options;
    options.columns = setup.columns;
    options.rows = setup.rows;
    options.capacity_columns = setup.capacity_columns;
    options.capacity_rows = setup.capacity_rows;
    options.bits_per_pixel = setup.bits_per_pixel;
    options.text_mode = true;
    options.graphic_mode = setup.graphic_mode;
    options.glyphs_on_demand = true;
    // Font 0 sets the cell size.
    TextScreenPtr screen(new TextScreen(options, host, std::make_shared<FaceOnFirstGlyph>(kCellWidth, kCellHeight)));
    apply_colours(*screen, setup);
    return screen;
}

namespace {

void apply_colours(TextScreen& screen_ref, const ScreenSetup& setup) {
    TextScreen* screen = &screen_ref;
    // Configuration entry i is attribute number i + 1 of the procedure language.
    for (std::size_t i = 0; i < setup.attributes.size(); ++i)
        screen->attribute_table().set(static_cast<int>(i) + 1, setup.attributes[i]);
    // Palette entry i goes to index i with no offset, unlike the attributes.
    for (std::size_t i = 0; i < setup.palette.size(); ++i) {
        const auto& c = setup.palette[i];
        screen->set_palette_entry(static_cast<int>(i), Rgb{c[0], c[1], c[2]});
    }
    for (const auto& e : setup.extended)
        screen->extended_colours().push_back(
            {Rgb{e.foreground[0], e.foreground[1], e.foreground[2]}, Rgb{e.background[0], e.background[1], e.background[2]}});
}

}  // namespace

void TextScreenDeleter::operator()(TextScreen* screen) const { delete screen; }

TextScreenPtr make_blank_screen() { return TextScreenPtr(new TextScreen()); }

void connect_console(Session& session, TextScreen& screen) {
    session.screen = &screen;
    auto& console = session.part<BuiltinConsole>();
    // the bottom row is the message line's
    console.lines.resize(screen.rows() - 1, screen.columns());
    // Both lambdas hold a reference to the screen, so the screen must outlive the session's
    // console.
    console.lines.set_drawer([&screen](int row, std::string_view text) {
        std::string line(text);
        // Each row is padded or cut to the screen width, so a shorter line overwrites the whole of
        // the old one with spaces.
        line.resize(static_cast<std::size_t>(screen.columns()), ' ');
        screen.put_text(row * screen.cell_height10(), 0, screen.attribute(), line);
    });
    console.place_caret = [&screen](int row, int column) { screen.set_cursor(row, column); };
}

bool write_screen_dump(const TextScreen& screen, const std::string& path, std::string& error) {
    return files::replace_file_atomically(path, screen.text_dump(), &error);
}

bool write_canvas_dump(const TextScreen& screen, const std::string& path, std::string& error) {
    auto canvas = screen.canvas();
    if (!canvas) {
        error = "no canvas";
        return false;
    }
    return write_canvas_png(*canvas, path, error);
}

}  // namespace tarvo
