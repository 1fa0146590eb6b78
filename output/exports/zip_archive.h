#pragma once
// A ZIP archive read for its directory and a few of its parts (an XLSX
// workbook): stored and deflated entries, no encryption, no ZIP64. What an
// archive may cost is bounded before anything is inflated: the number of
// entries and the size a part may inflate to (an archive built to explode
// is an error, never a full disk or memory).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::exports {

struct ZipLimits {
    std::size_t max_entries = 20000;
    std::uint64_t max_part_bytes = std::uint64_t{64} << 20;  // one inflated part
};

struct ZipEntry {
    std::string name;
    std::uint16_t method = 0;   // 0 stored, 8 deflated
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t packed = 0;
    std::uint64_t size = 0;     // inflated size the directory states
    std::uint64_t local_header = 0;
};

// Thrown for an archive that is damaged, of a kind not read, or over the limits.
struct ZipError {
    std::string reason;
};

class ZipArchive {
public:
    // Reads the directory of the archive at `path`. std::nullopt when the
    // file cannot be opened; ZipError when it is no archive read here.
    static std::optional<ZipArchive> open(const std::string& path, ZipLimits limits = {});

    const std::vector<ZipEntry>& entries() const { return entries_; }
    const ZipEntry* find(const std::string& name) const;
    // The part inflated and checked against its CRC; ZipError when it is
    // damaged or inflates past the limit.
    std::string read(const ZipEntry& entry) const;

private:
    std::string path_;
    std::uint64_t file_size_ = 0;
    ZipLimits limits_;
    std::vector<ZipEntry> entries_;
};

}  // namespace tarvo::exports
