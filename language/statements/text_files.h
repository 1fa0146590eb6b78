#pragma once
// The 25 numbered text-file handles of a session's procedures (a Session part).
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tarvo::statements {

inline constexpr int kTextHandles = 25;

struct TextHandle {
    std::FILE* file = nullptr;
    bool writing = false;
    bool wide = false;       // 16-bit little-endian text
    std::string path;        // Linux path
    std::uint64_t line = 0;  // lines read so far
    int page = -1;           // 8-bit text in this code page (.msdos: the DOS page); -1 the internal one
};

struct TextFiles {
    std::array<TextHandle, kTextHandles> handles;
    bool cleanup_registered = false;  // closed by the command clean-up
    ~TextFiles();
    void close(int n);
    void close_all();
};

// Reads the next line of a handle open for reading into `line` (internal
// page, line end removed; 16-bit text converted) and counts it in `line`
// of the handle; false at the end of the file.
bool read_text_line(TextHandle& h, std::string& line);

}  // namespace tarvo::statements
