#pragma once
// The order of fixed-width keys compared byte by byte (as memcmp compares
// them): a most-significant-digit radix sort on the first eight bytes,
// short ranges and ties settled by comparing the whole key. Large inputs
// are split by their first telling byte and the buckets sorted on two
// threads.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "relations/files/uncleared_room.h"

namespace tarvo::rel {

// A key's first eight bytes (big-endian) and its position: twelve bytes, so
// that a sort of a million keys needs 24 MB with its spare room.
struct __attribute__((packed)) KeyPlace {
    std::uint64_t head;
    std::uint32_t at;
};
static_assert(sizeof(KeyPlace) == 12);

// The order of a sort: room not cleared when made (every place is written).
using KeyPlaces = UnclearedVector<KeyPlace>;

// Positions 0..count-1 of the keys (each `width` bytes, one after the other
// from `keys`) in ascending order; equal keys keep their order.
KeyPlaces sorted_key_places(const std::uint8_t* keys, std::size_t width, std::uint32_t count);

}  // namespace tarvo::rel
