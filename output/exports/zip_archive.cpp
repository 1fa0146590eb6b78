/*
 * Reads a ZIP archive in two stages. open() finds the end record in the file's tail, checks it
 * against the limits and the kinds of archive read here, and copies every central directory entry
 * into entries_ without touching any part's data. read() then reopens the file for one entry,
 * finds its data through the local header, and either copies it (stored) or inflates it in pieces,
 * stopping at the limit. Every part is checked against the directory's size and CRC-32. The
 * archive keeps only its path, size, limits and entries, so no file stays open between calls.
 */
#include "output/exports/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tarvo::exports {
namespace {

// The ZIP record signatures, compared as little-endian 32-bit words: the end of the central
// directory, one central directory entry, and a local file header.
constexpr std::uint32_t kEndSignature = 0x06054b50, kEntrySignature = 0x02014b50, kLocalSignature = 0x04034b50;
// Fixed lengths of those records before their variable name, extra and comment fields; 22 is also
// the smallest file that can hold an archive at all.
constexpr std::size_t kEndSize = 22, kEntrySize = 46, kLocalSize = 30;
// The longest archive comment the end record's 16-bit length can state; it bounds how much of the
// tail is searched for the end record.
constexpr std::size_t kLongestComment = 0xFFFF;

// Lets File close the stream on every way out, including the ZipError that read_at and file_size
// throw.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// ZIP stores every integer little-endian whatever the host's order: the bytes 0x50 0x4b 0x05 0x06
// read as 0x06054b50.
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

// Exactly `length` bytes from `offset`, or ZipError: a seek failure or short read counts as a cut
// archive, never as partial data.
std::string read_at(std::FILE* f, std::uint64_t offset, std::size_t length) {
    std::string out(length, '\0');
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0 || std::fread(out.data(), 1, length, f) != length)
        throw ZipError{"archive cut short"};
    return out;
}

// Leaves the stream at its end; read_at seeks again before every read, so no call depends on the
// position.
std::uint64_t file_size(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) throw ZipError{"archive cannot be read"};
    long n = std::ftell(f);
    if (n < 0) throw ZipError{"archive cannot be read"};
    return static_cast<std::uint64_t>(n);
}

}  // namespace

// Returns nullopt only when fopen fails; any file that opens but is not an archive read here gives
// ZipError instead.
std::optional<ZipArchive> ZipArchive::open(const std::string& path, ZipLimits limits) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return std::nullopt;
    ZipArchive z;
    z.path_ = path;
    z.limits_ = limits;
    z.file_size_ = file_size(f.get());
    // Too small to hold even an end record with no comment.
    if (z.file_size_ < kEndSize) throw ZipError{"no ZIP archive"};
    // The end record lies in the last 22 bytes plus at most a comment.
    const std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(z.file_size_, kEndSize + kLongestComment));
    const std::string end = read_at(f.get(), z.file_size_ - tail, tail);
    const auto* e = reinterpret_cast<const unsigned char*>(end.data());
    // `at` starts one past the last offset where a whole 22-byte record fits, and the
    // post-decrement makes the first test there; the scan runs backwards, so the signature nearest
    // the end of the file is taken. With a 22-byte tail, the only offset tested is 0.
    std::size_t at = tail - kEndSize + 1;
    bool found = false;
    while (at-- > 0)
        if (u32(e + at) == kEndSignature) {
            found = true;
            break;
        }
    if (!found) throw ZipError{"no ZIP archive"};
    const unsigned char* r = e + at;
    // The end record: disk numbers at 4 and 6, entries on this disk at 8, entries in all at 10,
    // directory size at 12 and its offset at 16.
    const std::uint16_t count = u16(r + 10);
    const std::uint32_t directory_size = u32(r + 12), directory_offset = u32(r + 16);
    // The all-ones values are the markers that send a reader to ZIP64 records.
    if (count == 0xFFFF || directory_offset == 0xFFFFFFFF) throw ZipError{"ZIP64 archives are not read"};
    // A single-part archive has both disk numbers 0 and as many entries on this disk as in all.
    if (u16(r + 4) != 0 || u16(r + 6) != 0 || u16(r + 8) != count) throw ZipError{"archives of several parts are not read"};
    if (count > limits.max_entries) throw ZipError{"archive has too many entries"};
    // Summed in 64 bits so an offset near the 32-bit top plus the size cannot wrap and pass the
    // check.
    if (std::uint64_t{directory_offset} + directory_size > z.file_size_) throw ZipError{"archive directory outside the file"};
    // An entry of the directory takes at most 46 bytes and three 16-bit lengths.
    if (directory_size > count * (kEntrySize + 3 * 0xFFFFull)) throw ZipError{"archive directory damaged"};
    // The bound above keeps this one read in scale with the entry count: 32 entries allow at most
    // 32 × (46 + 3 × 65535) bytes.
    const std::string dir = read_at(f.get(), directory_offset, directory_size);
    const auto* d = reinterpret_cast<const unsigned char*>(dir.data());
    std::size_t pos = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        // Each entry's fixed header must fit in what is left of the directory and begin with the
        // entry signature before any field is read from it.
        if (pos + kEntrySize > dir.size() || u32(d + pos) != kEntrySignature) throw ZipError{"archive directory damaged"};
        const unsigned char* h = d + pos;
        ZipEntry entry;
        // The entry's fields at their fixed offsets: flags 8, method 10, CRC 16, packed size 20,
        // inflated size 24, the three lengths at 28, 30 and 32, local header offset 42.
        entry.flags = u16(h + 8);
        entry.method = u16(h + 10);
        entry.crc = u32(h + 16);
        entry.packed = u32(h + 20);
        entry.size = u32(h + 24);
        const std::size_t name_length = u16(h + 28), extra = u16(h + 30), comment = u16(h + 32);
        entry.local_header = u32(h + 42);
        // The three variable lengths must also fit, so the name copy below and the next entry's
        // position stay inside `dir`.
        if (pos + kEntrySize + name_length + extra + comment > dir.size()) throw ZipError{"archive directory damaged"};
        // The name is kept as raw bytes with no code-page conversion, so find() compares them byte
        // for byte.
        entry.name.assign(dir, pos + kEntrySize, name_length);
        // The extra field and comment are skipped; nothing is read from them.
        pos += kEntrySize + name_length + extra + comment;
        z.entries_.push_back(std::move(entry));
    }
    return z;
}

// A linear scan that returns the first match: with two entries of one name the earlier one wins;
// nullptr when none matches.
const ZipEntry* ZipArchive::find(const std::string& name) const {
    for (const ZipEntry& e : entries_)
        if (e.name == name) return &e;
    return nullptr;
}

// Reopens the archive for each call, so a ZipArchive holds no open file and read() can stay const.
std::string ZipArchive::read(const ZipEntry& entry) const {
    // Bit 0 of the general-purpose flags marks an encrypted part.
    if (entry.flags & 1) throw ZipError{"encrypted part: " + entry.name};
    if (entry.method != 0 && entry.method != 8) throw ZipError{"part packed in an unknown way: " + entry.name};
    // Packed data is never much larger than what it inflates to: neither is read past the limit.
    if (entry.size > limits_.max_part_bytes || entry.packed > limits_.max_part_bytes + limits_.max_part_bytes / 16)
        throw ZipError{"part too large: " + entry.name};
    File f(std::fopen(path_.c_str(), "rb"));
    if (!f) throw ZipError{"archive cannot be read"};
    // The data follows the local header, whose name and extra lengths (at 26 and 28) may differ
    // from the directory's, so the offset is computed from the local header itself.
    const std::string local = read_at(f.get(), entry.local_header, kLocalSize);
    const auto* l = reinterpret_cast<const unsigned char*>(local.data());
    if (u32(l) != kLocalSignature) throw ZipError{"part damaged: " + entry.name};
    const std::uint64_t data = entry.local_header + kLocalSize + u16(l + 26) + u16(l + 28);
    // The packed bytes must lie wholly inside the file before they are read.
    if (data + entry.packed > file_size_) throw ZipError{"part outside the file: " + entry.name};
    const std::string packed = read_at(f.get(), data, static_cast<std::size_t>(entry.packed));
    std::string out;
    if (entry.method == 0) {
        out = packed;
    } else {
        // Inflated in pieces and stopped at the limit whatever the directory says.
        z_stream s{};
        // Negative window bits select raw deflate without the zlib header, the form ZIP stores.
        if (inflateInit2(&s, -MAX_WBITS) != Z_OK) throw ZipError{"inflate failed"};
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        s.avail_in = static_cast<uInt>(packed.size());
        // A 32 KiB window the output passes through; `out` grows by what each call produced.
        unsigned char buffer[1 << 15];
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            s.next_out = buffer;
            s.avail_out = sizeof buffer;
            rc = inflate(&s, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) {
                inflateEnd(&s);
                throw ZipError{"part damaged: " + entry.name};
            }
            const std::size_t got = sizeof buffer - s.avail_out;
            // Checked before appending, so `out` never holds more than max_part_bytes, whatever
            // size the directory stated.
            if (out.size() + got > limits_.max_part_bytes) {
                inflateEnd(&s);
                throw ZipError{"part inflates past its limit: " + entry.name};
            }
            out.append(reinterpret_cast<const char*>(buffer), got);
            // No output while all input is used and no stream end: the deflate data is truncated,
            // and without this check the loop would never end.
            if (rc == Z_OK && got == 0 && s.avail_in == 0) {
                inflateEnd(&s);
                throw ZipError{"part cut short: " + entry.name};
            }
        }
        inflateEnd(&s);
    }
    // Stored and inflated parts alike must match the directory's size and CRC-32: one changed byte
    // of a stored part keeps its size but fails here.
    if (out.size() != entry.size ||
        crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())) != entry.crc)
        throw ZipError{"part damaged: " + entry.name};
    return out;
}

}  // namespace tarvo::exports
