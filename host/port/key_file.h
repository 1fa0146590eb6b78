#pragma once
// Keyboard input redirected to a file: its bytes are the keys, line feeds
// are skipped, and byte 26 or the end of the file ends it. Every host reads
// its keys from here first while one is open.
#include <cstddef>
#include <string>

namespace tarvo {

class KeyFile {
public:
    // Reads the whole file; false (and nothing open) when it cannot be read.
    bool open(const std::string& path);
    // The next key; 0 when the file has ended, which closes it.
    int next();
    // The key next() would give, without taking it; 0 at the end.
    int peek() const;
    bool active() const { return at_ < bytes_.size(); }
    void close() { bytes_.clear(), at_ = 0; }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

}  // namespace tarvo
