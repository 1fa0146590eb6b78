#pragma once
// The 104-byte header at the start of a relation data file.
#include <array>
#include <cstdint>

namespace tarvo::rel {

constexpr int kHeaderSize = 104;
constexpr int kHeaderReadSize = 102;
constexpr int kLockByteOffset = 102;  // the byte writers lock, inside the header's reserved end

// Header flags (offset 48).
enum HeaderFlag : std::uint16_t {
    kHeaderIndex = 0x0001,
    kHeaderCache = 0x0018,
};

struct RelationHeader {
    std::int32_t magic = -1;
    std::uint32_t first_record = 0;    // 4
    std::uint16_t record_length = 0;   // 8
    std::uint32_t structure_offset = kHeaderSize;  // 10
    std::uint32_t structure_size = 0;  // 14 (low 16) and 73 (bits 16-23)
    std::uint32_t record_count = 0;    // 16
    std::uint32_t current_record = 0;  // 20
    std::uint32_t root = 0;            // 24
    std::uint32_t reserved28 = 0, reserved32 = 0;
    std::uint16_t levels = 0;          // 36
    std::uint16_t check_word_index = 0;// 38
    std::uint16_t check_sum = 0;       // 40
    std::uint32_t structure_end = 0;   // 42
    std::uint16_t key_count = 0;       // 46
    std::uint16_t flags = 0;           // 48
    std::uint32_t sorted_count = 0;    // 50
    std::uint32_t created = 0;         // 54
    std::uint32_t updated = 0;         // 58
    std::uint32_t created_tick = 0;    // 62
    std::uint16_t salt = 0;            // 66
    std::uint32_t counter = 0;         // 68
    std::uint8_t pointer_code = 0;     // 72
    std::uint16_t cache_words = 0;     // 74
    std::uint16_t cache_parameter = 0; // 76
    std::uint32_t cache_offset = 0;    // 78
    std::uint32_t last_length = 0;     // 82 (its top byte shares offset 85 with the counter byte)
    std::uint8_t counter_byte = 0;     // 85
    std::array<std::uint8_t, 18> tail{};  // 86..103, kept as read

    bool has_header() const { return magic == -1; }
    int code_page() const { return (flags >> 11) & 0xF; }

    void pack(std::uint8_t* out) const;            // 104 bytes
    static RelationHeader unpack(const std::uint8_t* in);  // 102 bytes are enough
};

}  // namespace tarvo::rel
