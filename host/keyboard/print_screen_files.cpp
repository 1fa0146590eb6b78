// The text and graphic print-screens written as files: the Linux stand-in
// for handing them to a printer.
#include "host/keyboard/print_screen.h"
#include "host/screen/canvas.h"
#include "host/screen/text_screen.h"
#include "platform/files/file_modes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvo::keyboard {
namespace {

// An empty directory means the current one, and a trailing '/' is added so names can be appended.
std::string with_slash(const std::string& directory) {
    std::string dir = directory.empty() ? "." : directory;
    if (dir.back() != '/') dir += '/';
    return dir;
}

// A private file beside the targets; empty with `error` on failure.
std::string write_aside(const std::string& dir, const std::string& bytes, std::string& error) {
    // The temporary file goes into the target directory itself, because link, which gives it its
    // final name, works only within one file system.
    std::string tmp = dir + ".pscrXXXXXX";
    // mkstemp replaces the XXXXXX in tmp in place and creates the file exclusively.
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        error = dir + ": " + std::strerror(errno);
        return {};
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An error or a zero-byte write stops the loop; the size check below then reports the
        // failure.
        if (n <= 0) break;
        done += std::size_t(n);
    }
    bool ok = done == bytes.size() && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        error = tmp + ": write failed";
        ::unlink(tmp.c_str());
        return {};
    }
    return tmp;
}

}  // namespace

std::string write_first_free(const std::string& directory, const std::string& prefix, const std::string& suffix,
                             const std::string& bytes, std::string& error) {
    std::string dir = with_slash(directory);
    std::string tmp = write_aside(dir, bytes, error);
    if (tmp.empty()) return {};
    ::chmod(tmp.c_str(), files::new_file_mode());
    for (int n = 0; n < 1000; ++n) {
        char number[8];
        std::snprintf(number, sizeof number, "%03d", n);
        std::string path = dir + prefix + number + suffix;
        // link fails with EEXIST when the name exists, so no file is replaced, and the name only
        // appears once all the bytes are already written.
        if (::link(tmp.c_str(), path.c_str()) == 0) {
            ::unlink(tmp.c_str());
            return path;
        }
        if (errno != EEXIST) {
            error = path + ": " + std::strerror(errno);
            ::unlink(tmp.c_str());
            return {};
        }
    }
    ::unlink(tmp.c_str());
    // For example "Pscr000.txt-Pscr999.txt all exist".
    error = prefix + "000" + suffix + "-" + prefix + "999" + suffix + " all exist";
    return {};
}

std::string save_text_print_screen(const TextScreen& screen, int row, int column, int rows, int columns,
                                   const std::string& directory, std::string& error) {
    // If either count is zero or negative, the whole screen is written, starting from row 0 and
    // column 0.
    if (rows <= 0 || columns <= 0) row = 0, column = 0, rows = screen.rows(), columns = screen.columns();
    std::string text;
    // Rows are clamped to the screen: row 20 with rows 10 on a 25-row screen writes rows 20 to 24.
    // Column limits are left to row_text.
    for (int y = std::max(row, 0); y < std::min(row + rows, screen.rows()); ++y)
        text += screen.row_text(y, column, columns) + "\r\n";
    return write_first_free(directory, "Pscr", ".txt", text, error);
}

std::string save_graphic_print_screen(const Canvas& canvas, PixelRect area, const std::string& directory,
                                      std::string& error) {
    PixelRect r = area.empty() ? PixelRect{0, 0, canvas.width(), canvas.height()} : canvas.clip(area);
    if (r.empty()) {
        error = "empty area";
        return {};
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(r.right - r.left);
    image.height = png_uint_32(r.bottom - r.top);
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(std::size_t(image.width) * image.height * 3);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            Rgb c = canvas.rgb_at(x, y);
            unsigned char* p = &rgb[(std::size_t(y - r.top) * image.width + std::size_t(x - r.left)) * 3];
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    png_alloc_size_t size = 0;
    // The first call passes no buffer and only measures the encoded size into `size`.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
        error = image.message;
        return {};
    }
    std::string bytes(size, '\0');
    // The second call encodes into the buffer sized by the first call.
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr)) {
        error = image.message;
        return {};
    }
    // The string is trimmed to the size the second call reports.
    bytes.resize(size);
    return write_first_free(directory, "Pscr", ".png", bytes, error);
}

}  // namespace tarvo::keyboard
