// The header's creation and last-update times (offsets 54 and 58) come from
// the run's clock: made when the file is created, the update time stamped
// again by every append.
#include <gtest/gtest.h>


#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/le_bytes.h"
#include "tests/support/file_bytes.h"
#include "tests/support/local_seconds.h"
#include "tests/support/temp_dir.h"

namespace tarvo::rel {
namespace {

using test_support::slurp;
using test_support::TempDir;

// Seconds for a DateTime through the test's local-time conversion, the form the header fields are
// compared against.
std::uint32_t seconds_of(const DateTime& t) {
    return test_support::local_seconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

TEST(RelationHeaderTimes, CreationAndEveryAppendFollowTheRunsClock) {
    TempDir dir("header-times");
    // The lambda captures clock by reference, so each assignment below changes what ctx.now
    // returns.
    DateTime clock{2024, 5, 6, 7, 8, 9, 1};
    RelationContext ctx;
    ctx.now = [&] { return clock; };
    auto s = parse_inline_definition("NAME(re:8))", DefinitionOptions{});
    const std::uint32_t created = seconds_of(clock);
    {
        auto f = RelationFile::create(dir / "t.rda", s, ctx);
        EXPECT_EQ(f->header().created, created);
        std::vector<std::uint8_t> rec(f->record_length(), 0);
        set_text(*s.find("NAME"), rec.data(), "A");
        // The clock moves before the append, so the stamp can be told apart from the creation
        // time.
        clock = DateTime{2025, 1, 2, 3, 4, 5, 0};
        f->append(rec.data());
        EXPECT_EQ(f->header().updated, seconds_of(clock)) << "the append stamps the last update";
        // A second append at a later time must overwrite the first stamp.
        clock = DateTime{2025, 1, 2, 3, 9, 0, 0};
        f->append(rec.data());
    }
    // The bytes are read after the file is closed at the end of the block above, so they show what
    // reached the disk.
    std::string bytes = slurp(dir / "t.rda");
    ASSERT_GE(bytes.size(), 104u);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    EXPECT_EQ(get32(p + 54), created) << "the creation time stays";
    EXPECT_EQ(get32(p + 58), seconds_of(DateTime{2025, 1, 2, 3, 9, 0, 0})) << "the last append's time";
}

}  // namespace
}  // namespace tarvo::rel
