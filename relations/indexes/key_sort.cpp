#include "relations/indexes/key_sort.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "platform/system/system_info.h"

namespace tarvo::rel {

namespace {

using Item = KeyPlace;

std::uint64_t head_of(const std::uint8_t* k, std::size_t width) {
    std::uint64_t head = 0;
    for (std::size_t j = 0; j < 8; ++j) head = (head << 8) | (j < width ? k[j] : 0);
    return head;
}

// Stable least-significant-digit radix sort of [first, last) on the head,
// skipping the bytes every item shares; `spare` is as long as the range.
void radix_sort(Item* first, Item* last, Item* spare) {
    const std::size_t n = static_cast<std::size_t>(last - first);
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (const Item* it = first; it != last; ++it)
        for (int b = 0; b < 8; ++b) ++counts[b][(it->head >> (8 * b)) & 0xFF];
    Item* from = first;
    Item* to = spare;
    for (int b = 0; b < 8; ++b) {
        auto& c = counts[b];
        if (std::any_of(c.begin(), c.end(), [n](std::uint32_t x) { return x == n; })) continue;  // all alike
        std::uint32_t sum = 0;
        for (auto& x : c) {
            std::uint32_t v = x;
            x = sum;
            sum += v;
        }
        for (std::size_t i = 0; i < n; ++i) to[c[(from[i].head >> (8 * b)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != first) std::copy(from, from + n, first);
}

struct Less {
    const std::uint8_t* keys;
    std::size_t width;
    bool operator()(const Item& a, const Item& b) const {
        if (a.head != b.head) return a.head < b.head;
        if (width > 8) {
            int c = std::memcmp(keys + static_cast<std::size_t>(a.at) * width + 8,
                                keys + static_cast<std::size_t>(b.at) * width + 8, width - 8);
            if (c != 0) return c < 0;
        }
        return a.at < b.at;
    }
};

// Sorts a range fully: radix on the heads, then each run of equal heads by the rest.
void sort_range(Item* first, Item* last, Item* spare, const Less& less) {
    radix_sort(first, last, spare);
    if (less.width <= 8) return;  // the head is the whole key; radix kept the order of ties
    for (Item* run = first; run != last;) {
        Item* end = run + 1;
        while (end != last && end->head == run->head) ++end;
        if (end - run > 1) std::sort(run, end, less);
        run = end;
    }
}

}  // namespace

std::vector<KeyPlace> sorted_key_places(const std::uint8_t* keys, std::size_t width, std::uint32_t count) {
    std::vector<Item> items(count), spare(count);
    for (std::uint32_t i = 0; i < count; ++i) items[i] = {head_of(keys + static_cast<std::size_t>(i) * width, width), i};
    const Less less{keys, width};
    const std::uint32_t half = count / 2;
    if (count >= 100000 && sys::usable_processors() > 1) {
        // Two halves on two threads, then one merge pass.
        std::thread other([&] { sort_range(items.data() + half, items.data() + count, spare.data() + half, less); });
        sort_range(items.data(), items.data() + half, spare.data(), less);
        other.join();
        std::merge(items.begin(), items.begin() + half, items.begin() + half, items.end(), spare.begin(), less);
        return spare;
    }
    sort_range(items.data(), items.data() + count, spare.data(), less);
    return items;
}

}  // namespace tarvo::rel
