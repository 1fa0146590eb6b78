#include "platform/codepages/dense_numbering.h"

#include <gtest/gtest.h>

#include "platform/codepages/code_page.h"

namespace tarvo::codepage {
namespace {

TEST(DenseNumbering, EveryCharacterOfEveryPageHasItsOwnNumber) {
    const std::size_t count = dense_character_count();
    ASSERT_GT(count, 256u);  // the pages together know more than one page's worth
    for (int page = 0; page < 8; ++page)
        for (int b = 0; b < 256; ++b) {
            char32_t cp = to_unicode(b, page);
            int n = dense_character_number(cp);
            ASSERT_GE(n, 0) << page << " " << b;
            ASSERT_LT(static_cast<std::size_t>(n), count);
            EXPECT_EQ(dense_character(static_cast<std::size_t>(n)), cp);
        }
    // Numbers follow code points, without gaps or repeats.
    for (std::size_t n = 1; n < count; ++n) EXPECT_LT(dense_character(n - 1), dense_character(n));
    EXPECT_EQ(dense_character_number(U'ř'), dense_character_number(to_unicode(0xD2, 0)));
    EXPECT_EQ(dense_character_number(U'\U0001F600'), -1);
}

}  // namespace
}  // namespace tarvo::codepage
