// A sort of a million random records with a small work area, checked against
// the system's `sort` in the C locale on the same keys: the same order,
// every record still there once, equal keys in their old order, and no
// temporary file left beside the relation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "relations/codecs/field_codec.h"
#include "relations/files/record_stream.h"
#include "relations/files/relation_file.h"
#include "relations/operations/sort_relation.h"
#include "relations/structure/inline_definition.h"
#include "tests/support/temp_dir.h"

namespace tarvo::ops {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

TEST(MillionSort, SameOrderAsCLocaleSortNothingLostNoTemporaryFile) {
    TempDir dir;
    rel::RelationContext ctx;
    rel::RelationStructure s = rel::parse_inline_definition("KLIC(re:8), N(dd:8))", rel::DefinitionOptions{});
    constexpr std::uint32_t kCount = 1000000;
    std::vector<std::string> keys;
    keys.reserve(kCount);
    {
        // A fixed seed builds the same million records on every run, so a failure can be repeated.
        std::mt19937 rng(2024);
        auto f = rel::RelationFile::create(dir / "big.rda", s, ctx);
        rel::BulkAppender out(*f);
        std::ofstream text(dir / "keys.txt", std::ios::binary);
        // The key buffer is reused: each pass writes all eight positions, so nothing of the
        // previous key survives into the next.
        std::string k(8, ' ');
        for (std::uint32_t i = 0; i < kCount; ++i) {
            // Few letters: many equal keys, so the order among them matters.
            for (int j = 0; j < 4; ++j) k[j] = static_cast<char>('A' + rng() % 10);
            for (int j = 4; j < 8; ++j) k[j] = static_cast<char>('0' + rng() % 10);
            // The record is filled in place between slot() and commit().
            std::uint8_t* rec = out.slot();
            rel::set_text(s.fields[0], rec, k);
            // N keeps the record's original position. The checks below use it to prove that each
            // record comes out exactly once and that equal keys kept their order.
            rel::set_number(s.fields[1], rec, static_cast<std::int64_t>(i));
            out.commit();
            // Every key also goes to keys.txt, one per line, as input for the system sort.
            text << k << '\n';
            keys.push_back(k);
        }
        // The appender is finished before the relation is closed. The block then ends, which
        // closes the text stream, so keys.txt is complete before sort reads it.
        out.finish();
        f->close();
    }
    // LC_ALL=C makes sort compare plain bytes, which is the order the relation's sort must match
    // line for line.
    const std::string cmd = "LC_ALL=C sort '" + (dir / "keys.txt") + "' > '" + (dir / "sorted.txt") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    // KLIC# names the key. The work area is 4 << 20 = 4,194,304 bytes, small enough for a million
    // records that the sort has to write several runs.
    SortResult r = sort_relation(dir / "big.rda", "KLIC#", ctx, std::size_t{4} << 20);
    EXPECT_EQ(r.records, kCount);
    EXPECT_GT(r.runs, 2u);

    // Records are read in file order and compared one by one with the lines of sort's output.
    std::ifstream sorted(dir / "sorted.txt", std::ios::binary);
    auto f = rel::RelationFile::open(dir / "big.rda", ctx);
    ASSERT_EQ(f->record_count(), kCount);
    EXPECT_EQ(f->header().sorted_count, kCount);
    std::vector<bool> seen(kCount, false);
    rel::RecordCursor cursor(*f);
    std::string line, prev_key;
    std::int64_t prev_n = -1;
    std::uint32_t at = 0, mismatches = 0, unstable = 0;
    while (const std::uint8_t* rec = cursor.next()) {
        std::string k = rel::get_text(s.fields[0], rec);
        // A missing number becomes -1, which the ASSERT_GE below stops on.
        std::int64_t n = rel::get_number(s.fields[1], rec).value_or(-1);
        std::getline(sorted, line);
        if (line != k) ++mismatches;
        ASSERT_GE(n, 0);
        ASSERT_LT(n, kCount);
        EXPECT_FALSE(seen[static_cast<std::size_t>(n)]);
        seen[static_cast<std::size_t>(n)] = true;
        EXPECT_EQ(keys[static_cast<std::size_t>(n)], k);
        // For equal neighbouring keys, a smaller N than the previous record means a later record
        // was moved ahead of an earlier one.
        if (k == prev_key && n < prev_n) ++unstable;
        prev_key = k;
        prev_n = n;
        ++at;
    }
    EXPECT_EQ(at, kCount);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(unstable, 0u);
    // Only the three files this test wrote may remain; any leftover run or work file of the sort
    // would show up in this list.
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(dir.path)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"big.rda", "keys.txt", "sorted.txt"}));
}

}  // namespace
}  // namespace tarvo::ops
