// The arithmetic update over many blocks of records: every live record is
// updated once, deleted records stay as stored, the check words and the
// header's check sum agree with the records afterwards, and a pass that
// fails part-way leaves the relation as it was (all or nothing).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_build.h"
#include "relations/indexes/index_file.h"
#include "relations/indexes/index_maintainer.h"
#include "relations/operations/arithmetic_update.h"
#include "relations/structure/inline_definition.h"
#include "tests/support/one_processor.h"
#include "tests/support/temp_dir.h"

namespace tarvo::ops {
namespace {

namespace fs = std::filesystem;

using Dir = test_support::TempDir;

constexpr std::uint32_t kRecords = 40000;  // several blocks of the pass

void make(const std::string& path, rel::RelationContext& ctx, std::uint32_t records = kRecords) {
    rel::RelationStructure s = rel::parse_inline_definition("N(dd:9), T(re:4))", rel::DefinitionOptions{});
    auto f = rel::RelationFile::create(path, s, ctx);
    std::vector<std::uint8_t> rec(s.record_bytes);
    for (std::uint32_t i = 1; i <= records; ++i) {
        std::fill(rec.begin(), rec.end(), 0);
        rel::set_number(s.fields[0], rec.data(), i);
        rel::set_text(s.fields[1], rec.data(), "X");
        f->append(rec.data());
    }
    for (std::uint32_t n : {2u, 17000u, records}) f->set_deleted(n, true);
    f->close();
}

TEST(ArithmeticUpdate, EveryLiveRecordOnceAcrossBlocksDeletedOnesUntouched) {
    Dir dir;
    rel::RelationContext ctx;
    const std::string path = dir.path + "/a.rda";
    make(path, ctx);
    EXPECT_EQ(update_every_record(path, "N = N * 2 + 1", ctx), kRecords - 3);
    auto f = rel::RelationFile::open(path, ctx);
    std::uint16_t sum = 0;
    std::vector<std::uint8_t> rec(f->record_length());
    for (std::uint32_t n = 1; n <= kRecords; ++n) {
        int status = f->read(n, rec.data());  // checking on: a wrong check word fails here
        bool dead = (status & rel::kDeletedBit) != 0;
        EXPECT_EQ(dead, n == 2 || n == 17000 || n == kRecords) << n;
        std::int64_t want = dead ? n : 2 * n + 1;
        ASSERT_EQ(rel::get_number(f->structure().fields[0], rec.data()), want) << n;
        sum = static_cast<std::uint16_t>(sum + rel::compute_check_word(rec.data(), f->header().check_word_index));
    }
    EXPECT_EQ(f->header().check_sum, sum);
}

TEST(ArithmeticUpdate, DamagedRecordStopsThePassAndLeavesTheRelationAsItWas) {
    Dir dir;
    rel::RelationContext ctx;
    const std::string path = dir.path + "/a.rda";
    make(path, ctx);
    {
        // Record 25000, in the middle of a block: its check word no longer fits.
        std::uint64_t at = 0;
        {
            auto f = rel::RelationFile::open(path, ctx);
            at = f->header().first_record + 24999 * std::uint64_t{f->record_length()} +
                 f->structure().find("T")->first_byte();
        }
        std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(static_cast<std::streamoff>(at));
        io.put('Q');
    }
    try {
        update_every_record(path, "N = N + 1000000", ctx);
        FAIL() << "no error";
    } catch (const TarvoError& e) {
        EXPECT_NE(to_utf8(e.detail()).find("(poslední zpracovaná věta 24999)"), std::string::npos) << to_utf8(e.detail());
    }
    ctx.checking = rel::RecordChecking::Off;
    auto f = rel::RelationFile::open(path, ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    for (std::uint32_t n : {1u, 16000u, 24999u, 25000u, 25001u, 39999u}) {
        f->read(n, rec.data());
        EXPECT_EQ(rel::get_number(f->structure().fields[0], rec.data()), n) << n;
    }
    // All or nothing: no half-updated copy is left beside the relation either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);
}

// The relation's container index follows an update of its key made on the
// copy: once the copy is the relation, every record is found by its new key.
TEST(ArithmeticUpdate, TheContainerIndexFollowsTheUpdatedKeys) {
    Dir dir;
    rel::RelationContext ctx;
    const std::string path = dir.path + "/a.rda";
    {
        rel::RelationStructure s = rel::parse_inline_definition("N(dd:9), T(re:4))", rel::DefinitionOptions{});
        auto f = rel::RelationFile::create(path, s, ctx);
        std::vector<std::uint8_t> rec(s.record_bytes);
        for (int i = 1; i <= 60; ++i) {
            std::fill(rec.begin(), rec.end(), 0);
            rel::set_number(s.fields[0], rec.data(), i);
            f->append(rec.data());
        }
        f->close();
    }
    rel::IndexDefinition index;
    index.names = {dir.path + "/a.x01"};
    index.relation = path;
    index.keys = "N";
    rel::define_index(index, ctx);
    rel::IndexMaintainer indexes(ctx);
    rel::RelationContext hooked = ctx;
    hooked.hooks = &indexes;
    EXPECT_EQ(update_every_record(path, "N = 1000 - N", hooked), 60u);
    std::vector<std::uint32_t> descending;
    for (std::uint32_t n = 60; n >= 1; --n) descending.push_back(n);
    EXPECT_EQ(rel::IndexFile::open(dir.path + "/a.x01", ctx)->record_numbers(), descending);
}

// A large relation is updated on two threads where the machine has two
// processors: the records, the check sum and the failing record reported are
// those of the pass on one.
TEST(ArithmeticUpdate, TwoThreadsGiveWhatOneGives) {
    constexpr std::uint32_t kMany = 300000;  // several blocks of the two-thread pass
    Dir dir;
    rel::RelationContext ctx;
    const std::string one = dir.path + "/one.rda", two = dir.path + "/two.rda";
    make(one, ctx, kMany);
    fs::copy_file(one, two);
    const char* block = "N = N * 3 - 7; T = T[1:1] + \"y\"";
    std::uint32_t updated_on_one = 0;
    ASSERT_TRUE(test_support::on_one_processor([&] { updated_on_one = update_every_record(one, block, ctx); }));
    EXPECT_EQ(update_every_record(two, block, ctx), updated_on_one);
    EXPECT_EQ(updated_on_one, kMany - 3);
    auto a = rel::RelationFile::open(one, ctx), b = rel::RelationFile::open(two, ctx);
    EXPECT_EQ(a->header().check_sum, b->header().check_sum);
    std::vector<std::uint8_t> ra(a->record_length()), rb(b->record_length());
    for (std::uint32_t n = 1; n <= kMany; ++n) {
        ASSERT_EQ(a->read(n, ra.data()), b->read(n, rb.data())) << n;
        ASSERT_EQ(rel::get_number(a->structure().fields[0], ra.data()), rel::get_number(b->structure().fields[0], rb.data())) << n;
        ASSERT_EQ(rel::get_text(a->structure().fields[1], ra.data()), rel::get_text(b->structure().fields[1], rb.data())) << n;
    }
    ASSERT_EQ(rel::get_number(b->structure().fields[0], (b->read(5, rb.data()), rb.data())), 8);
    a->close();
    b->close();

    // One value that no longer fits when doubled, at places that fall in
    // either half of a block: the same record is named, nothing is changed.
    const std::string updated = dir.path + "/updated.rda";
    fs::copy_file(two, updated);
    for (std::uint32_t bad : {1u, 50001u, 150001u, 299999u}) {
        fs::copy_file(updated, one, fs::copy_options::overwrite_existing);
        {
            auto f = rel::RelationFile::open(one, ctx);
            std::vector<std::uint8_t> rec(f->record_length());
            f->read(bad, rec.data());
            rel::set_number(f->structure().fields[0], rec.data(), 999999999999);
            f->rewrite(bad, rec.data());
            f->close();
        }
        fs::copy_file(one, two, fs::copy_options::overwrite_existing);
        std::string said_on_one, said_on_two;
        test_support::on_one_processor([&] {
            try {
                update_every_record(one, "N = N * 2", ctx);
            } catch (const TarvoError& e) {
                said_on_one = to_utf8(e.detail());
            }
        });
        try {
            update_every_record(two, "N = N * 2", ctx);
        } catch (const TarvoError& e) {
            said_on_two = to_utf8(e.detail());
        }
        EXPECT_NE(said_on_two.find("(poslední zpracovaná věta " + std::to_string(bad - 1) + ")"), std::string::npos)
            << said_on_two;
        EXPECT_EQ(said_on_one, said_on_two);
        std::ifstream x(one, std::ios::binary), y(two, std::ios::binary);
        EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {}))
            << "a failed pass changes nothing: " << bad;
    }
}

}  // namespace
}  // namespace tarvo::ops
