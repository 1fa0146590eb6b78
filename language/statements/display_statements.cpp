// Statements of the display: the palette and the colours of attributes
// (.vgapal, .vgacol), the text mode's size and a full repaint (.video),
// fitting and placing the window (.zoom, .gopos(), its icon (.loadicon), the
// screen font of the text that follows (.setfnt), of the message line
// (.setfnts), a TrueType face as a further screen font (.font), a
// progress bar (.init_bar, .show_bar), a clock (.clock, .setclock,
// .noclock) and a stopwatch (.stopwatch, .stoptime), the toolbar's buttons
// (.btb ... .etb, .entb, .dstb, .ertb).
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <optional>

#include "host/fonts/font_choice.h"
#include "host/fonts/truetype_glyphs.h"
#include "host/messages/message_line.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "host/screen/attribute.h"
#include "host/screen/canvas.h"
#include "host/screen/text_screen.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/statement_arguments.h"
#include "language/statements/statements.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/codepages/code_page.h"
#include "platform/files/path_mapper.h"

namespace tarvo::statements {
namespace {

using interp::Interpreter;
using interp::Statement;
using vocabulary::kFacilities;
using vocabulary::kSettings;
using vocabulary::kWindows;

constexpr int kErrFile = 111;
constexpr int kFirstToolbarCommand = 7, kLastToolbarCommand = 24;
constexpr int kLastToolbarButton = 19;
constexpr int kLastFont = 90;
constexpr char kBarFull = char(0xA4), kBarEmpty = char(0xAE);  // █ ░ of the internal page

struct DisplayState {
    // .init_bar
    int bar_row = 0, bar_column = 0, bar_width = 0;
    std::int64_t bar_total = 0;
    bool bar_hidden = false;  // option show_bar switched off
    bool clock = false;
    std::optional<std::chrono::steady_clock::time_point> stopwatch;
};

DisplayState& display(Interpreter& in) { return in.session().part<DisplayState>(); }

TextScreen* screen_of(Interpreter& in) { return in.session().screen; }

void show_all(Interpreter& in) {
    TextScreen* screen = screen_of(in);
    if (screen && in.session().host) in.session().host->present({0, 0, screen->width(), screen->height()});
}

// Writes `text` at a 1-based cell of the screen in the current attribute.
void put_at(Interpreter& in, int row, int column, std::string_view text) {
    TextScreen* screen = screen_of(in);
    if (!screen) return;
    screen->put_text((row - 1) * screen->cell_height10(), (column - 1) * screen->cell_width10(), screen->attribute(), text);
}

void draw_clock(Interpreter& in) {
    TextScreen* screen = screen_of(in);
    if (!screen) return;
    std::time_t now = std::time(nullptr);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", std::localtime(&now));
    put_at(in, 1, std::max(1, screen->columns() - 7), text);
}

// A TrueType face as the next free screen font, at the size of the screen's
// cells; its number, 0 when there is no such face or no free number.
int install_face(Interpreter& in, const std::string& face) {
    TextScreen* screen = screen_of(in);
    std::string path = find_face_file(to_utf8(face));
    if (!screen || path.empty()) return 0;
    int number = 1;
    while (number <= kLastFont && screen->has_font(number)) ++number;
    if (number > kLastFont) return 0;
    try {
        screen->set_font(number, std::shared_ptr<GlyphSource>(TrueTypeGlyphs::open_file(
                                     path, screen->cell_width10() / 10, screen->cell_height10() / 10)));
    } catch (const std::exception&) {
        return 0;
    }
    return number;
}

std::vector<std::string> arguments_of(std::string_view args) {
    std::string_view a = trimmed(args);
    if (!a.empty() && a.front() == '(') a.remove_prefix(1);
    return comma_arguments(a);
}

}  // namespace

void register_display_statements() {
    // .vgapal N,R,G,B: palette entry N (0-255) from VGA intensities 0-63.
    interp::register_executor(kFacilities, 22, [](Interpreter& in, const Statement& st) {
        auto a = arguments_of(st.args);
        if (a.size() != 4) throw TarvoError(kErrArguments, std::string(st.args));
        int n = int(integer_argument(in, a[0], 0, 255));
        auto level = [&](const std::string& s) { return std::uint8_t(integer_argument(in, s, 0, 63) * 255 / 63); };
        Rgb colour{level(a[1]), level(a[2]), level(a[3])};
        if (TextScreen* screen = screen_of(in)) {
            screen->set_palette_entry(n, colour);
            if (in.session().host) in.session().host->palette_changed();
        }
    });
    // .vgacol A,F[,B]: attribute A (1-94) in foreground F and background B (0-15).
    interp::register_executor(kFacilities, 23, [](Interpreter& in, const Statement& st) {
        auto a = arguments_of(st.args);
        if (a.size() < 2 || a.size() > 3) throw TarvoError(kErrArguments, std::string(st.args));
        int number = int(integer_argument(in, a[0], 1, AttributeTable::kSize));
        int fg = int(integer_argument(in, a[1], 0, 15));
        if (TextScreen* screen = screen_of(in)) {
            std::uint16_t old = screen->attribute_table().get(number);
            int bg = a.size() > 2 ? int(integer_argument(in, a[2], 0, 15)) : background_index(old);
            screen->attribute_table().set(number, make_attribute(fg, bg, attribute_font(old)));
        }
    });
    // .video: the whole screen shown again; its rows in $strlen, columns in $filerr.
    interp::register_executor(kSettings, 31, [](Interpreter& in, const Statement&) {
        TextScreen* screen = screen_of(in);
        show_all(in);
        in.variables().set_system_number("$strlen", screen ? screen->rows() : 0);
        in.variables().set_system_number("$filerr", screen ? screen->columns() : 0);
    });
    // .zoom: the window fitted around the whole screen.
    interp::register_executor(kFacilities, 46, [](Interpreter& in, const Statement&) {
        TextScreen* screen = screen_of(in);
        if (screen && in.session().host) in.session().host->fit_window({0, 0, screen->width(), screen->height()});
    });
    // .gopos(X,Y[,W,H]): the window at screen pixels X,Y, its client area W x H.
    interp::register_executor(kWindows, 36, [](Interpreter& in, const Statement& st) {
        auto a = arguments_of(st.args);
        if (a.size() != 2 && a.size() != 4) throw TarvoError(kErrArguments, std::string(st.args));
        int x = int(integer_argument(in, a[0], -32000, 32000)), y = int(integer_argument(in, a[1], -32000, 32000));
        int w = a.size() == 4 ? int(integer_argument(in, a[2], 100, 32000)) : 0;
        int h = a.size() == 4 ? int(integer_argument(in, a[3], 60, 32000)) : 0;
        if (in.session().host) in.session().host->place_window(x, y, w, h);
    });
    // .loadicon FILE: the window's icon (a BMP picture); $exstat 1 when it was set.
    interp::register_executor(kFacilities, 62, [](Interpreter& in, const Statement& st) {
        std::string_view a = trimmed(st.args);
        std::string name = !a.empty() && (a.front() == '"' || a.front() == '\'') ? text_argument(in, a) : std::string(a);
        std::string path = files::path_mapper().to_linux(name);
        if (name.empty() || path.empty() || ::access(path.c_str(), R_OK) != 0) throw TarvoError(kErrFile, name);
        bool set = in.session().host && in.session().host->set_window_icon(path);
        in.variables().set_system_number("$exstat", set ? 1 : 0);
    });
    // .setfnt N: the text that follows in screen font N (0-90).
    interp::register_executor(kSettings, 28, [](Interpreter& in, const Statement& st) {
        int font = int(integer_argument(in, st.args, 0, 90));
        if (TextScreen* screen = screen_of(in)) {
            std::uint16_t attr = std::uint16_t(screen->attribute());
            screen->set_attribute(make_attribute(foreground_index(attr), background_index(attr), font));
        }
    });
    // .setfnts N: the message line in screen font N (0-90).
    interp::register_executor(kFacilities, 47, [](Interpreter& in, const Statement& st) {
        in.session().part<MessageLine>().font = int(integer_argument(in, st.args, 0, 90));
    });
    // .font NAME[,HEIGHT]: the TrueType face NAME becomes the next free screen
    // font (1-90), drawn into the screen's cells; its number in $exstat (0
    // when the system has no such face or no number is free). `.setfnt N`
    // then writes in it.
    interp::register_executor(kFacilities, 64, [](Interpreter& in, const Statement& st) {
        auto a = comma_arguments(st.args);
        if (a.empty() || a.size() > 2) throw TarvoError(kErrArguments, std::string(st.args));
        std::string face = text_argument(in, a[0]);
        if (face.empty()) throw TarvoError(kErrArguments, "missing face");
        if (a.size() > 1) integer_argument(in, a[1], 4, 200);
        in.variables().set_system_number("$exstat", install_face(in, face));
    });
    // .init_bar ROW,COLUMN,WIDTH,TOTAL: a progress bar drawn empty; .show_bar N fills N of TOTAL.
    interp::register_executor(kSettings, 80, [](Interpreter& in, const Statement& st) {
        auto a = comma_arguments(st.args);
        if (a.size() != 4) throw TarvoError(kErrArguments, std::string(st.args));
        TextScreen* screen = screen_of(in);
        int rows = screen ? screen->rows() : 25, columns = screen ? screen->columns() : 80;
        DisplayState& d = display(in);
        d.bar_row = int(integer_argument(in, a[0], 1, rows));
        d.bar_column = int(integer_argument(in, a[1], 1, columns));
        d.bar_width = int(integer_argument(in, a[2], 1, columns - d.bar_column + 1));
        d.bar_total = integer_argument(in, a[3], 1, std::int64_t(1) << 40);
        if (!d.bar_hidden) put_at(in, d.bar_row, d.bar_column, std::string(std::size_t(d.bar_width), kBarEmpty));
    });
    interp::register_executor(kSettings, 81, [](Interpreter& in, const Statement& st) {
        DisplayState& d = display(in);
        if (d.bar_width == 0) throw TarvoError(kErrArguments, "no .init_bar");
        std::int64_t done = integer_argument(in, st.args, 0, d.bar_total);
        if (d.bar_hidden) return;
        int full = int(done * d.bar_width / d.bar_total);
        std::string bar(std::size_t(full), kBarFull);
        bar.append(std::size_t(d.bar_width - full), kBarEmpty);
        put_at(in, d.bar_row, d.bar_column, bar);
    });
    // .clock: the time at the right end of the top row, running while the
    // runtime waits for keys and drawn again by .setclock; .noclock ends it.
    interp::register_executor(kSettings, 4, [](Interpreter& in, const Statement&) {
        display(in).clock = true;
        draw_clock(in);
        if (HostPort* host = in.session().host) {
            host->set_waiting_task([&in, shown = std::time(nullptr)]() mutable {
                if (std::time(nullptr) == shown) return;
                shown = std::time(nullptr);
                draw_clock(in);
            });
        }
    });
    interp::register_executor(kSettings, 60, [](Interpreter& in, const Statement&) {
        if (display(in).clock) draw_clock(in);
    });
    interp::register_executor(kSettings, 5, [](Interpreter& in, const Statement&) {
        display(in).clock = false;
        if (HostPort* host = in.session().host) host->set_waiting_task({});
    });
    // .stopwatch starts it; .stoptime gives the hundredths of a second since then in $strlen.
    interp::register_executor(kSettings, 11, [](Interpreter& in, const Statement&) {
        display(in).stopwatch = std::chrono::steady_clock::now();
    });
    interp::register_executor(kSettings, 93, [](Interpreter& in, const Statement&) {
        auto& started = display(in).stopwatch;
        std::int64_t hundredths = 0;
        if (started)
            hundredths = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *started)
                             .count() / 10;
        in.variables().set_system_number("$strlen", hundredths);
    });
    // .entb N / .dstb N: toolbar button of command N (7-24) enabled / disabled; .ertb disables all.
    auto toolbar = [](bool on) {
        return [on](Interpreter& in, const Statement& st) {
            int command = int(integer_argument(in, st.args, kFirstToolbarCommand, kLastToolbarCommand));
            if (in.session().host) in.session().host->set_command_enabled(command, on);
        };
    };
    interp::register_executor(kWindows, 42, toolbar(true));
    interp::register_executor(kWindows, 43, toolbar(false));
    // Option words: toolbar and toolbar_all switch every button; palette_reset
    // puts the built-in colours back when switched on; show_bar lets .show_bar draw.
    for (const char* word : {"toolbar", "toolbar_all"})
        interp::register_option_word(word, [](Interpreter& in, bool on) {
            if (!in.session().host) return;
            for (int c = kFirstToolbarCommand; c <= kLastToolbarCommand; ++c) in.session().host->set_command_enabled(c, on);
        });
    interp::register_option_word("palette_reset", [](Interpreter& in, bool on) {
        TextScreen* screen = screen_of(in);
        if (!on || !screen || !screen->canvas()) return;
        std::vector<Rgb> colours = default_palette(int(screen->canvas()->palette().size()));
        for (std::size_t i = 0; i < colours.size(); ++i) screen->set_palette_entry(int(i), colours[i]);
        if (in.session().host) in.session().host->palette_changed();
    });
    interp::register_option_word("show_bar", [](Interpreter& in, bool on) { display(in).bar_hidden = !on; });
    // .btb [N ...] ... .etb: the toolbar's buttons by index (0 a spacer, 1-19 the
    // buttons), in order, from the statement's line and the lines of its block;
    // none: the built-in toolbar again.
    interp::register_executor(kWindows, 37, [](Interpreter& in, const Statement& st) {
        std::string items(st.args);
        while (auto line = in.next_block_line(".etb")) items += " " + *line;
        std::vector<int> buttons;
        for (std::size_t at = 0; at < items.size();) {
            std::size_t end = items.find_first_of(" \t,", at);
            if (end == std::string::npos) end = items.size();
            if (end > at) buttons.push_back(int(integer_argument(in, items.substr(at, end - at), 0, kLastToolbarButton)));
            at = end + 1;
        }
        if (in.session().host) in.session().host->set_toolbar_buttons(buttons);
    });
    interp::register_executor(kWindows, 38, [](Interpreter& in, const Statement&) {
        if (!in.session().host) return;
        for (int c = kFirstToolbarCommand; c <= kLastToolbarCommand; ++c) in.session().host->set_command_enabled(c, false);
    });
}

}  // namespace tarvo::statements
