/*
 * Converts the relation file header between the RelationHeader struct and its 104-byte
 * little-endian on-disk layout. pack writes each field at a fixed offset, and unpack reads the
 * same offsets back. One field does not map to one slot: structure_size is split between offsets
 * 14 and 73. The 32-bit last_length also shares its top byte with counter_byte at 85. unpack never
 * reads bytes 102 and 103, which hold the writers' lock byte.
 */
#include "relations/files/relation_header.h"

#include <cstring>

#include "relations/structure/le_bytes.h"

namespace tarvo::rel {

void RelationHeader::pack(std::uint8_t* o) const {
    std::memset(o, 0, kHeaderSize);
    put32(o + 0, static_cast<std::uint32_t>(magic));
    put32(o + 4, first_record);
    put16(o + 8, record_length);
    put32(o + 10, structure_offset);
    // Only the low 16 bits go here, and bits 16-23 go to byte 73. For example, a size of 0x012345
    // stores 0x2345 at 14 and 0x01 at 73. Bits above 23 are lost.
    put16(o + 14, structure_size & 0xFFFF);
    put32(o + 16, record_count);
    put32(o + 20, current_record);
    put32(o + 24, root);
    put32(o + 28, reserved28);
    put32(o + 32, reserved32);
    put16(o + 36, levels);
    put16(o + 38, check_word_index);
    put16(o + 40, check_sum);
    put32(o + 42, structure_end);
    put16(o + 46, key_count);
    put16(o + 48, flags);
    put32(o + 50, sorted_count);
    put32(o + 54, created);
    put32(o + 58, updated);
    put32(o + 62, created_tick);
    put16(o + 66, salt);
    put32(o + 68, counter);
    o[72] = pointer_code;
    o[73] = static_cast<std::uint8_t>(structure_size >> 16);
    put16(o + 74, cache_words);
    put16(o + 76, cache_parameter);
    put32(o + 78, cache_offset);
    // The last-read length is a 32-bit value at 82 whose top byte is the
    // counter byte at 85: three bytes of length, then the counter.
    o[82] = static_cast<std::uint8_t>(last_length);
    o[83] = static_cast<std::uint8_t>(last_length >> 8);
    o[84] = static_cast<std::uint8_t>(last_length >> 16);
    o[85] = counter_byte;
    // All 18 bytes of tail are copied, so bytes 102 and 103 are written from whatever tail holds
    // in memory.
    std::memcpy(o + 86, tail.data(), tail.size());
}

RelationHeader RelationHeader::unpack(const std::uint8_t* i) {
    RelationHeader h;
    h.magic = static_cast<std::int32_t>(get32(i));
    h.first_record = get32(i + 4);
    h.record_length = get16(i + 8);
    h.structure_offset = get32(i + 10);
    // Rebuilds the 24-bit size from the two places pack split it into.
    h.structure_size = get16(i + 14) | (static_cast<std::uint32_t>(i[73]) << 16);
    h.record_count = get32(i + 16);
    h.current_record = get32(i + 20);
    h.root = get32(i + 24);
    h.reserved28 = get32(i + 28);
    h.reserved32 = get32(i + 32);
    h.levels = get16(i + 36);
    h.check_word_index = get16(i + 38);
    h.check_sum = get16(i + 40);
    h.structure_end = get32(i + 42);
    h.key_count = get16(i + 46);
    h.flags = get16(i + 48);
    h.sorted_count = get32(i + 50);
    h.created = get32(i + 54);
    h.updated = get32(i + 58);
    h.created_tick = get32(i + 62);
    h.salt = get16(i + 66);
    h.counter = get32(i + 68);
    h.pointer_code = i[72];
    h.cache_words = get16(i + 74);
    h.cache_parameter = get16(i + 76);
    // A stored value below 32, including 0, is raised to 32, so a pack after an unpack can write a
    // different value than the file held.
    if (h.cache_parameter < 32) h.cache_parameter = 32;
    h.cache_offset = get32(i + 78);
    // Only three bytes form the length; byte 85 goes to counter_byte, so the top byte of
    // last_length is always zero here.
    h.last_length = i[82] | (i[83] << 8) | (static_cast<std::uint32_t>(i[84]) << 16);
    h.counter_byte = i[85];
    // tail[16] and tail[17] keep their zero default, so a later pack writes zeros at 102 and 103.
    std::memcpy(h.tail.data(), i + 86, 16);  // 102 and 103 are not read
    return h;
}

}  // namespace tarvo::rel
