#pragma once
// The memo file of a dBase table: ".dbt" (memo types 1-3, 512-byte blocks,
// or the block size a dBase IV file states) or ".fpt" (types 4 and 5, the
// block size in the file, 64 by default). Its first four bytes hold the next
// free block, most significant byte first in an ".fpt". A memo is written at
// the next free block and the number advanced; the caller holds the table's
// lock around it, so that two stations never take the same block.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo::foreign {

class MemoFile {
public:
    MemoFile() = default;
    ~MemoFile();
    MemoFile(const MemoFile&) = delete;
    MemoFile& operator=(const MemoFile&) = delete;

    // The memo file beside `table` for `memo_type`; error 111 when it cannot
    // be opened, 43 when its header cannot be read.
    void open(const std::string& table, int memo_type, bool writable);
    // Makes a new empty memo file (temporary file and rename is the caller's).
    static void create(const std::string& path, int memo_type);
    static std::string path_for(const std::string& table, int memo_type);

    bool is_open() const { return fd_ >= 0; }
    int block_size() const { return block_; }
    // The bytes of the memo at `block` (0: none); 58 when the block lies
    // outside the file or its length does not fit.
    std::string read(std::uint32_t block) const;
    // Writes `text` (bytes as they go to the file) at the next free block and
    // advances it; returns the block. `binary` marks a picture memo (type 0
    // in an ".fpt").
    std::uint32_t write(std::string_view text, bool binary);
    void close();

private:
    std::string path_;
    int fd_ = -1;
    int type_ = 0;
    int block_ = 512;
};

}  // namespace tarvo::foreign
