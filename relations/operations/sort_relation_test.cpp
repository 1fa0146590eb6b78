#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace tarvo::ops
