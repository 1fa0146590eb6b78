/*
 * Saves all or part of a canvas as a JPEG picture of quality 75 named with the first free number
 * from Pscr000.jpg to Pscr999.jpg. save_print_screen clips the area, copies its pixels into a
 * packed RGB buffer and passes it to save_print_screen_rgb. That function tries the numbers in
 * order and calls write_jpeg_exclusive. The file is created only if the name is not taken, so an
 * existing picture is never replaced, and a file that fails part way is removed.
 */
#include "host/keyboard/print_screen.h"

#include "host/screen/canvas.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

namespace tarvo::keyboard {

bool write_jpeg_exclusive(const std::string& path, const unsigned char* rgb, int width, int height, int quality,
                          std::string& error) {
    // O_EXCL makes the open fail with EEXIST when the name already exists, which
    // save_print_screen_rgb uses to move on to the next number.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Each row starts next_scanline * width * 3 bytes into the buffer; the const_cast only
        // fits libjpeg's non-const row type.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + std::size_t(cinfo.next_scanline) * width * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Success means the data reached the disk, not just the stdio buffer.
    bool ok = std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0;
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        error = path + ": write failed";
        ::unlink(path.c_str());
    }
    return ok;
}

std::string save_print_screen(const Canvas& canvas, PixelRect area, const std::string& directory, std::string& error) {
    // An empty area means the whole canvas; otherwise the area is clipped to the canvas, and an
    // area wholly outside it ends up empty.
    PixelRect r = area.empty() ? PixelRect{0, 0, canvas.width(), canvas.height()} : canvas.clip(area);
    if (r.empty()) {
        error = "empty area";
        return {};
    }
    // For example, left 10 and right 110 give w = 100, and with h = 50 the buffer holds 100 * 50 *
    // 3 = 15000 bytes.
    int w = r.right - r.left, h = r.bottom - r.top;
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgb c = canvas.rgb_at(r.left + x, r.top + y);
            unsigned char* p = &rgb[(std::size_t(y) * w + x) * 3];
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    return save_print_screen_rgb(rgb.data(), w, h, directory, error);
}

std::string save_print_screen_rgb(const unsigned char* rgb, int w, int h, const std::string& directory,
                                  std::string& error) {
    std::string dir = directory.empty() ? "." : directory;
    // An empty directory becomes "./", and "pics" becomes "pics/".
    if (dir.back() != '/') dir += '/';
    for (int n = 0; n < 1000; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "Pscr%03d.jpg", n);
        std::string path = dir + name;
        // Names that already exist are skipped without trying to encode into them.
        if (::access(path.c_str(), F_OK) == 0) continue;
        std::string attempt_error;
        if (write_jpeg_exclusive(path, rgb, w, h, 75, attempt_error)) return path;
        // A name taken between the check and the create moves on to the next number; any other
        // failure ends the search with that attempt's message.
        if (errno == EEXIST || ::access(path.c_str(), F_OK) == 0) continue;  // taken meanwhile
        error = attempt_error;
        return {};
    }
    error = "Pscr000.jpg-Pscr999.jpg all exist";
    return {};
}

}  // namespace tarvo::keyboard
