/*
 * Reads a whole file into memory on open; next() and peek() walk its bytes from one shared
 * position, skipping line feeds and stopping at byte 26.
 */
#include "host/port/key_file.h"

#include <fstream>
#include <iterator>

namespace tarvo {

bool KeyFile::open(const std::string& path) {
    close();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int KeyFile::peek() const {
    for (std::size_t at = at_; at < bytes_.size(); ++at) {
        int code = static_cast<unsigned char>(bytes_[at]);
        if (code == 26) break;
        if (code != '\n') return code;
    }
    return 0;
}

int KeyFile::next() {
    while (at_ < bytes_.size()) {
        int code = static_cast<unsigned char>(bytes_[at_++]);
        if (code == 26) break;
        if (code != '\n') return code;
    }
    // Byte 26 or the end: closing drops the rest, so active() turns false and later calls give 0.
    close();
    return 0;
}

}  // namespace tarvo
