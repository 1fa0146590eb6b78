/*
 * Holds a message file in memory. from_bytes checks the whole offset table once and sets the
 * state; raw_text serves texts only in state ok. read returns a missing file when the path cannot
 * be opened or read, and otherwise hands the bytes to from_bytes.
 */
#include "host/messages/message_file.h"

#include "host/messages/text_table_entry.h"

#include <fstream>
#include <iterator>

namespace tarvo {

MessageFile MessageFile::from_bytes(std::string bytes) {
    MessageFile file;
    file.bytes_ = std::move(bytes);
    const std::string& b = file.bytes_;
    // Reads entry k as a little-endian 16-bit offset; callers keep 2k + 1 inside the file.
    auto at = [&b](std::size_t k) {
        return static_cast<std::size_t>(static_cast<unsigned char>(b[2 * k]) |
                                        (static_cast<unsigned char>(b[2 * k + 1]) << 8));
    };
    file.state_ = State::damaged;
    if (b.size() < 2) return file;
    std::size_t first = at(0);
    // The first offset is the table's size in bytes: 8 means 4 entries and 3 texts. Checking it
    // against the size keeps every later at(k) inside the file.
    if (first < 2 || first % 2 != 0 || first > b.size()) return file;
    std::size_t count = first / 2 - 1;
    // Offsets must rise and stay inside the file.
    std::size_t previous = first;
    for (std::size_t k = 1; k <= count; ++k) {
        std::size_t offset = at(k);
        // Equal offsets are accepted and give an empty text.
        if (offset < previous || offset > b.size()) return file;
        previous = offset;
    }
    file.count_ = static_cast<int>(count);
    file.state_ = State::ok;
    return file;
}

MessageFile MessageFile::read(const std::string& linux_path) {
    std::ifstream in(linux_path, std::ios::binary);
    if (!in) return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {};
    return from_bytes(std::move(bytes));
}

std::optional<std::string> MessageFile::raw_text(int n) const {
    if (state_ != State::ok || n < 1 || n > count_) return std::nullopt;
    return text_table_entry(bytes_, n);
}

}  // namespace tarvo
