/*
 * Writes a Canvas to disk as an 8-bit RGB PNG. write_rows streams the pixels to libpng one scan
 * line at a time. write_canvas_png wraps it in a temporary file beside the target: it is filled,
 * flushed, synced and then renamed over the target. On any failure the temporary file is removed
 * and `error` holds a message.
 */
#include "host/screen/canvas_png.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files/file_modes.h"

namespace tarvo {

namespace {

bool write_rows(FILE* f, const Canvas& canvas, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return error = "cannot start the PNG writer", false;
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to this setjmp. The structures are then destroyed and
    // false is returned.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        error = "PNG writer failed";
        return false;
    }
    png_init_io(png, f);
    const int w = canvas.width(), h = canvas.height();
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> line(size_t(w) * 3);
    // Scan lines go top to bottom through rgb_at, so 4-, 8- and 24-bit canvases all come out as
    // three bytes per pixel.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Rgb c = canvas.rgb_at(x, y);
            line[3 * x] = c.r;
            line[3 * x + 1] = c.g;
            line[3 * x + 2] = c.b;
        }
        png_write_row(png, line.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_canvas_png(const Canvas& canvas, const std::string& path, std::string& error) {
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return error = path + ": " + std::strerror(errno), false;
    // mkstemp creates the file readable only by its owner, so it is given the mode that
    // replacement_mode chooses for `path` before it takes the target's place.
    fchmod(fd, files::replacement_mode(path));
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    bool ok = write_rows(f, canvas, error);
    // Data is flushed and synced before the rename, so the name never points at a file whose
    // contents are not yet on disk.
    if (ok && (std::fflush(f) != 0 || fsync(fileno(f)) != 0)) ok = false, error = path + ": " + std::strerror(errno);
    // fclose also closes fd. Its error is recorded only if nothing failed before, so the first
    // message survives.
    if (std::fclose(f) != 0 && ok) ok = false, error = path + ": " + std::strerror(errno);
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false, error = path + ": " + std::strerror(errno);
    if (!ok) unlink(temp.c_str());
    return ok;
}

}  // namespace tarvo
