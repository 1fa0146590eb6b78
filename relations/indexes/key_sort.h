#pragma once
// The order of fixed-width keys compared byte by byte (as memcmp compares
// them): a radix sort on the first eight bytes, ties settled by the rest.
// Large inputs are sorted in two halves on two threads and merged.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvo::rel {

// Positions 0..count-1 of the keys (each `width` bytes, one after the other
// from `keys`) in ascending order; equal keys keep their order.
std::vector<std::uint32_t> sorted_key_order(const std::uint8_t* keys, std::size_t width, std::uint32_t count);

}  // namespace tarvo::rel
