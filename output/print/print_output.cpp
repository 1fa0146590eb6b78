/*
 * Writes a listing to a text file through a temporary. The constructor creates a unique temporary
 * beside the target, line() writes to it with CR LF, and finish() flushes, syncs, closes and
 * renames it over the target. When finish() was never reached, the destructor deletes the
 * temporary. Every failure throws TarvoError with the same error code.
 */
#include "output/print/print_output.h"

#include "platform/codepages/code_page.h"
#include "platform/system/system_error_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/messages/tarvo_error.h"
#include "platform/files/file_modes.h"

namespace tarvo::print {
namespace {
constexpr int kErrorWrite = 47;
}

TextFileOutput::TextFileOutput(std::string path) : path_(std::move(path)) {
    std::string tmpl = path_ + ".XXXXXX";
    // mkstemp replaces the XXXXXX in `tmpl` in place, which is why temp_ is copied from it
    // afterwards.
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw TarvoError(kErrorWrite, from_utf8(sys::path_error(path_, errno)));
    temp_ = tmpl;
    ::fchmod(fd, files::replacement_mode(path_));  // not the temporary file's owner-only mode
    file_ = ::fdopen(fd, "wb");
    // No FILE owns the descriptor yet, so it is closed by hand.
    if (!file_) {
        ::close(fd);
        ::unlink(temp_.c_str());
        throw TarvoError(kErrorWrite, path_);
    }
}

TextFileOutput::~TextFileOutput() {
    // file_ is still set only when finish() did not run.
    if (file_) {
        std::fclose(file_);
        ::unlink(temp_.c_str());
    }
}

void TextFileOutput::line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fwrite("\r\n", 1, 2, file_);
    ++count_;
}

void TextFileOutput::page_break() { std::fputc('\f', file_); }

void TextFileOutput::finish() {
    if (!file_) return;
    // fsync before rename puts the content on disk before the final name points at it.
    bool ok = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    // fclose comes first in the && so the file is closed even when the flush failed.
    ok = (std::fclose(file_) == 0) && ok;
    // Cleared before any throw, so the destructor does not close the file a second time.
    file_ = nullptr;
    if (!ok || std::rename(temp_.c_str(), path_.c_str()) != 0) {
        ::unlink(temp_.c_str());
        throw TarvoError(kErrorWrite, from_utf8(sys::path_error(path_, errno)));
    }
}

}  // namespace tarvo::print
