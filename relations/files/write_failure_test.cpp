// A write whose index or journal step fails leaves the file as it was before
// the write: records, record count and file check sum agree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/le_bytes.h"
#include "tests/support/temp_dir.h"

namespace tarvo::rel {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

// Fails the index step for one record number (or the journal step), and
// records the index calls it saw.
struct FailingHooks : RelationHooks {
    std::uint32_t fail_index_at = 0;
    bool fail_journal = false;
    std::vector<std::string> index_calls;
    void index(RelationFile&, std::uint32_t n, const std::uint8_t* old_record, const std::uint8_t* new_record) override {
        index_calls.push_back(std::to_string(n) + ":" + std::string(old_record ? "old" : "-") + ">" +
                              std::string(new_record ? reinterpret_cast<const char*>(new_record) + 2 : "-", 4));
        if (n == fail_index_at) throw TarvoError(255, "index full");
    }
    void journal(RelationFile&, std::uint32_t, const std::uint8_t*, const std::uint8_t*) override {
        if (fail_journal) throw TarvoError(48, "journal cannot grow");
    }
};

struct Stored {
    std::uint32_t count = 0;
    bool sum_agrees = false;
    std::vector<std::string> texts;
};

// What a fresh open finds: the record texts, and whether the header's check
// sum is the sum of the records' check words.
Stored stored(const std::string& path) {
    RelationContext ctx;
    auto f = RelationFile::open(path, ctx);
    Stored out;
    out.count = f->record_count();
    std::vector<std::uint8_t> rec(f->record_length());
    std::uint16_t sum = 0;
    const int ci = f->header().check_word_index;
    for (std::uint32_t n = 1; n <= out.count; ++n) {
        f->read(n, rec.data());
        sum = static_cast<std::uint16_t>(sum + get16(rec.data() + 2 * ci));
        out.texts.push_back(get_text(f->structure().fields[0], rec.data()));
    }
    out.sum_agrees = sum == f->header().check_sum;
    return out;
}

void put_text(RelationFile& f, std::vector<std::uint8_t>& rec, const char* text) {
    std::fill(rec.begin(), rec.end(), 0);
    set_text(f.structure().fields[0], rec.data(), text);
}

TEST(WriteFailure, AppendKeepsOnlyTheRecordsWhoseIndexEntriesWereMade) {
    for (const char* options : {"", "/4 "}) {
        TempDir dir;
        FailingHooks hooks;
        RelationContext ctx;
        ctx.hooks = &hooks;
        auto s = parse_inline_definition(std::string(options) + "A(re:4),B(dd:5))", DefinitionOptions{});
        auto f = RelationFile::create(dir / "a.rda", s, ctx);
        const std::size_t len = f->record_length();
        std::vector<std::uint8_t> one(len);
        put_text(*f, one, "AAAA");
        f->append(one.data());
        std::vector<std::uint8_t> three(3 * len);
        const char* texts[] = {"BBBB", "CCCC", "DDDD"};
        for (int i = 0; i < 3; ++i) set_text(s.fields[0], three.data() + i * len, texts[i]);
        hooks.fail_index_at = 3;  // the second of the three
        EXPECT_THROW(f->append_many(three.data(), 3), TarvoError) << options;
        Stored st = stored(dir / "a.rda");
        EXPECT_EQ(st.texts, (std::vector<std::string>{"AAAA", "BBBB"})) << options;
        EXPECT_TRUE(st.sum_agrees) << options;
        if (!*options) {
            struct stat sb {};
            ::stat((dir / "a.rda").c_str(), &sb);
            EXPECT_EQ(static_cast<std::uint64_t>(sb.st_size), f->header().first_record + 2 * len);
        }
        // The next append goes on from the kept records.
        hooks.fail_index_at = 0;
        put_text(*f, one, "EEEE");
        EXPECT_EQ(f->append(one.data()), 3u);
        EXPECT_TRUE(stored(dir / "a.rda").sum_agrees) << options;
    }
}

TEST(WriteFailure, RewriteIsPutBackWhenItsIndexOrJournalStepFails) {
    struct Case {
        const char* options;
        bool journal;             // the journal step fails, else the index step
        const char* undo_call;    // the index call that turns the indexes back, if any
    } cases[] = {
        {"", false, nullptr},
        {"/4 ", false, nullptr},
        {"+ ", true, "1:old>AAAA"},
        {"+ /4 ", true, "1:old>AAAA"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        FailingHooks hooks;
        RelationContext ctx;
        ctx.hooks = &hooks;
        auto s = parse_inline_definition(std::string(c.options) + "A(re:4),B(dd:5))", DefinitionOptions{});
        auto f = RelationFile::create(dir / "r.rda", s, ctx);
        std::vector<std::uint8_t> rec(f->record_length());
        for (const char* t : {"AAAA", "BBBB"}) {
            put_text(*f, rec, t);
            f->append(rec.data());
        }
        hooks.index_calls.clear();
        f->read(1, rec.data());
        set_text(s.fields[0], rec.data(), "ZZZZ");
        if (c.journal) hooks.fail_journal = true;
        else hooks.fail_index_at = 1;
        EXPECT_THROW(f->rewrite(1, rec.data()), TarvoError) << c.options;
        Stored st = stored(dir / "r.rda");
        EXPECT_EQ(st.texts, (std::vector<std::string>{"AAAA", "BBBB"})) << c.options;
        EXPECT_TRUE(st.sum_agrees) << c.options;
        if (c.undo_call) {
            ASSERT_EQ(hooks.index_calls.size(), 2u) << c.options;
            EXPECT_EQ(hooks.index_calls[1], c.undo_call) << c.options;
        }
        // A later rewrite through the same handle succeeds and keeps the sum right.
        hooks.fail_journal = false;
        hooks.fail_index_at = 0;
        f->read(1, rec.data());
        set_text(s.fields[0], rec.data(), "YYYY");
        f->rewrite(1, rec.data());
        st = stored(dir / "r.rda");
        EXPECT_EQ(st.texts, (std::vector<std::string>{"YYYY", "BBBB"})) << c.options;
        EXPECT_TRUE(st.sum_agrees) << c.options;
    }
}

TEST(ReplacedFile, HandlesGoOverToTheFileRenamedOverTheirName) {
    TempDir dir;
    RelationContext ctx;
    auto s = parse_inline_definition("A(re:4))", DefinitionOptions{});
    auto writer = RelationFile::create(dir / "a.rda", s, ctx);
    auto reader = RelationFile::open(dir / "a.rda", ctx);
    std::vector<std::uint8_t> rec(writer->record_length());
    for (const char* t : {"BBBB", "AAAA"}) {
        put_text(*writer, rec, t);
        writer->append(rec.data());
    }
    ASSERT_EQ(reader->read(2, rec.data()), 0);
    {
        // A sorted copy written beside it and renamed over it.
        auto sorted = RelationFile::create(dir / "a.tmp", s, ctx);
        for (const char* t : {"AAAA", "BBBB", "CCCC"}) {
            put_text(*sorted, rec, t);
            sorted->append(rec.data());
        }
    }
    ASSERT_EQ(::rename((dir / "a.tmp").c_str(), (dir / "a.rda").c_str()), 0);

    // An append goes to the new file, not to the unlinked one.
    put_text(*writer, rec, "DDDD");
    EXPECT_EQ(writer->append(rec.data()), 4u);
    Stored st = stored(dir / "a.rda");
    EXPECT_EQ(st.texts, (std::vector<std::string>{"AAAA", "BBBB", "CCCC", "DDDD"}));
    EXPECT_TRUE(st.sum_agrees);
    // A reader looking past its end finds the new file's records.
    ASSERT_EQ(reader->read(3, rec.data()), 0);
    EXPECT_EQ(get_text(s.fields[0], rec.data()), "CCCC");
    EXPECT_EQ(reader->record_count(), 4u);

    // A pass from the first record reads the new file.
    auto scanner = RelationFile::open(dir / "a.rda", ctx);
    {
        auto again = RelationFile::create(dir / "c.tmp", s, ctx);
        put_text(*again, rec, "QQQQ");
        again->append(rec.data());
    }
    ASSERT_EQ(::rename((dir / "c.tmp").c_str(), (dir / "a.rda").c_str()), 0);
    std::vector<std::uint8_t> block(4 * rec.size());
    EXPECT_EQ(scanner->read_block(1, 4, block.data()), 1u);
    EXPECT_EQ(get_text(s.fields[0], block.data()), "QQQQ");
    ASSERT_EQ(reader->read(1, rec.data()), 0);
    EXPECT_EQ(get_text(s.fields[0], rec.data()), "QQQQ");

    // A record read before the replacement is not written over another one.
    auto holder = RelationFile::open(dir / "a.rda", ctx);
    ASSERT_EQ(holder->read(1, rec.data()), 0);
    {
        auto again = RelationFile::create(dir / "b.tmp", s, ctx);
        put_text(*again, rec, "XXXX");
        again->append(rec.data());
    }
    ASSERT_EQ(::rename((dir / "b.tmp").c_str(), (dir / "a.rda").c_str()), 0);
    put_text(*holder, rec, "ZZZZ");
    try {
        holder->rewrite(1, rec.data());
        ADD_FAILURE() << "rewrite after the replacement was accepted";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 58);
    }
    EXPECT_EQ(stored(dir / "a.rda").texts, (std::vector<std::string>{"XXXX"}));
    // Read again from the new file, the record can be rewritten.
    ASSERT_EQ(holder->read(1, rec.data()), 0);
    set_text(s.fields[0], rec.data(), "YYYY");
    holder->rewrite(1, rec.data());
    EXPECT_EQ(stored(dir / "a.rda").texts, (std::vector<std::string>{"YYYY"}));
}

}  // namespace
}  // namespace tarvo::rel
