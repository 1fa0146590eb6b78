/*
 * Turns picture files and areas of the screen's canvas into RGB pictures and prints them.
 * read_picture_file picks the decoder by the file's first bytes, and canvas_picture copies canvas
 * pixels. print_picture gives a page printer's renderer the picture itself. For other printer
 * types it first converts the picture into the raster bytes of a graphic print-screen mode. The
 * result goes to the open channel 6 job or to a job of its own. register_picture_statements wires
 * the two graphics statements to this path.
 */
#include "output/printing/picture_printing.h"

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <csetjmp>
#include <string>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/logo/bmp_image.h"
#include "host/messages/message_line.h"
#include "host/messages/messages.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "host/screen/canvas.h"
#include "host/screen/text_screen.h"
#include "language/interpreter/interpreter.h"
#include "language/interpreter/registry.h"
#include "language/statements/statement_arguments.h"
#include "language/vocabulary/vocabulary.h"
#include "output/printing/printer_setup.h"
#include "platform/codepages/code_page.h"
#include "platform/files/path_mapper.h"

namespace tarvo::printing {
namespace {

constexpr int kPrintCode = 6, kPrintFileCode = 21;  // `#print`, `#printf`
constexpr int kErrorFileCannotBeOpened = 44;
constexpr int kErrGraphicsArguments = 213;  // too few numbers, as for every statement of the graphics group

// libjpeg gets a pointer to `manager`. Because that is the first member, the same pointer also
// addresses the whole struct, which is how error_exit reaches `jump`.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Decodes a JPEG held in memory into 3 bytes per pixel. Any decoding failure makes libjpeg call
// error_exit, which jumps back to the setjmp below, so the function destroys the decompressor and
// returns false instead of the process ending.
bool read_jpeg(const std::vector<std::uint8_t>& bytes, printer::Picture& picture, std::string& error) {
    jpeg_decompress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegFailure*>(c->err)->jump, 1); };
    failure.manager.output_message = [](j_common_ptr) {};  // warnings are not the user's business
    // This has to run before the first libjpeg call that can fail; a nonzero return means a later
    // call jumped back here.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        error = "damaged JPEG picture";
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // The header's size is checked before anything is allocated: a file of a
    // few bytes may claim 65535 x 65535 pixels.
    if (static_cast<std::uint64_t>(info.image_width) * info.image_height > printer::kMostPicturePixels) {
        error = "JPEG picture too large (" + std::to_string(info.image_width) + " x " +
                std::to_string(info.image_height) + ")";
        jpeg_destroy_decompress(&info);
        return false;
    }
    // With RGB output, grayscale pictures also come out as three components, so the buffer sized
    // width x height x 3 always fits.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    picture.width = static_cast<int>(info.output_width);
    picture.height = static_cast<int>(info.output_height);
    picture.rgb.assign(static_cast<std::size_t>(picture.width) * picture.height * 3, 0);
    while (info.output_scanline < info.output_height) {
        // Each scanline is decoded straight into its place in picture.rgb, and output_scanline
        // advances by one per call.
        JSAMPROW row = &picture.rgb[static_cast<std::size_t>(info.output_scanline) * picture.width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

// The decoder is chosen by content, not by extension: FF D8 at the start goes to the JPEG decoder.
// Anything else, an empty file included, goes to decode_bmp, and its error text is passed back.
bool read_picture_file(const std::string& path, printer::Picture& picture, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return read_jpeg(bytes, picture, error);
    BmpImage image;
    if (!decode_bmp(bytes, image, error)) return false;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.clear();
    picture.rgb.reserve(image.pixels.size() * 3);
    for (const Rgb& c : image.pixels) picture.rgb.insert(picture.rgb.end(), {c.r, c.g, c.b});
    return true;
}

// Clamps the origin into the canvas and cuts the size at the edge. On a 640-pixel-wide canvas, x
// 600 with width 100 or with width 0 both give width 40. An origin on the edge gives width 0,
// which #print does not print.
printer::Picture canvas_picture(Session& session, int x, int y, int width, int height) {
    printer::Picture picture;
    if (!session.screen) return picture;
    auto canvas = session.screen->canvas();
    if (!canvas) return picture;
    x = std::clamp(x, 0, canvas->width());
    y = std::clamp(y, 0, canvas->height());
    if (width <= 0 || x + width > canvas->width()) width = canvas->width() - x;
    if (height <= 0 || y + height > canvas->height()) height = canvas->height() - y;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            Rgb c = canvas->rgb_at(x + col, y + row);
            std::uint8_t* out = &picture.rgb[(static_cast<std::size_t>(row) * width + col) * 3];
            out[0] = c.r, out[1] = c.g, out[2] = c.b;
        }
    return picture;
}

void print_picture(Session& session, const printer::Picture& picture, printer::PicturePlace place, int mode_value) {
    PrinterSetup& p = printer_setup(session);
    std::string raster;
    // Page printers (type 4) take the picture through their renderer, so only the other types need
    // raster bytes.
    if (p.definition.type != 4) {
        // Mode value 0 takes the definition's print-screen mode; a mode outside 2 to 5 returns
        // without printing or showing anything.
        printer::ScreenMode mode = printer::screen_mode(mode_value > 0 ? mode_value : p.definition.print_screen_mode);
        if (mode.mode < 2 || mode.mode > 5) return;  // no graphic mode on this printer
        std::size_t buffer = p.definition.line_size > 0 ? static_cast<std::size_t>(p.definition.line_size) : 0;
        std::optional<std::string> bytes = printer::text_printer_picture(picture, mode, place, buffer);
        if (!bytes) {
            message_box(session, from_utf8(printer::kPrinterTitle), from_utf8(printer::kPictureTooLarge), 1, 1);
            return;
        }
        raster = std::move(*bytes);
    }
    auto put = [&](ActiveJob& job) {
        if (job.renderer) job.job->picture(picture);
        else job.job->raw(raster);
    };
    // Inside an open channel 6 job the picture joins that job, and end_channel_job ends it later;
    // otherwise a new job is opened, given the picture and ended at once.
    if (p.channel_job) {
        put(*p.channel_job);
        return;
    }
    std::unique_ptr<ActiveJob> job = open_job(session, "Tarvo");
    put(*job);
    job->job->end();
}

void register_picture_statements() {
    using interp::Interpreter;
    using interp::Statement;
    // Five numbers, each limited to 0..99999; fewer than five arguments raise error 213.
    interp::register_executor(vocabulary::kGraphics, kPrintCode, [](Interpreter& in, const Statement& st) {
        std::vector<std::string> a = statements::comma_arguments(st.args);
        if (a.size() < 5) throw TarvoError(kErrGraphicsArguments, std::string(st.args));
        int n[5];
        for (int i = 0; i < 5; ++i) n[i] = static_cast<int>(statements::integer_argument(in, a[static_cast<std::size_t>(i)], 0, 99999));
        printer::Picture picture = canvas_picture(in.session(), n[0], n[1], n[2], n[3]);
        if (picture.width > 0 && picture.height > 0) print_picture(in.session(), picture, {}, n[4]);
    });
    // Four numbers, then the name. A name that starts with a quote or contains '+' is evaluated as
    // text; any other is taken literally and mapped to a host path. An unreadable file raises
    // error 44 with the reason.
    interp::register_executor(vocabulary::kGraphics, kPrintFileCode, [](Interpreter& in, const Statement& st) {
        std::vector<std::string> a = statements::comma_arguments(st.args);
        if (a.size() < 5) throw TarvoError(statements::kErrArguments, std::string(st.args));
        int n[4];
        for (int i = 0; i < 4; ++i) n[i] = static_cast<int>(statements::integer_argument(in, a[static_cast<std::size_t>(i)], 0, 99999));
        std::string name = a[4];
        if (!name.empty() && (name.front() == '"' || name.find('+') != std::string::npos)) name = statements::text_argument(in, name);
        std::string path = files::path_mapper().to_linux(name);
        printer::Picture picture;
        std::string error;
        if (!read_picture_file(path, picture, error)) throw TarvoError(kErrorFileCannotBeOpened, from_utf8(error));
        print_picture(in.session(), picture, {n[0], n[1], n[2]}, n[3]);
    });
}

}  // namespace tarvo::printing
