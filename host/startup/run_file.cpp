#include "host/startup/run_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <fstream>

#include "platform/files/atomic_file.h"

namespace tarvo {

namespace {

std::int32_t le32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
    return static_cast<std::int32_t>(v);
}

void put_le32(std::string& out, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

}  // namespace

RunFile parse_run_file(std::string_view bytes) {
    RunFile rf;
    if (bytes.size() > kRunFileReadLimit) bytes = bytes.substr(0, kRunFileReadLimit);
    std::size_t n = bytes.size();
    if (n >= 18 && bytes[n - 1] == 0 && bytes[n - 2] == 0) {
        std::size_t r = n - 18;
        WindowRect w{le32(bytes, r), le32(bytes, r + 4), le32(bytes, r + 8), le32(bytes, r + 12)};
        // An empty rectangle is what is written when no window was known.
        if (w.right > w.left && w.bottom > w.top) rf.window = w;
        rf.history = std::string(bytes.substr(0, r));
    } else {
        rf.history = std::string(bytes);
    }
    return rf;
}

RunFile read_run_file(const std::string& linux_path) {
    std::ifstream in(linux_path, std::ios::binary);
    if (!in) return {};
    std::string bytes(kRunFileReadLimit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return parse_run_file(bytes);
}

std::string format_run_file(std::string_view history, const std::optional<WindowRect>& window) {
    // The rectangle and the two zero bytes are always written, so that a
    // history that itself ends in zero bytes is never mistaken for them.
    std::string out(history.substr(0, kRunHistoryLimit));
    WindowRect w = window.value_or(WindowRect{});
    put_le32(out, w.left);
    put_le32(out, w.top);
    put_le32(out, w.right);
    put_le32(out, w.bottom);
    out += '\0';
    out += '\0';
    return out;
}

bool write_run_file(const std::string& linux_path, std::string_view history,
                    const std::optional<WindowRect>& window) {
    const std::string bytes = format_run_file(history, window);
    // A run that changed neither the history nor the window's place (every
    // batch job) leaves the file as it is: no write at each end of a run.
    struct stat st {};
    if (::stat(linux_path.c_str(), &st) == 0 && (st.st_mode & 0777) == 0600 &&
        static_cast<std::size_t>(st.st_size) == bytes.size()) {
        std::ifstream in(linux_path, std::ios::binary);
        std::string old(bytes.size(), '\0');
        in.read(old.data(), static_cast<std::streamsize>(old.size()));
        if (in && old == bytes) return true;
    }
    // Replaced whole but not flushed to disk: the file keeps only the typed
    // lines and the window's place, and a power cut that loses the newest of
    // them costs less than a flush at the end of every run.
    files::AtomicFileWriter writer(linux_path);
    writer.restrict_to_owner();
    writer.skip_flush();
    return writer.write(bytes) && writer.commit();
}

}  // namespace tarvo
