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

KeyPlaces sorted_key_places(const std::uint8_t* keys, std::size_t width, std::uint32_t count) {
    KeyPlaces items(count), spare(count);
    const Less less{keys, width};
    if (count < 100000 || sys::usable_processors() < 2) {
        for (std::uint32_t i = 0; i < count; ++i) items[i] = {head_of(keys + static_cast<std::size_t>(i) * width, width), i};
        sort_range(items.data(), count, spare.data(), 0, less);
        return items;
    }
    // Two threads throughout. Each takes half of the keys: makes their heads,
    // notes the lowest and highest, then counts them by the first byte that
    // tells the heads apart and places them in its share of each bucket of
    // `spare`. The buckets up to about half of the items are then sorted on
    // the second thread, the rest here (in `spare`, `items` their scratch
    // room). Nothing is left to merge.
    const std::uint32_t half = count / 2;
    std::uint64_t lowest[2], highest[2];
    std::array<std::size_t, 256> counts[2] = {};
    int byte = 0;
    std::array<std::size_t, 257> start{};
    auto part_from = [half](int t) { return t == 0 ? std::uint32_t{0} : half; };
    auto part_to = [half, count](int t) { return t == 0 ? half : count; };
    auto heads = [&](int t) {
        std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
        for (std::uint32_t i = part_from(t), to = part_to(t); i < to; ++i) {
            const std::uint64_t h = head_of(keys + static_cast<std::size_t>(i) * width, width);
            items[i] = {h, i};
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
        lowest[t] = lo;
        highest[t] = hi;
    };
    auto count_part = [&](int t) {
        std::array<std::size_t, 256>& c = counts[t];
        for (std::uint32_t i = part_from(t), to = part_to(t); i < to; ++i) ++c[digit(items[i], byte)];
    };
    auto place_part = [&](int t) {
        std::array<std::size_t, 256> next;
        for (int b = 0; b < 256; ++b) next[b] = start[b] + (t == 1 ? counts[0][b] : 0);
        for (std::uint32_t i = part_from(t), to = part_to(t); i < to; ++i) spare[next[digit(items[i], byte)]++] = items[i];
    };
    int middle = 0;
    auto sort_buckets = [&](int from, int to) {
        for (int b = from; b < to; ++b)
            if (start[b + 1] - start[b] > 1)
                sort_range(spare.data() + start[b], start[b + 1] - start[b], items.data() + start[b], byte + 1, less);
    };
    std::thread other([&] { heads(0); });
    heads(1);
    other.join();
    const std::uint64_t lo = std::min(lowest[0], lowest[1]), hi = std::max(highest[0], highest[1]);
    if (lo == hi) {
        // Every head the same: the rest of the keys decide.
        std::sort(items.begin(), items.end(), less);
        return items;
    }
    byte = __builtin_clzll(lo ^ hi) / 8;
    std::thread counter([&] { count_part(0); });
    count_part(1);
    counter.join();
    for (int b = 0; b < 256; ++b) start[b + 1] = start[b] + counts[0][b] + counts[1][b];
    std::thread placer([&] { place_part(0); });
    place_part(1);
    placer.join();
    while (middle < 256 && start[middle + 1] <= count / 2) ++middle;
    std::thread sorter([&] { sort_buckets(0, middle); });
    sort_buckets(middle, 256);
    sorter.join();
    return spare;
}

}  // namespace tarvo::rel
