/*
 * Reads and writes 16-, 32- and 64-bit unsigned values least significant byte first, building the
 * wider sizes from two narrower halves. put16 keeps only the low 16 bits of its 32-bit argument,
 * so callers may pass wider values.
 */
#pragma once
// Little-endian loads and stores for the fixed layouts of relation files.
#include <cstdint>
#include <cstring>

namespace tarvo::rel {

inline std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void put16(std::uint8_t* p, std::uint32_t v) { p[0] = static_cast<std::uint8_t>(v); p[1] = static_cast<std::uint8_t>(v >> 8); }
inline void put32(std::uint8_t* p, std::uint32_t v) { put16(p, v); put16(p + 2, v >> 16); }
inline std::uint64_t get64(const std::uint8_t* p) { return get32(p) | (static_cast<std::uint64_t>(get32(p + 4)) << 32); }
inline void put64(std::uint8_t* p, std::uint64_t v) { put32(p, static_cast<std::uint32_t>(v)); put32(p + 4, static_cast<std::uint32_t>(v >> 32)); }

}  // namespace tarvo::rel
