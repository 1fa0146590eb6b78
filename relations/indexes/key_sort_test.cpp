#include "relations/indexes/key_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

namespace tarvo::rel {
namespace {

// The order of keys against a stable comparison sort, for short and long
// keys, keys that share long prefixes or are all alike, and enough of them
// to be sorted on two threads.
TEST(KeySort, GivesTheOrderOfAStableByteComparison) {
    struct Case {
        std::size_t width;
        std::uint32_t count;
        int letters;     // distinct values a byte takes
        std::size_t same; // leading bytes every key shares
    };
    for (const Case& c : {Case{4, 1000, 3, 0}, Case{12, 5000, 26, 0}, Case{12, 5000, 2, 10}, Case{20, 150000, 26, 0},
                          Case{20, 150000, 4, 9}, Case{9, 120000, 1, 9}, Case{16, 40, 26, 0}}) {
        SCOPED_TRACE(::testing::Message() << "width " << c.width << ", " << c.count << " keys");
        std::mt19937 rng(c.width * 7 + c.count);
        std::vector<std::uint8_t> keys(c.width * c.count);
        for (std::size_t i = 0; i < keys.size(); ++i)
            keys[i] = i % c.width < c.same ? 'K' : static_cast<std::uint8_t>('A' + rng() % c.letters);
        std::vector<std::uint32_t> expected(c.count);
        std::iota(expected.begin(), expected.end(), 0u);
        std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
            return std::memcmp(&keys[a * c.width], &keys[b * c.width], c.width) < 0;
        });
        const KeyPlaces got = sorted_key_places(keys.data(), c.width, c.count);
        ASSERT_EQ(got.size(), expected.size());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < got.size(); ++i) wrong += got[i].at != expected[i];
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
}  // namespace tarvo::rel
