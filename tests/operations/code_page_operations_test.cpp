// Operations over a relation kept in another code page than the run's (its
// header names Windows 1250; the program runs in its own page): each text is
// converted exactly once, on reading and on writing, so selections, sort
// keys, join and group keys, exports and the records written all see and keep
// the right letters. Run by the real program, as text and compiled procedures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

using Rows = std::vector<ProgramDir::Row>;

// A relation written by a run whose page is 1250: NAZEV(re:10), N(dd:6).
void relation_in_1250(const ProgramDir& dir, const std::string& name, const Rows& rows,
                      const char* definition = "NAZEV(re:10), N(dd:6))") {
    rel::DefinitionOptions options;
    options.code_page = kPageWin1250;
    rel::RelationStructure s = rel::parse_inline_definition(definition, options);
    rel::RelationContext writer;
    writer.definitions.code_page = kPageWin1250;
    auto f = rel::RelationFile::create(dir.file(name), s, writer);
    std::vector<std::uint8_t> rec(s.record_bytes);
    for (const auto& [text, n] : rows) {
        std::fill(rec.begin(), rec.end(), 0);
        rel::set_text(s.fields[0], rec.data(), from_utf8(text, kPageWin1250));
        rel::set_number(s.fields[1], rec.data(), n);
        f->append(rec.data());
    }
    f->close();
}

// The page a relation's header names and its first field's stored bytes,
// read without any conversion, as UTF-8 through that page.
struct Stored {
    int page = -1;
    std::vector<std::string> texts;
};
Stored stored(const ProgramDir& dir, const std::string& name) {
    Stored out;
    rel::RelationContext probe;
    out.page = rel::RelationFile::open(dir.file(name), probe)->header().code_page();
    rel::RelationContext raw;
    raw.definitions.code_page = out.page;  // the file's own page: no conversion
    auto f = rel::RelationFile::open(dir.file(name), raw);
    std::vector<std::uint8_t> rec(f->record_length());
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        f->read(n, rec.data());
        if ((rec[0] | (rec[1] << 8)) & rel::kDeletedBit) continue;
        std::string t = to_utf8(rel::get_text(f->structure().fields[0], rec.data()), out.page);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
        out.texts.push_back(t);
    }
    return out;
}

const Rows kHerbs = {{"Řeřicha", 1}, {"Žába", 2}, {"Čáp", 3}, {"Adam", 4}, {"Šťovík", 5}};

TEST(CodePageOperations, RestrictionSortJoinAndGroupsSeeEachTextOnce) {
    struct Case {
        const char* what;
        const char* procedure;
        const char* result;  // the relation the operation wrote
        Rows rows;
    };
    const Case cases[] = {
        {"restriction ignoring diacritics", "%zuz\ncizi.rda\nvyb.rda\nNAZEV~~\"RERICHA\"\n\n%\n", "vyb.rda",
         {{"Řeřicha", 1}}},
        {"restriction on exact letters", "%zuz\ncizi.rda\nvyb.rda\nNAZEV==\"Žába\",\"Čáp\"\nN = N * 10\n%\n", "vyb.rda",
         {{"Žába", 20}, {"Čáp", 30}}},
        {"sort", "%tri\ncizi.rda\nNAZEV\n%\n", "cizi.rda",
         {{"Adam", 4}, {"Čáp", 3}, {"Řeřicha", 1}, {"Šťovík", 5}, {"Žába", 2}}},
        {"join on a text key",
         "%tri\ncizi.rda\nNAZEV\n%\n"
         "%spo\ncizi.rda\n(NAZEV(re:10), CENA(dd:6)) ceny.rda\n(NAZEV(re:10), N(dd:6), CENA(dd:6)) spoj.rda\nNAZEV\n\n\n\n\nN = CENA\n%\n",
         "spoj.rda", {{"Čáp", 30}, {"Šťovík", 50}}},
        {"group keys",
         "%tri\nskupiny.rda\nNAZEV\n%\n"
         "%sum\nskupiny.rda\n(NAZEV(re:10), N(dd:8)) soucty.rda\nNAZEV\nN\n!\n!\n\n\n\n\n%\n",
         "soucty.rda", {{"Čáp", 7}, {"Řeřicha", 3}}},
    };
    for (bool compiled : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (compiled ? " .cmp" : " .cmd"));
            ProgramDir dir;
            relation_in_1250(dir, "cizi.rda", kHerbs);
            relation_in_1250(dir, "skupiny.rda", {{"Řeřicha", 1}, {"Čáp", 3}, {"Řeřicha", 2}, {"Čáp", 4}});
            // Prices kept in the run's own page: the keys meet across pages.
            dir.relation("ceny.rda", {{"Čáp", 30}, {"Šťovík", 50}, {"Úhoř", 70}}, "NAZEV(re:10), CENA(dd:6))");
            auto run = dir.run(std::string(c.procedure) + "bye\n", compiled);
            EXPECT_EQ(run.exit_code, 0) << run.screen;
            EXPECT_EQ(run.screen.find("Chyba"), std::string::npos) << run.screen;
            EXPECT_EQ(dir.rows(c.result), c.rows) << run.screen;
        }
    }
}

// Records an operation writes into a relation kept in 1250 are stored in
// that page (header and bytes), whether it rewrites them in place, sorts them
// into a new file or appends to them.
TEST(CodePageOperations, RecordsWrittenBackKeepTheRelationsOwnPage) {
    struct Case {
        const char* what;
        const char* procedure;
        const char* written;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"arithmetic update", "%ari\ncizi.rda\nNAZEV = up(NAZEV)\n%\n", "cizi.rda",
         {"ŘEŘICHA", "ŽÁBA", "ČÁP", "ADAM", "ŠŤOVÍK"}},
        {"sort", "%tri\ncizi.rda\nNAZEV-\n%\n", "cizi.rda", {"Žába", "Šťovík", "Řeřicha", "Čáp", "Adam"}},
        {"restriction appended to", "%zuz\ncizi.rda\ncil.rda+\nNAZEV~~\"C\",\"S\"\n\n%\n", "cil.rda",
         {"Úhoř", "Čáp", "Šťovík"}},
        {"union", "%sje\n(NAZEV(re:10), N(dd:6))\ncil.rda\ncizi.rda\ndomaci.rda\n\n%\n", "cil.rda",
         {"Úhoř", "Řeřicha", "Žába", "Čáp", "Adam", "Šťovík", "Ďábel"}},
    };
    for (bool compiled : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (compiled ? " .cmp" : " .cmd"));
            ProgramDir dir;
            relation_in_1250(dir, "cizi.rda", kHerbs);
            relation_in_1250(dir, "cil.rda", {{"Úhoř", 9}});
            dir.relation("domaci.rda", {{"Ďábel", 6}}, "NAZEV(re:10), N(dd:6))");  // the run's own page
            auto run = dir.run(std::string(c.procedure) + "bye\n", compiled);
            EXPECT_EQ(run.exit_code, 0) << run.screen;
            EXPECT_EQ(run.screen.find("Chyba"), std::string::npos) << run.screen;
            Stored got = stored(dir, c.written);
            EXPECT_EQ(got.page, kPageWin1250);
            EXPECT_EQ(got.texts, c.texts);
            // And the run reads them back as written, check words included.
            EXPECT_EQ(dir.rows(c.written).size(), c.texts.size());
        }
    }
}

// Displays, tables and exports of a relation kept in 1250 show and write
// exactly what the same relation kept in the run's own page gives.
TEST(CodePageOperations, DisplaysAndExportsMatchARelationInTheRunsPage) {
    struct Case {
        const char* what;
        const char* procedure;
        const char* output;  // a file the operation writes, or the screen
        const char* expected;  // a line it holds
    };
    const Case cases[] = {
        {"data display", "%inf\ncizi.rda\nNAZEV~~\"RERICHA\",\"ZABA\":\n%\n", "", "Žába 2"},
        {"export", "%kon\nv+\nNAZEV~=\"čáp\"\nout.txt\n%\n", "out.txt", "Čáp"},
        {"fixed output", "%zmt\nout.txt\n20\ncizi.rda\nv\nN>4\n\n%\n", "out.txt", "Šťovík"},
        {"table", "%opt\n40\ncizi.rda\n\n\nNAZEV\nJméno\nen\nBylinky\nN<3\n%\n", "", "Řeřicha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string results[2];
        for (int own = 0; own < 2; ++own) {
            ProgramDir dir;
            if (own) dir.relation("cizi.rda", kHerbs, "NAZEV(re:10), N(dd:6))");
            else relation_in_1250(dir, "cizi.rda", kHerbs);
            dir.write("v.rvs", "cizi.rda\nNAZEV N en\n");
            auto run = dir.run(std::string(c.procedure) + "bye\n");
            EXPECT_EQ(run.exit_code, 0) << run.screen;
            EXPECT_EQ(run.screen.find("Chyba"), std::string::npos) << run.screen;
            results[own] = *c.output ? to_utf8(dir.read(c.output)) : run.screen;
            EXPECT_NE(results[own].find(c.expected), std::string::npos) << results[own];
        }
        EXPECT_EQ(results[0], results[1]);
    }
}

}  // namespace
}  // namespace tarvo::ops_e2e
