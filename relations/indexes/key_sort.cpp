#include "relations/indexes/key_sort.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "platform/system/system_info.h"

namespace tarvo::rel {

namespace {

using Item = KeyPlace;

constexpr std::size_t kSmall = 48;  // ranges this short are sorted by comparison

std::uint64_t head_of(const std::uint8_t* k, std::size_t width) {
    if (width >= 8) {
        std::uint64_t v;
        std::memcpy(&v, k, 8);
        return __builtin_bswap64(v);
    }
    std::uint64_t head = 0;
    for (std::size_t j = 0; j < 8; ++j) head = (head << 8) | (j < width ? k[j] : 0);
    return head;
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

int digit(const Item& item, int byte) { return static_cast<int>((item.head >> (56 - 8 * byte)) & 0xFF); }

// Places [first, first + n) by their byte `byte` of the head (through
// `spare`, as long as the range) and gives where each of the 256 buckets
// starts; false when every item has the same byte there (nothing moved).
bool distribute(Item* first, std::size_t n, Item* spare, int byte, std::array<std::size_t, 257>& start) {
    std::array<std::size_t, 256> count{};
    for (std::size_t i = 0; i < n; ++i) ++count[digit(first[i], byte)];
    start[0] = 0;
    for (int b = 0; b < 256; ++b) {
        if (count[b] == n) return false;
        start[b + 1] = start[b] + count[b];
    }
    std::array<std::size_t, 256> next;
    std::copy(start.begin(), start.begin() + 256, next.begin());
    for (std::size_t i = 0; i < n; ++i) spare[next[digit(first[i], byte)]++] = first[i];
    std::copy(spare, spare + n, first);
    return true;
}

// Most-significant-digit radix sort of [first, first + n) from byte `byte`
// of the head on; short ranges and heads that tie by comparison.
void sort_range(Item* first, std::size_t n, Item* spare, int byte, const Less& less) {
    for (;;) {
        if (n <= kSmall || byte == 8) {
            std::sort(first, first + n, less);
            return;
        }
        std::array<std::size_t, 257> start;
        if (distribute(first, n, spare, byte, start)) {
            for (int b = 0; b < 256; ++b)
                if (start[b + 1] - start[b] > 1) sort_range(first + start[b], start[b + 1] - start[b], spare + start[b], byte + 1, less);
            return;
        }
        ++byte;  // every head has this byte: the next one decides
    }
}

}  // namespace

std::vector<KeyPlace> sorted_key_places(const std::uint8_t* keys, std::size_t width, std::uint32_t count) {
    std::vector<Item> items(count), spare(count);
    for (std::uint32_t i = 0; i < count; ++i) items[i] = {head_of(keys + static_cast<std::size_t>(i) * width, width), i};
    const Less less{keys, width};
    if (count < 100000 || sys::usable_processors() < 2) {
        sort_range(items.data(), count, spare.data(), 0, less);
        return items;
    }
    // Two threads: the first byte that tells the heads apart places them in
    // buckets on this thread; the buckets up to about half of the items are
    // sorted on a second thread, the rest here. Nothing is left to merge.
    int byte = 0;
    std::array<std::size_t, 257> start;
    while (byte < 8 && !distribute(items.data(), count, spare.data(), byte, start)) ++byte;
    if (byte == 8) {
        std::sort(items.begin(), items.end(), less);
        return items;
    }
    int middle = 0;
    while (middle < 256 && start[middle + 1] <= count / 2) ++middle;
    auto sort_buckets = [&](int from, int to) {
        for (int b = from; b < to; ++b)
            if (start[b + 1] - start[b] > 1)
                sort_range(items.data() + start[b], start[b + 1] - start[b], spare.data() + start[b], byte + 1, less);
    };
    std::thread other([&] { sort_buckets(0, middle); });
    sort_buckets(middle, 256);
    other.join();
    return items;
}

}  // namespace tarvo::rel
