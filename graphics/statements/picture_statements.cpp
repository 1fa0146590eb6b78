// The picture statements: the 40 slots (#savewin, #loadwin, #remwin,
// #creatwin, #wline, #cut, #filter, #pictsize, #xmstrans, #transparent),
// picture files (#show, #wpict, #wpict1, #rpict, #cjpg, #pictxms, the #xms…
// writers and the #act… readers).
#include <sys/stat.h>

#include <algorithm>

#include "graphics/statements/painter.h"
#include "graphics/pictures/picture_files.h"
#include "graphics/statements/statement_support.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/files/path_mapper.h"

namespace tarvo::graphics {
namespace {

using interp::Interpreter;
using interp::Statement;

enum Code {
    kWpict = 1, kRpict = 2, kShow = 9, kWpict1 = 16, kPictsize = 17, kSavewin = 18, kLoadwin = 19, kRemwin = 22,
    kPictxms = 23, kXmstrans = 25, kXmsobr = 27, kXmspcx = 28, kXmsbmp = 29, kCreatwin = 39, kWline = 41, kCjpg = 42,
    kXmsjpg = 43, kTransparent = 44, kCut = 45, kFilter = 46, kXmsbmz = 47, kActjpg = 50, kActbmp = 51, kActbmz = 52,
    kActjpgi = 53, kActbmpi = 54, kActbmzi = 55, kRs = 33, kWinfrg = 37, kFrgwin = 38,
};

constexpr int kJpegQuality = 85;

void on(int code, interp::Executor fn) { interp::register_executor(vocabulary::kGraphics, code, std::move(fn)); }

// An area given by a corner and a size that may be negative (to the left or
// upwards), as (left, top, width, height).
void normalise(int& x, int& y, int& w, int& h) {
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
}

// The palette the compressed bitmaps take: the screen's.
std::vector<Rgb> screen_palette(Interpreter& in) {
    if (TextScreen* screen = in.session().screen)
        if (auto canvas = screen->canvas()) return canvas->palette();
    return default_palette(256);
}

std::vector<std::uint8_t> encoded(Interpreter& in, const Picture& p, PictureFormat format, int quality, int error) {
    std::string why;
    std::vector<std::uint8_t> bytes = encode_picture(p, format, screen_palette(in), quality, why);
    if (bytes.empty()) throw TarvoError(error, why);
    return bytes;
}

// The format number of #wpict: 0 by the name's extension, 1 bitmap, 2
// compressed bitmap, 3 JPEG, 4 PCX, 5 the system's own.
PictureFormat format_number(int n, const std::string& name) {
    switch (n) {
        case 1: return PictureFormat::bmp;
        case 2: return PictureFormat::bmp_rle;
        case 3: return PictureFormat::jpeg;
        case 4: return PictureFormat::pcx;
        case 5: return PictureFormat::own;
        default: return format_of_name(name);
    }
}

// A picture drawn at (x, y) scaled to width x height (0: its own size).
Picture scaled(const Picture& p, int width, int height) {
    if ((width <= 0 || width == p.width) && (height <= 0 || height == p.height)) return p;
    width = width > 0 ? width : p.width, height = height > 0 ? height : p.height;
    if (!picture_size_allowed(width, height)) throw TarvoError(kErrNoMemory);
    Picture out;
    out.width = width, out.height = height;
    out.pixels.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.at(x, y) = p.at(int(long(x) * p.width / width), int(long(y) * p.height / height));
    return out;
}

void slot_writer(int code, PictureFormat format) {
    on(code, [format](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 1, 1);
        Picture& p = slot_picture(s, a[0]);
        std::string name = name_argument(in, a);
        write_file(name, encoded(in, p, format, kJpegQuality, kErrCannotCreateSlotFile), kErrCannotCreateSlotFile);
    });
}

// #actbmp slot, FILE (and the JPEG and compressed variants): the file into
// the slot; the "i" variants show it at the origin too.
void slot_reader(int code, bool show) {
    on(code, [show](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 1, 1);
        slot(s, a[0]);
        std::string name = name_argument(in, a);
        if (show) graphic_screen(in);
        store(s, a[0], read_picture(name));
        if (show) {
            const Picture& p = slot_picture(s, a[0]);
            Painter painter(*in.session().screen, s);
            painter.picture(p, s.origin_x, s.origin_y, 0, 0, p.width, p.height, s.transparent);
        }
    });
}

}  // namespace

void register_picture_statements() {
    on(kSavewin, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 1, 5);
        slot(s, a[0]);
        TextScreen& screen = graphic_screen(in);
        int x = a.get(1, 0) + s.origin_x, y = a.get(2, 0) + s.origin_y, w = a.get(3, 0), h = a.get(4, 0);
        if (w == 0) w = screen.width() - x;
        if (h == 0) h = screen.height() - y;
        normalise(x, y, w, h);
        store(s, a[0], canvas_area(screen, x, y, w, h));
    });
    on(kLoadwin, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 5, 7);
        Picture& p = slot_picture(s, a[0]);
        Painter painter(graphic_screen(in), s);
        int sx = a[3], sy = a[4], w = a.get(5, p.width - a[3]), h = a.get(6, p.height - a[4]);
        normalise(sx, sy, w, h);
        painter.picture(p, a[1] + s.origin_x, a[2] + s.origin_y, sx, sy, w, h, s.transparent);
    });
    on(kRemwin, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 1, 1);
        slot(s, a[0]).reset();
    });
    on(kCreatwin, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 4, 4);
        slot(s, a[0]);
        if (!picture_size_allowed(a[1], a[2])) throw TarvoError(kErrNoMemory, std::string(st.args));
        std::vector<Rgb> palette = screen_palette(in);
        std::size_t index = std::size_t(colour_argument(a[3]));
        Picture p;
        p.width = a[1], p.height = a[2];
        p.pixels.assign(std::size_t(p.width) * std::size_t(p.height), index < palette.size() ? palette[index] : Rgb{});
        store(s, a[0], std::move(p));
    });
    on(kWline, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 6, 6);
        Picture& p = slot_picture(s, a[0]);
        std::vector<Rgb> palette = screen_palette(in);
        std::size_t index = std::size_t(colour_argument(a[5]));
        const Rgb c = index < palette.size() ? palette[index] : Rgb{};
        int x1 = a[1], y1 = a[2], x2 = a[3], y2 = a[4];
        int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1, dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1, err = dx + dy;
        for (int x = x1, y = y1;;) {
            if (x >= 0 && y >= 0 && x < p.width && y < p.height) p.at(x, y) = c;
            if (x == x2 && y == y2) break;
            int e2 = 2 * err;
            if (e2 >= dy) err += dy, x += sx;
            if (e2 <= dx) err += dx, y += sy;
        }
    });
    // #cut slot, x, y, width, height: the slot keeps only that part of its picture.
    on(kCut, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 5, 5);
        Picture& p = slot_picture(s, a[0]);
        int x = a[1], y = a[2], w = a[3], h = a[4];
        normalise(x, y, w, h);
        x = std::clamp(x, 0, p.width), y = std::clamp(y, 0, p.height);
        w = std::min(w, p.width - x), h = std::min(h, p.height - y);
        if (w <= 0 || h <= 0) throw TarvoError(kErrArguments, std::string(st.args));
        Picture out;
        out.width = w, out.height = h;
        out.pixels.resize(std::size_t(w) * std::size_t(h));
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) out.at(i, j) = p.at(x + i, y + j);
        p = std::move(out);
    });
    // #filter slot, kind: 1 grey, 2 negative, 3 mirrored left to right, 4 upside down.
    on(kFilter, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 2, 2);
        Picture& p = slot_picture(s, a[0]);
        switch (a[1]) {
            case 1:
                for (Rgb& c : p.pixels) {
                    auto g = std::uint8_t((c.r * 299 + c.g * 587 + c.b * 114) / 1000);
                    c = {g, g, g};
                }
                break;
            case 2:
                for (Rgb& c : p.pixels) c = {std::uint8_t(255 - c.r), std::uint8_t(255 - c.g), std::uint8_t(255 - c.b)};
                break;
            case 3:
                for (int y = 0; y < p.height; ++y) std::reverse(&p.at(0, y), &p.at(0, y) + p.width);
                break;
            case 4:
                for (int y = 0; y < p.height / 2; ++y)
                    std::swap_ranges(&p.at(0, y), &p.at(0, y) + p.width, &p.at(0, p.height - 1 - y));
                break;
            default: throw TarvoError(kErrArguments, std::to_string(a[1]));
        }
    });
    // #pictsize slot: the width into $exstat and the height into $strlen.
    on(kPictsize, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 1, 1);
        Picture& p = slot_picture(s, a[0]);
        in.variables().set_system_number("$exstat", p.width);
        in.variables().set_system_number("$strlen", p.height);
    });
    // #transparent colour: pictures drawn later leave out that palette colour (-1: none).
    on(kTransparent, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 1, 1);
        s.transparent = a[0] < 0 ? -1 : a[0] & 0xFF;
    });
    // #xmstrans slot, x, y, colour: the slot's picture without the palette colour.
    on(kXmstrans, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 4, 4);
        Picture& p = slot_picture(s, a[0]);
        Painter painter(graphic_screen(in), s);
        painter.picture(p, a[1] + s.origin_x, a[2] + s.origin_y, 0, 0, p.width, p.height, a[3] < 0 ? -1 : a[3] & 0xFF);
    });
    // #show x, y, width, height, source x, source y, FILE: the part of the
    // picture file from the source point of that size (0: to its edge).
    on(kShow, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 6, 6);
        std::string name = name_argument(in, a);
        TextScreen& screen = graphic_screen(in);
        Picture p = read_picture(name);
        int w = a[2] > 0 ? a[2] : p.width - a[4], h = a[3] > 0 ? a[3] : p.height - a[5];
        Painter painter(screen, s);
        painter.picture(p, a[0] + s.origin_x, a[1] + s.origin_y, a[4], a[5], w, h, s.transparent);
    });
    // #rpict x, y, width, height, transparent, FILE: the picture file scaled
    // into the box (0: its own size); transparent 1 leaves out the colour of #transparent.
    on(kRpict, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 5, 5);
        std::string name = name_argument(in, a);
        TextScreen& screen = graphic_screen(in);
        Picture p = scaled(read_picture(name), a[2], a[3]);
        Painter painter(screen, s);
        painter.picture(p, a[0] + s.origin_x, a[1] + s.origin_y, 0, 0, p.width, p.height, a[4] ? s.transparent : -1);
    });
    // #wpict x, y, width, height, format, FILE: the canvas area into a picture
    // file (width or height 0: to the canvas's edge). #wpict1 never replaces a file.
    for (int code : {kWpict, kWpict1})
        on(code, [code](Interpreter& in, const Statement& st) {
            GraphicsState& s = state_of(in);
            Arguments a = read_arguments(in, st.args, s, 5, 5);
            std::string name = name_argument(in, a);
            TextScreen& screen = graphic_screen(in);
            int x = a[0] + s.origin_x, y = a[1] + s.origin_y, w = a[2], h = a[3];
            if (w == 0) w = screen.width() - x;
            if (h == 0) h = screen.height() - y;
            normalise(x, y, w, h);
            struct stat info {};
            if (code == kWpict1 && ::stat(files::path_mapper().to_linux(name).c_str(), &info) == 0)
                throw TarvoError(kErrCannotCreatePicture, name);
            Picture p = canvas_area(screen, x, y, w, h);
            write_file(name, encoded(in, p, format_number(a[4], name), kJpegQuality, kErrCannotCreatePicture),
                       kErrCannotCreatePicture);
        });
    // #cjpg slot, quality, FILE: the slot's picture as a JPEG of that quality (1-100).
    on(kCjpg, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 2, 2);
        Picture& p = slot_picture(s, a[0]);
        std::string name = name_argument(in, a);
        write_file(name, encoded(in, p, PictureFormat::jpeg, std::clamp(a[1], 1, 100), kErrCannotCreateSlotFile),
                   kErrCannotCreateSlotFile);
    });
    // #winfrg slot, x, y, width, height: a fragment of the canvas into the
    // slot (all five numbers needed); #frgwin slot, x, y: the whole fragment back.
    on(kWinfrg, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 5, 5);
        slot(s, a[0]);
        int x = a[1] + s.origin_x, y = a[2] + s.origin_y, w = a[3], h = a[4];
        normalise(x, y, w, h);
        store(s, a[0], canvas_area(graphic_screen(in), x, y, w, h));
    });
    on(kFrgwin, [](Interpreter& in, const Statement& st) {
        GraphicsState& s = state_of(in);
        Arguments a = read_arguments(in, st.args, s, 3, 3);
        Picture& p = slot_picture(s, a[0]);
        Painter painter(graphic_screen(in), s);
        painter.picture(p, a[1] + s.origin_x, a[2] + s.origin_y, 0, 0, p.width, p.height, -1);
    });
    // #rs [numbers]: shows the whole canvas again (after drawing the window
    // did not see, such as a picture drawn while the screen was being changed).
    on(kRs, [](Interpreter& in, const Statement&) { graphic_screen(in).refresh(); });
    slot_writer(kXmsbmp, PictureFormat::bmp);
    slot_writer(kXmsbmz, PictureFormat::bmp_rle);
    slot_writer(kXmsjpg, PictureFormat::jpeg);
    slot_writer(kXmspcx, PictureFormat::pcx);
    slot_writer(kXmsobr, PictureFormat::own);
    slot_reader(kPictxms, false);
    slot_reader(kActbmp, false);
    slot_reader(kActbmz, false);
    slot_reader(kActjpg, false);
    slot_reader(kActbmpi, true);
    slot_reader(kActbmzi, true);
    slot_reader(kActjpgi, true);
}

}  // namespace tarvo::graphics
