/*
 * Reads and writes the memos of a dBase table in its memo file, where a memo is found at its block
 * number times the block size. open finds the file beside the table and settles the block size
 * from the header. read decodes one of three layouts, chosen by memo type and, for dBase IV, a
 * four-byte marker: an .fpt block with an 8-byte head and a big-endian length, a dBase IV block
 * whose little-endian length counts its own 8-byte head, or dBase III text ended by 0x1A. write
 * puts a memo at the next free block and advances the number held in the first four header bytes.
 */
#include "relations/foreign/memo_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "relations/files/file_io.h"
#include "relations/structure/le_bytes.h"

namespace tarvo::foreign {

namespace {

// The cap bounds both a stated memo length and the scan for an end mark; the scan may exceed it by
// up to one block, since it checks before appending.
constexpr std::size_t kLongest = std::size_t{64} << 20;  // no memo of a table is larger
constexpr std::uint64_t kLastBlock = 0xFFFFFFFFu;        // block numbers are 32 bits in the file

std::uint32_t get_be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

void put_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Memo types 4 and up use the .fpt layout; lower types use the .dbt one.
bool fox(int type) { return type >= 4; }

}  // namespace

MemoFile::~MemoFile() { close(); }

// Tries the lowercase extension, then the uppercase one, and returns the lowercase path when
// neither exists. For example, table x.dbf with memo type 1 gives x.dbt, or x.DBT if only that
// exists.
std::string MemoFile::path_for(const std::string& table, int memo_type) {
    std::string ext = fox(memo_type) ? "fpt" : "dbt";
    std::string p = rel::with_extension(table, ext);
    if (rel::file_exists(p)) return p;
    // Programs of the time wrote the extension in capitals.
    for (auto& c : ext) c = static_cast<char>(c - 'a' + 'A');
    std::string upper = rel::with_extension(table, ext);
    return rel::file_exists(upper) ? upper : p;
}

void MemoFile::open(const std::string& table, int memo_type, bool writable) {
    close();
    type_ = memo_type;
    path_ = path_for(table, memo_type);
    fd_ = ::open(path_.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    // A writable open that fails falls back to read-only, so reading memos still works.
    if (fd_ < 0 && writable) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw TarvoError(111, path_);
    std::uint8_t head[32] = {};
    std::size_t got = rel::read_at(fd_, 0, head, sizeof head, path_);
    if (got < 8) {
        close();
        throw TarvoError(43, path_ + ": no memo header");
    }
    // The block size as the file states it.
    if (fox(type_)) {
        // In an .fpt the block size is big-endian in bytes 6-7; a value of 0 or above 32768 gives
        // 64.
        int b = (head[6] << 8) | head[7];
        block_ = b >= 1 && b <= 32768 ? b : 64;
    } else if (type_ >= 2) {
        // In dBase IV the little-endian size at byte 20 is used only when the header read reaches
        // it and it is a multiple of 64 from 64 to 32768: 1024 is kept, 100 becomes 512.
        int b = got >= 22 ? rel::get16(head + 20) : 0;
        block_ = b >= 64 && b <= 32768 && b % 64 == 0 ? b : 512;
    } else {
        block_ = 512;
    }
}

void MemoFile::create(const std::string& path, int memo_type) {
    const int block = fox(memo_type) ? 64 : 512;
    std::vector<std::uint8_t> head(fox(memo_type) ? 512 : 512, 0);
    if (fox(memo_type)) {
        // The 512-byte header fills the first 512 / 64 = 8 blocks, so the first free block is 8.
        put_be32(head.data(), 512 / block);
        head[6] = static_cast<std::uint8_t>(block >> 8);
        head[7] = static_cast<std::uint8_t>(block);
    } else {
        rel::put32(head.data(), 1);
        head[16] = 3;
        if (memo_type >= 2) rel::put16(head.data() + 20, block);
    }
    rel::replace_file(path, std::string_view(reinterpret_cast<const char*>(head.data()), head.size()));
}

std::string MemoFile::read(std::uint32_t block) const {
    if (block == 0 || fd_ < 0) return {};
    // A memo at block 8 with 64-byte blocks starts at byte 512.
    const std::uint64_t at = static_cast<std::uint64_t>(block) * block_;
    const std::uint64_t size = rel::file_size(fd_);
    if (at >= size) throw TarvoError(58, path_ + ": memo block " + std::to_string(block) + " past the end");
    std::uint8_t head[8] = {};
    rel::read_at(fd_, at, head, 8, path_);
    std::uint64_t start = at, length = 0;
    if (fox(type_)) {
        start = at + 8;
        length = get_be32(head + 4);
    } else if (type_ >= 2 && head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0x00) {
        start = at + 8;
        length = rel::get32(head + 4);
        // The stated length includes the 8-byte head, so a stated 20 gives 12 bytes of text; a
        // value below 8 gives none.
        length = length >= 8 ? length - 8 : 0;
    } else {
        // dBase III: the text runs to the end mark 0x1A.
        std::string out;
        std::vector<char> buf(static_cast<std::size_t>(block_));
        for (std::uint64_t p = at; p < size && out.size() < kLongest; p += buf.size()) {
            std::size_t n = rel::read_at(fd_, p, buf.data(), buf.size(), path_);
            if (n == 0) break;
            const void* mark = std::memchr(buf.data(), 0x1A, n);
            if (mark) {
                out.append(buf.data(), static_cast<const char*>(mark) - buf.data());
                return out;
            }
            out.append(buf.data(), n);
        }
        return out;
    }
    if (length > kLongest || start + length > size)
        throw TarvoError(58, path_ + ": memo block " + std::to_string(block) + " longer than the file");
    std::string out(static_cast<std::size_t>(length), '\0');
    if (rel::read_at(fd_, start, out.data(), out.size(), path_) != out.size()) throw TarvoError(58, path_ + ": memo block " + std::to_string(block));
    return out;
}

std::uint32_t MemoFile::write(std::string_view text, bool binary) {
    if (fd_ < 0) throw TarvoError(111, path_);
    std::uint8_t head[4] = {};
    if (rel::read_at(fd_, 0, head, 4, path_) != 4) throw TarvoError(43, path_ + ": no memo header");
    std::uint32_t next = fox(type_) ? get_be32(head) : rel::get32(head);
    // Never below the header, never inside what the file already holds.
    const std::uint64_t size = rel::file_size(fd_);
    // first_free rounds the file size up to whole blocks: 1000 bytes with 512-byte blocks give 2.
    const std::uint32_t first_free = static_cast<std::uint32_t>((size + block_ - 1) / block_);
    const std::uint32_t lowest = fox(type_) ? static_cast<std::uint32_t>((512 + block_ - 1) / block_) : 1;
    if (next < lowest) next = lowest;
    // A number that points inside existing data moves to the end of the file, so nothing already
    // written is overwritten.
    if (next < first_free && static_cast<std::uint64_t>(next) * block_ < size) {
        // A next-free number behind the data another program left: go on after it.
        next = std::max(next, first_free);
    }
    std::vector<std::uint8_t> bytes;
    if (fox(type_)) {
        bytes.resize(8);
        put_be32(bytes.data(), binary ? 0 : 1);
        put_be32(bytes.data() + 4, static_cast<std::uint32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    } else if (type_ >= 2) {
        bytes = {0xFF, 0xFF, 0x08, 0x00, 0, 0, 0, 0};
        rel::put32(bytes.data() + 4, static_cast<std::uint32_t>(text.size() + 8));
        bytes.insert(bytes.end(), text.begin(), text.end());
    } else {
        bytes.assign(text.begin(), text.end());
        bytes.push_back(0x1A);
    }
    // An .fpt memo of 100 bytes plus its 8-byte head takes (108 + 63) / 64 = 2 blocks; a dBase III
    // memo's end mark is counted in its size.
    const std::size_t blocks = (bytes.size() + static_cast<std::size_t>(block_) - 1) / static_cast<std::size_t>(block_);
    // A next free block past the end of the file (a damaged or foreign
    // header) would leave a hole of up to terabytes, and one near the top of
    // the block numbers would wrap and point later memos at earlier ones:
    // refused before anything is written.
    if (next > std::max(first_free, lowest))
        throw TarvoError(58, path_ + ": next free memo block " + std::to_string(next) + " lies past the end of the file (block " +
                                 std::to_string(first_free) + ")");
    if (static_cast<std::uint64_t>(next) + blocks > kLastBlock)
        throw TarvoError(58, path_ + ": the memo file is full (block " + std::to_string(next) + ")");
    bytes.resize(blocks * static_cast<std::size_t>(block_), 0);
    // The data is written before the header, so the next-free number only advances once the memo's
    // blocks are in place.
    rel::write_at(fd_, static_cast<std::uint64_t>(next) * block_, bytes.data(), bytes.size(), path_);
    std::uint8_t now[4];
    const std::uint32_t after = next + static_cast<std::uint32_t>(blocks);
    if (fox(type_)) put_be32(now, after);
    else rel::put32(now, after);
    rel::write_at(fd_, 0, now, 4, path_);
    return next;
}

void MemoFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace tarvo::foreign
