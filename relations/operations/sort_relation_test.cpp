#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/operations/sort_relation.h"
#include "relations/structure/inline_definition.h"
#include "tests/support/temp_dir.h"

namespace tarvo::ops {
namespace {

namespace fs = std::filesystem;

using Row = std::pair<std::string, std::int64_t>;  // NAZEV, N

using Dir = test_support::TempDir;

void write_rows(const std::string& path, const std::vector<Row>& rows, const rel::RelationContext& ctx) {
    rel::RelationStructure s = rel::parse_inline_definition("NAZEV(re:24), N(dd:9))", rel::DefinitionOptions{});
    auto f = rel::RelationFile::create(path, s, ctx);
    std::vector<std::uint8_t> rec(s.record_bytes);
    for (const Row& r : rows) {
        std::fill(rec.begin(), rec.end(), 0);
        rel::set_text(s.fields[0], rec.data(), from_utf8(r.first));
        rel::set_number(s.fields[1], rec.data(), r.second);
        f->append(rec.data());
    }
    f->close();
}

std::vector<Row> read_rows(const std::string& path, const rel::RelationContext& ctx) {
    auto f = rel::RelationFile::open(path, ctx);
    std::vector<Row> out;
    std::vector<std::uint8_t> rec(f->record_length());
    const rel::FieldDescriptor& t = *f->structure().find("NAZEV");
    const rel::FieldDescriptor& n = *f->structure().find("N");
    for (std::uint32_t i = 1; i <= f->record_count(); ++i) {
        f->read(i, rec.data());
        std::string text = to_utf8(rel::get_text(t, rec.data()));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out.push_back({text, rel::get_number(n, rec.data()).value_or(-1)});
    }
    return out;
}

// Keys that agree on their first bytes (longer than the part the in-memory
// sort compares directly) and repeat, so the order rests on the rest of the
// key and on the record number; in one run and in many.
TEST(SortEntries, LongCommonPrefixesAndRepeatsKeepOrderInOneRunAndManyRuns) {
    std::mt19937 rng(11);
    std::vector<Row> rows;
    const std::string stem = "ABABABABABABABAB";  // 16 letters, no letter pairs the collation joins
    for (int i = 0; i < 6000; ++i) {
        std::string tail(1 + rng() % 3, 'A');
        for (char& c : tail) c = static_cast<char>('A' + rng() % 3);
        rows.push_back({stem + tail, static_cast<std::int64_t>(rng() % 50) - 25});
    }
    struct Case {
        const char* keys;
        std::size_t work;
        bool many_runs;
    };
    const Case cases[] = {
        {"NAZEV", std::size_t{64} << 20, false},
        {"NAZEV", 32 * 1024, true},
        {"N", std::size_t{64} << 20, false},
        {"N-", 32 * 1024, true},
        {"N,NAZEV-", std::size_t{64} << 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + (c.many_runs ? " many runs" : " one run"));
        Dir dir;
        rel::RelationContext ctx;
        const std::string path = dir.path + "/t.rda";
        write_rows(path, rows, ctx);
        SortResult r = sort_relation(path, c.keys, ctx, c.work);
        EXPECT_EQ(r.records, rows.size());
        EXPECT_EQ(r.runs > 1, c.many_runs);
        std::vector<Row> expect = rows;
        const std::string k = c.keys;
        std::stable_sort(expect.begin(), expect.end(), [&k](const Row& a, const Row& b) {
            if (k == "NAZEV") return a.first < b.first;
            if (k == "N") return a.second < b.second;
            if (k == "N-") return a.second > b.second;
            return a.second != b.second ? a.second < b.second : a.first > b.first;
        });
        EXPECT_EQ(read_rows(path, ctx), expect);
        EXPECT_EQ(dir.names().size(), 1u);  // no run or output file left beside it
    }
}

// Two text keys with long common prefixes in runs large enough to be keyed
// and sorted on two threads (halves merged): the same order as a stable
// sort, in one run and in three, collated and as bytes.
TEST(SortEntries, TwoTextKeysWithLongCommonPrefixesInLargeRuns) {
    rel::RelationStructure s = rel::parse_inline_definition("K1(re:20), K2(re:20), N(dd:9))", rel::DefinitionOptions{});
    struct Rec {
        std::string k1, k2;
        std::int64_t n;
    };
    std::mt19937 rng(5);
    std::vector<Rec> rows;
    const std::string stem = "BABABABABABABABABA";  // 18 letters in common
    for (int i = 0; i < 150000; ++i) {
        std::string a = stem + static_cast<char>('A' + rng() % 3);
        std::string b = stem + static_cast<char>('A' + rng() % 3) + static_cast<char>('A' + rng() % 2);
        rows.push_back({a, b, i});
    }
    struct Case {
        const char* keys;
        std::size_t work;
        bool many_runs;
    };
    const Case cases[] = {
        {"K1,K2", std::size_t{256} << 20, false},
        {"K1,K2-", std::size_t{16} << 20, true},
        {"K1#,K2#", std::size_t{12} << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + (c.many_runs ? " many runs" : " one run"));
        Dir dir;
        rel::RelationContext ctx;
        const std::string path = dir.path + "/t.rda";
        {
            auto f = rel::RelationFile::create(path, s, ctx);
            std::vector<std::uint8_t> rec(s.record_bytes);
            for (const Rec& r : rows) {
                std::fill(rec.begin(), rec.end(), 0);
                rel::set_text(s.fields[0], rec.data(), r.k1);
                rel::set_text(s.fields[1], rec.data(), r.k2);
                rel::set_number(s.fields[2], rec.data(), r.n);
                f->append(rec.data());
            }
            f->close();
        }
        SortResult r = sort_relation(path, c.keys, ctx, c.work);
        EXPECT_EQ(r.records, rows.size());
        EXPECT_EQ(r.runs > 1, c.many_runs);
        const bool down = std::string(c.keys) == "K1,K2-";
        std::vector<std::int64_t> expect;
        {
            std::vector<Rec> sorted = rows;
            std::stable_sort(sorted.begin(), sorted.end(), [down](const Rec& a, const Rec& b) {
                if (a.k1 != b.k1) return a.k1 < b.k1;
                return down ? a.k2 > b.k2 : a.k2 < b.k2;
            });
            for (const Rec& x : sorted) expect.push_back(x.n);
        }
        auto f = rel::RelationFile::open(path, ctx);
        ASSERT_EQ(f->record_count(), rows.size());
        std::vector<std::uint8_t> rec(f->record_length());
        std::size_t wrong = 0;
        for (std::uint32_t i = 1; i <= f->record_count(); ++i) {
            f->read(i, rec.data());
            const std::int64_t n = rel::get_number(s.fields[2], rec.data()).value_or(-1);
            const Rec& orig = rows[static_cast<std::size_t>(n)];
            if (n != expect[i - 1] || rel::get_text(s.fields[0], rec.data()) != orig.k1 ||
                rel::get_text(s.fields[1], rec.data()) != orig.k2)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(dir.names().size(), 1u);
    }
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sort on two threads (keys made by both, runs written and merged in
// two parts at a key found over the run files) writes the same bytes as on
// one: many equal keys, so the order of equals rests on the record number;
// many short runs, runs of unequal length, and one run in memory.
TEST(SortEntries, TwoThreadsWriteTheSameBytesAsOne) {
    std::mt19937 rng(23);
    std::vector<Row> rows;
    for (int i = 0; i < 150000; ++i) {
        std::string name = std::string("NAME") + static_cast<char>('A' + rng() % 4) + static_cast<char>('A' + rng() % 3);
        rows.push_back({name, static_cast<std::int64_t>(rng() % 7)});
    }
    struct Case {
        const char* keys;
        std::size_t work;
        std::uint32_t runs;  // 0: more than one
    };
    const Case cases[] = {
        {"NAZEV,N", std::size_t{1} << 20, 0},    // runs of about 8,000 records and a short last one
        {"N-,NAZEV", std::size_t{12} << 20, 0},  // two runs on two threads each, the second shorter
        {"NAZEV#", std::size_t{64} << 20, 1},    // one run in memory
        {"N", std::size_t{3} << 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Dir dir;
        rel::RelationContext ctx;
        const std::string one = dir.path + "/one.rda", two = dir.path + "/two.rda";
        write_rows(one, rows, ctx);
        fs::copy_file(one, two);
        SortResult r1 = sort_relation(one, c.keys, ctx, c.work, 1);
        SortResult r2 = sort_relation(two, c.keys, ctx, c.work, 2);
        EXPECT_EQ(r1.runs, r2.runs);
        if (c.runs == 0) EXPECT_GT(r2.runs, 1u);
        else EXPECT_EQ(r2.runs, c.runs);
        EXPECT_FALSE(r2.already_sorted);
        EXPECT_TRUE(file_bytes(one) == file_bytes(two));
        if (std::string(c.keys) == "N") {
            std::vector<Row> expect = rows;
            std::stable_sort(expect.begin(), expect.end(), [](const Row& a, const Row& b) { return a.second < b.second; });
            EXPECT_EQ(read_rows(two, ctx), expect);
        }
        EXPECT_EQ(dir.names().size(), 2u);  // no run or output file left beside them
    }
}

// A write that fails on either thread (file size limit: a run file, or the
// sorted file in the merge's second part) ends the sort with error 47; the
// relation keeps its bytes, no temporary file is left, and the relation can
// be sorted afterwards.
TEST(SortEntries, AFailedWriteOnEitherThreadLeavesTheRelationAsItWas) {
    std::mt19937 rng(31);
    std::vector<Row> rows;
    for (int i = 0; i < 150000; ++i) rows.push_back({std::string("N") + std::to_string(rng() % 1000), static_cast<std::int64_t>(rng() % 100)});
    struct Case {
        const char* what;
        std::size_t work;
        bool half_of_the_relation;  // else a few kilobytes: the first run file fails
    };
    const Case cases[] = {{"run file", std::size_t{2} << 20, false}, {"merge", std::size_t{1} << 20, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dir dir;
        rel::RelationContext ctx;
        const std::string path = dir.path + "/t.rda";
        write_rows(path, rows, ctx);
        const std::string before = file_bytes(path);
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        small.rlim_cur = c.half_of_the_relation ? before.size() / 2 : 64 * 1024;
        auto* previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        int error = 0;
        try {
            sort_relation(path, "NAZEV,N", ctx, c.work, 2);
        } catch (const TarvoError& e) {
            error = e.number();
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(error, 47);
        EXPECT_TRUE(file_bytes(path) == before);
        EXPECT_EQ(dir.names().size(), 1u);
        SortResult r = sort_relation(path, "N", ctx, c.work, 2);
        EXPECT_GT(r.runs, 1u);
        std::vector<Row> expect = rows;
        std::stable_sort(expect.begin(), expect.end(), [](const Row& a, const Row& b) { return a.second < b.second; });
        EXPECT_EQ(read_rows(path, ctx), expect);
    }
}

}  // namespace
}  // namespace tarvo::ops
