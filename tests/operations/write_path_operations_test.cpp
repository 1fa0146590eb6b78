// Every operation that appends or rewrites records writes them through the
// one record writer: a relation with an index in its container, a journal and
// system fields keeps all of them in step whichever operation writes. Run by
// the real program; afterwards every record is found by key through the
// index, the journal holds the previous versions of the rewritten records,
// the system fields are stamped and every check word holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "relations/indexes/index_file.h"
#include "relations/sharing/journal.h"
#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

using Rows = std::vector<ProgramDir::Row>;

// The relation written: journaled, so with system fields.
constexpr const char* kJournaled = "+ NAZEV(re:8), N(dd:6))";
constexpr const char* kPlain = "NAZEV(re:8), N(dd:6))";
constexpr const char* kAuthor = "PETR";

// Creates `name` with the rows, stamped as written by kAuthor.
void relation(const ProgramDir& dir, const std::string& name, const Rows& rows, const char* definition) {
    rel::RelationStructure s = rel::parse_inline_definition(definition, rel::DefinitionOptions{});
    rel::RelationContext ctx;
    ctx.author = kAuthor;
    auto f = rel::RelationFile::create(dir.file(name), s, ctx);
    std::vector<std::uint8_t> rec(s.record_bytes);
    for (const auto& r : rows) {
        std::fill(rec.begin(), rec.end(), 0);
        rel::set_text(s.fields[0], rec.data(), r.first);
        rel::set_number(s.fields[1], rec.data(), r.second);
        f->append(rec.data());
    }
    f->close();
}

std::string trimmed(std::string t) {
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
}

struct Case {
    const char* operation;
    const char* procedure;
    Rows rows;             // t.rda afterwards, in file order
    Rows journal;          // t.zur afterwards: the previous versions
    bool author_kept;      // the records of the fixture keep #au (ari), else a rewrite clears it
    std::size_t kept = 3;  // leading records that are those of the fixture
    bool moved_only = false;  // records moved as they are (tri): nothing stamped
};

TEST(WritePathOperations, EveryOperationKeepsIndexJournalAndSystemFieldsInStep) {
    const Rows before = {{"IVAN", 1}, {"CHATA", 20}, {"HORA", 3}};
    const Rows added = {{"IVAN", 1}, {"CHATA", 20}, {"HORA", 3}, {"DUB", 7}, {"LES", 9}};
    const Case cases[] = {
        {"zuz +", "%zuz\nsrc.rda\nt.rda+\n\n\n%\n", added, {}, false},
        {"zuz into the index", "%zuz\nsrc.rda\nt.x01\n\n\n%\n", added, {}, false},
        {"zuz into the index +", "%zuz\nsrc.rda\nt.x01+\n\n\n%\n", added, {}, false},
        {"roz +", "%roz\nsrc.rda\n\n\nt.rda+\n\n%\n", added, {}, false},
        {"roz into the index", "%roz\nsrc.rda\n\n\nt.x01\n\n%\n", added, {}, false},
        {"sje", "%sje\nt.rda\nt.rda\nu.rda\n\n%\n", added, {}, false},
        {"sje into the index", "%sje\nt.rda\nt.x01\nu.rda\n\n%\n", added, {}, false},
        {"sum +", "%sum\nsrc.rda\nt.rda+\nNAZEV\nN\n!\n!\n\n\n\n\n%\n", added, {}, false},
        {"spo +", "%spo\nsrc.rda\nceny.rda\nt.rda+\nNAZEV\n\n\n\n\n\n\n%\n", added, {}, false},
        {"ari", "%ari\nt.rda\nN = N + 100\n%\n", {{"IVAN", 101}, {"CHATA", 120}, {"HORA", 103}}, before, true},
        {"ari through the index", "%ari\nt.x01\nN = N + 100\n%\n", {{"IVAN", 101}, {"CHATA", 120}, {"HORA", 103}},
         {{"HORA", 3}, {"CHATA", 20}, {"IVAN", 1}}, true},  // in key order: "ch" follows "h"
        {"akk", "%akk\nd\nNAZEV\n\n\na\n%\n", {{"IVAN", 1}, {"CHATA", 25}, {"HORA", 3}, {"DUB", 7}}, {{"CHATA", 20}},
         false},
        // Replaced whole: the container's indexes take the new records only.
        {"zuz replacing", "%zuz\nsrc.rda\nt.rda\n\n\n%\n", {{"DUB", 7}, {"LES", 9}}, {}, false, 0},
        // Sorted: the records get new numbers, the container's indexes follow them.
        {"tri", "%tri\nt.rda\nN\n%\n", {{"IVAN", 1}, {"HORA", 3}, {"CHATA", 20}}, {}, true, 3, true},
    };
    for (bool compiled : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.operation) + (compiled ? " .cmp" : " .cmd"));
            ProgramDir dir;
            relation(dir, "t.rda", before, kJournaled);
            relation(dir, "src.rda", {{"DUB", 7}, {"LES", 9}}, kPlain);
            relation(dir, "u.rda", {{"DUB", 7}, {"LES", 9}}, kJournaled);
            relation(dir, "ceny.rda", {{"DUB", 5}, {"LES", 6}}, "NAZEV(re:8), CENA(dd:6))");
            dir.write("v.rvs", "t.rda\nNAZEV N en\n");
            dir.write("d.rdv", "v*\nt.rda\nIVAN          1\nCHATA        25\nHORA          3\nDUB           7\n");
            // Every record of the result looked up by key through the container index.
            std::string searches = ".es\n_openr v t.x01\n";
            for (const auto& r : c.rows)
                searches += "_search v \"" + r.first + "\"\n\"k " + r.first + " '$eof' '$strlen'\"\n";
            auto run = dir.run("%ind\nt.rda\nt.x01\nNAZEV\n%\n" + std::string(c.procedure) + searches + "_close v\nbye\n",
                               compiled);
            EXPECT_EQ(run.exit_code, 0) << run.screen;
            EXPECT_EQ(run.screen.find("Chyba"), std::string::npos) << run.screen;
            EXPECT_EQ(dir.rows("t.rda"), c.rows) << run.screen;
            EXPECT_FALSE(dir.exists("t.x01")) << "no data file of the index's name";
            for (std::size_t i = 0; i < c.rows.size(); ++i) {
                const std::string line = "k " + c.rows[i].first + " n " + std::to_string(i + 1);
                EXPECT_NE(run.screen.find(line), std::string::npos) << line << "\n" << run.screen;
            }

            // The index lists every record once; the journal the previous versions.
            rel::RelationContext ctx;
            auto index = rel::IndexFile::open(dir.file("t.x01"), ctx);
            std::vector<std::uint32_t> numbers = index->record_numbers();
            std::sort(numbers.begin(), numbers.end());
            std::vector<std::uint32_t> all(c.rows.size());
            for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint32_t>(i + 1);
            EXPECT_EQ(numbers, all);
            EXPECT_EQ(dir.rows("t.zur"), c.journal);

            // System fields and check words (a failing check word reads as error 339).
            auto f = rel::RelationFile::open(dir.file("t.rda"), ctx);
            const rel::RelationStructure& s = f->structure();
            ASSERT_TRUE(s.has_system_fields());
            const rel::FieldDescriptor* sys = &s.fields[static_cast<std::size_t>(s.user_fields)];
            std::vector<std::uint8_t> rec(f->record_length());
            std::set<std::int64_t> counters;
            for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
                SCOPED_TRACE("record " + std::to_string(n));
                ASSERT_NO_THROW(f->read(n, rec.data()));
                counters.insert(rel::get_number(sys[0], rec.data()).value_or(0));
                EXPECT_TRUE(rel::get_datetime(sys[1], rec.data()).has_value());
                const bool rewritten = !c.moved_only && n <= c.kept && c.rows[n - 1] != before[n - 1];
                EXPECT_EQ(rel::get_datetime(sys[2], rec.data()).has_value(), rewritten);
                const bool original = n <= c.kept && (!rewritten || c.author_kept);
                EXPECT_EQ(trimmed(rel::get_text(sys[3], rec.data())), original ? kAuthor : "");
            }
            EXPECT_EQ(counters.size(), f->record_count()) << "every append gets its own #cv";
            EXPECT_EQ(*counters.begin(), 1);
        }
    }
}

}  // namespace
}  // namespace tarvo::ops_e2e
