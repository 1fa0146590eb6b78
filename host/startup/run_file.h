#pragma once
// The run file "atp000.his": the input line's history text followed by the
// main window's rectangle (four signed 32-bit little-endian numbers) and two
// zero bytes.
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

inline constexpr const char* kRunFileName = "atp000.his";
inline constexpr std::size_t kRunHistoryLimit = 4096;
inline constexpr std::size_t kRunFileReadLimit = 4114;

struct WindowRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const WindowRect&) const = default;
};

struct RunFile {
    std::string history;
    std::optional<WindowRect> window;  // none when the file does not end in two zero bytes, or the rectangle is empty
};

// Reads at most 4,114 bytes; a missing file gives an empty RunFile.
RunFile read_run_file(const std::string& linux_path);
RunFile parse_run_file(std::string_view bytes);
// History (cut to 4,096 bytes), rectangle and two zero bytes; the file is
// replaced atomically. Without a rectangle an empty one (all zero) is written,
// which reads back as no rectangle.
std::string format_run_file(std::string_view history, const std::optional<WindowRect>& window);
bool write_run_file(const std::string& linux_path, std::string_view history, const std::optional<WindowRect>& window);

}  // namespace tarvo
