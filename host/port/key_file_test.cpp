/*
 * Writes each case's bytes to a scratch file and drains it with next(), checking the keys, that
 * the file is closed afterwards and that it keeps giving 0.
 */
#include "host/port/key_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tarvo {
namespace {

TEST(KeyFile, LineFeedsSkippedByte26OrTheEndCloses) {
    test_support::TempDir scratch("keyfile");
    ASSERT_FALSE(scratch.path.empty());
    std::string dir = scratch.path;
    struct Case {
        std::string bytes;
        std::vector<int> keys;
    } cases[] = {{"ab\r\nc", {'a', 'b', 13, 'c'}}, {std::string("x\x1Ay", 3), {'x'}}, {"\n\n", {}}, {"\xFF", {0xFF}}};
    for (const Case& c : cases) {
        { std::ofstream(dir + "/k", std::ios::binary) << c.bytes; }
        KeyFile f;
        ASSERT_TRUE(f.open(dir + "/k"));
        std::vector<int> got;
        while (int k = f.next()) got.push_back(k);
        EXPECT_EQ(got, c.keys);
        EXPECT_FALSE(f.active());
        EXPECT_EQ(f.next(), 0);
    }
    KeyFile none;
    EXPECT_FALSE(none.open(dir + "/missing"));
    EXPECT_FALSE(none.active());
}

}  // namespace
}  // namespace tarvo
