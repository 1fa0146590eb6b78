// A relation whose texts are stored in another code page than the run's:
// records read in the run's page and are written back in the stored one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/le_bytes.h"
#include "tests/support/temp_dir.h"

namespace tarvo::rel {
namespace {

namespace fs = std::filesystem;

TEST(RecordPages, TextsConvertedBetweenTheStoredAndTheInternalPage) {
    test_support::TempDir scratch("relpages");
    std::string dir = scratch.path;
    const std::string path = dir + "/p.rda";
    auto s = parse_inline_definition("NAME(re:8),NOTE(rv:20),QTY(dd:5))", DefinitionOptions{});
    auto page = [](const char* utf8, int p) { return from_utf8(utf8, p); };

    RelationContext stored_ctx;  // a run whose page is Windows 1250 wrote the file
    stored_ctx.definitions.code_page = kPageWin1250;
    RelationContext run_ctx;     // this run: the internal page
    run_ctx.definitions.code_page = kPageKoi8Cs;
    {
        auto w = RelationFile::create(path, s, stored_ctx);
        std::vector<std::uint8_t> rec(w->record_length(), 0);
        set_text(*s.find("NAME"), rec.data(), page("Řeřicha", kPageWin1250));
        set_var_text(s, *s.find("NOTE"), rec.data(), page("čerstvá", kPageWin1250));
        set_number(*s.find("QTY"), rec.data(), 12);
        w->append(rec.data());
    }
    auto f = RelationFile::open(path, run_ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    ASSERT_EQ(f->read(1, rec.data()), 0);
    EXPECT_EQ(get_text(*s.find("NAME"), rec.data()), page("Řeřicha", kPageKoi8Cs));
    EXPECT_EQ(get_var_text(s, *s.find("NOTE"), rec.data()), page("čerstvá", kPageKoi8Cs));
    EXPECT_EQ(get_number(*s.find("QTY"), rec.data()), 12);
    std::vector<std::uint8_t> block(f->record_length());
    ASSERT_EQ(f->read_block(1, 1, block.data()), 1u);
    EXPECT_EQ(block, rec);

    // Written by this run: stored in 1250 with a check word over the stored bytes.
    set_text(*s.find("NAME"), rec.data(), page("Šťovík", kPageKoi8Cs));
    f->rewrite(1, rec.data());
    set_text(*s.find("NAME"), rec.data(), page("Žito", kPageKoi8Cs));
    f->append(rec.data());
    f.reset();
    auto raw = RelationFile::open(path, stored_ctx);  // same page as stored: bytes as they are
    std::uint16_t sum = 0;
    const char* names[] = {"Šťovík", "Žito"};
    for (std::uint32_t n = 1; n <= 2; ++n) {
        ASSERT_EQ(raw->read(n, rec.data()), 0);  // a wrong check word would be error 339
        EXPECT_EQ(get_text(*s.find("NAME"), rec.data()), page(names[n - 1], kPageWin1250));
        EXPECT_EQ(get_var_text(s, *s.find("NOTE"), rec.data()), page("čerstvá", kPageWin1250));
        sum = static_cast<std::uint16_t>(sum + get16(rec.data() + 2 * raw->header().check_word_index));
    }
    EXPECT_EQ(sum, raw->header().check_sum);
    raw.reset();
}

// The structure of such a file describes the records as it hands them over:
// in the run's page, field names included, so field access does not convert
// the texts again; records rewritten as a block go back in the stored page.
TEST(RecordPages, StructureAndBlockRewritesFollowTheRunsPage) {
    test_support::TempDir scratch("relpages");
    std::string dir = scratch.path;
    const std::string path = dir + "/p.rda";
    DefinitionOptions in_1250;
    in_1250.code_page = kPageWin1250;
    auto s = parse_inline_definition(from_utf8("JMÉNO(re:8),POČET(dd:5))", kPageWin1250), in_1250);
    RelationContext stored_ctx;
    stored_ctx.definitions.code_page = kPageWin1250;
    RelationContext run_ctx;
    run_ctx.definitions.code_page = kPageKoi8Cs;
    const char* before[] = {"Řeřicha", "Čáp", "Žába"};
    {
        auto w = RelationFile::create(path, s, stored_ctx);
        std::vector<std::uint8_t> rec(w->record_length(), 0);
        for (const char* name : before) {
            set_text(s.fields[0], rec.data(), from_utf8(name, kPageWin1250));
            w->append(rec.data());
        }
        w->set_deleted(2, true);
    }
    auto f = RelationFile::open(path, run_ctx);
    EXPECT_EQ(f->structure().code_page(), kPageKoi8Cs);
    const FieldDescriptor* name = f->structure().find(from_utf8("JMÉNO", kPageKoi8Cs));
    ASSERT_NE(name, nullptr);
    const std::size_t len = f->record_length();
    std::vector<std::uint8_t> recs(3 * len);
    ASSERT_EQ(f->read_block(1, 3, recs.data()), 3u);
    const char* after[] = {"Šťovík", "Úhoř", "Ďábel"};
    for (std::size_t i = 0; i < 3; ++i) set_text(*name, recs.data() + i * len, from_utf8(after[i], kPageKoi8Cs));
    ASSERT_EQ(f->rewrite_block(1, 3, recs.data()), 3u);
    // The deleted record is left as stored and handed back in the run's page.
    EXPECT_EQ(get_text(*name, recs.data() + len), from_utf8("Čáp", kPageKoi8Cs));
    f.reset();

    auto raw = RelationFile::open(path, stored_ctx);
    std::vector<std::uint8_t> rec(len);
    const char* stored[] = {"Šťovík", "Čáp", "Ďábel"};
    std::uint16_t sum = 0;
    for (std::uint32_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_NE(raw->read(n, rec.data()), kPastEnd);  // a wrong check word would be error 339
        EXPECT_EQ(get_text(raw->structure().fields[0], rec.data()), from_utf8(stored[n - 1], kPageWin1250));
        sum = static_cast<std::uint16_t>(sum + get16(rec.data() + 2 * raw->header().check_word_index));
    }
    EXPECT_EQ(sum, raw->header().check_sum);
    raw.reset();
}

}  // namespace
}  // namespace tarvo::rel
