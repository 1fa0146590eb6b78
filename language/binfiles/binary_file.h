#pragma once
// The binary file of a session's procedures (a Session part): one file at a
// time, read and written at a 64-bit position. A file opened for writing
// alone is written beside its name and renamed over it when closed, so the
// old file stays whole until the new one is complete.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo::binfiles {

// The most bytes one statement reads, writes, shows, searches for or fills.
inline constexpr std::int64_t kMaxLength = 65535;

enum class OpenMode { read, write, read_write };

class BinaryFile {
public:
    BinaryFile() = default;
    ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // False with the reason in `error` when the file cannot be opened.
    bool open(const std::string& linux_path, OpenMode mode, std::string& error);
    // Closes; a file opened for writing alone replaces its name now. False
    // when that fails (the old file is left as it was).
    bool close(std::string* error = nullptr);
    bool is_open() const { return fd_ >= 0; }
    bool writable() const { return mode_ != OpenMode::read; }
    const std::string& path() const { return path_; }

    std::uint64_t position = 0;

    // At most `length` bytes from `offset`; fewer at the end of the file.
    std::string read_at(std::uint64_t offset, std::size_t length) const;
    bool write_at(std::uint64_t offset, std::string_view bytes);
    std::uint64_t size() const;
    // The offset of the first `needle` at or after `from`, or -1.
    std::int64_t find(std::uint64_t from, std::string_view needle) const;

private:
    int fd_ = -1;
    OpenMode mode_ = OpenMode::read;
    std::string path_;  // the file's name
    std::string temp_;  // written in its place (write mode)
};

}  // namespace tarvo::binfiles
