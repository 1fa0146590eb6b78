/*
 * Tests computed fields on a real file. Records are written through a context that has no computed
 * hook. The file is then reopened with install_computed_fields and each record is evaluated. The
 * second test shows that the hook is what rejects bad expressions: the same file opens with a
 * plain context but throws once the hook is installed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/computed/computed_fields.h"
#include "relations/files/open_relation.h"
#include "relations/files/relation_file.h"
#include "relations/structure/text_definition.h"
#include "tests/support/temp_dir.h"

namespace tarvo::computed {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

// X is a plain number, SUM is computed from it and TWICE from SUM.
rel::RelationStructure computed_structure(const std::string& sum, const std::string& twice) {
    // The two lines after "$" are the expressions of SUM and TWICE, in field order.
    return rel::parse_text_definition(
        "12 6\nX 4 2 0 2 32 6 0\nSUM 6 4 0 2 32 6 0\nTWICE 6 6 0 2 32 6 0\n$\n" + sum + "\n" + twice + "\n",
        rel::DefinitionOptions{});
}

TEST(ComputedFields, ReadThroughTheFileGivesTheComputedValue) {
    TempDir dir;
    const std::string path = dir / "calc.rda";
    {
        rel::RelationContext plain;
        auto s = computed_structure("X*3+1", "SUM*2");
        auto file = rel::RelationFile::create(path, s, plain);
        std::vector<std::uint8_t> rec(file->record_length());
        for (std::int64_t x : {0, 5, -7, 1000}) {
            // The record is zeroed each time, so SUM and TWICE are stored as zero and get their
            // values only from evaluate.
            std::fill(rec.begin(), rec.end(), 0);
            rel::set_number(file->structure().fields[0], rec.data(), x);
            file->append(rec.data());
        }
        file->close();
    }

    rel::RelationContext ctx;
    install_computed_fields(ctx);
    auto opened = rel::open_relation(path, ctx, rel::OpenIntent::Read);
    rel::RelationFile& file = *opened.file;
    const auto& s = file.structure();
    ComputedFields computed(s);
    ASSERT_FALSE(computed.empty());
    struct Case {
        std::uint32_t record;
        std::int64_t sum, twice;
    } cases[] = {{1, 1, 2}, {2, 16, 32}, {3, -20, -40}, {4, 3001, 6002}};
    std::vector<std::uint8_t> rec(file.record_length());
    for (const auto& c : cases) {
        ASSERT_GE(file.read(c.record, rec.data()), 0);
        // Fields are evaluated in field order, so TWICE reads the SUM that was just stored.
        computed.evaluate(rec.data());
        EXPECT_EQ(rel::get_number(s.fields[1], rec.data()), c.sum) << "record " << c.record;
        EXPECT_EQ(rel::get_number(s.fields[2], rec.data()), c.twice) << "record " << c.record;
    }
}

TEST(ComputedFields, ABadExpressionStopsTheLoad) {
    TempDir dir;
    const std::string path = dir / "bad.rda";
    {
        rel::RelationContext plain;
        // "X*" is unfinished and NOSUCH names no field; the plain context stores them without
        // compiling them.
        rel::RelationFile::create(path, computed_structure("X*", "NOSUCH+1"), plain)->close();
    }
    rel::RelationContext ctx;
    EXPECT_NO_THROW(rel::open_relation(path, ctx, rel::OpenIntent::Read));  // the file itself is sound
    install_computed_fields(ctx);
    EXPECT_THROW(rel::open_relation(path, ctx, rel::OpenIntent::Read), TarvoError);
}

}  // namespace
}  // namespace tarvo::computed
