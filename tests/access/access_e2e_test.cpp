// The relation access statements end to end: procedures run headless by the
// real program, as text (.cmd) and compiled (.cmp), over a small relation
// of five records; a second process changes a record under a held read.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_build.h"
#include "relations/indexes/index_file.h"
#include "relations/structure/text_definition.h"
#include "tests/access/item_fixture.h"
#include "tests/support/compile_text.h"
#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::access_e2e {
namespace {

namespace fs = std::filesystem;
using access_fixture::item_names;
using access_fixture::item_structure;
using access_fixture::slurp;
using access_fixture::write_items;

using test_support::has_row;
using test_support::has_row_starting;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

ProgramRun run_program(const Workspace& dir, const std::vector<std::string>& arguments) {
    return test_support::run_headless(dir, "\"bye\" CR", arguments);
}

// The program this tree builds runs the statements itself: nothing stands in
// for it, so a program that does not know them fails here and in every test.
TEST(AccessStatements, TheProgramRunsThem) {
    Workspace dir;
    dir.write_bytes("p.cmd", from_utf8(".es\n_random\n\"nahoda '$strlen'\"\nbye\n"));
    ProgramRun run = run_program(dir, {"p"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_row_starting(run.rows, "nahoda ")) << joined(run.rows);
    EXPECT_FALSE(has_row_starting(run.rows, "Chyba")) << joined(run.rows);
}

using test_support::compile;

// Runs procedure `t` over a fresh item relation, as text and compiled; the
// two screens must agree. Returns the text run's screen and, through
// `names`, the relation's records after the text run.
std::vector<std::string> run_both(const std::string& source, std::vector<std::string>* names = nullptr) {
    access_fixture::ItemRun r = access_fixture::run_over_items(source);
    if (names) *names = r.names;
    return r.run.rows;
}

using access_fixture::expect_rows;

TEST(AccessStatements, EveryFormOfRead) {
    auto rows = run_both(
        "_openr v item\n"
        "_read v 0\n\"nula '$eof' '$strlen'\"\n"
        "_read v 0\n\"dalsi '$eof' '$strlen'\"\n"
        "_read v 4\n\"ctvrty '$eof' '$strlen'\"\n"
        "_read -v\n\"predchozi '$eof' '$strlen'\"\n"
        "_read +v\n\"nasledujici '$eof' '$strlen'\"\n"
        "_read ++v\n\"prvni '$eof' '$strlen'\"\n"
        "_read --v\n\"posledni '$eof' '$strlen'\"\n"
        "_read v 0\n\"za koncem '$eof' '$strlen' '$filerr'\"\n"
        "_read v 9\n\"neni '$eof' '$strlen'\"\n"
        "_rewind v\n_read v 0\n\"po rewind '$eof' '$strlen'\"\n"
        "_rewind -v\n_read -v\n\"od konce '$eof' '$strlen'\"\n"
        "_close v\n"
        "bye\n");
    expect_rows(rows, {"nula n 1", "dalsi n 2", "ctvrty n 4", "predchozi n 3", "nasledujici n 4", "prvni n 1",
                       "posledni n 5", "za koncem y 0 0", "neni y 0", "po rewind n 1", "od konce n 5"});
}

// Errors of the statements: a table of procedures and the number each must report.
TEST(AccessStatements, NumberedErrors) {
    struct Case {
        const char* procedure;
        const char* error;
    };
    const Case cases[] = {
        {"_openr v item\n_openr v item\n", "154"},
        {"_openr v it\n", "075"},
        {"_openw v item\n_read v 1\n", "206"},
        {"_openr v item\n_write v 1\n", "050"},
        {"_openrw v item\n_read v 0\n", "269"},
        {"_openr v item\n_read v 1.5\n", "050"},
        {"_read w 1\n", "100"},
        {"_openrw v item\n_read v 9\n_write v -1\n", "050"},
        {"_openr v item\n_read v 1\n_lock v\n_lock v\n", "306"},
        {"_sqlexec x\n", "356"},
        {"_openr v item\n_move v w\n", "100"},
        {"_openr v item\n_read v 1\n_savebig v.name kopie.txt\n", "184"},
        {"_openrw v item\n_loadbig v.code chybi.txt\n", "184"},
    };
    for (const Case& c : cases) {
        Workspace dir;
        write_items(dir);
        dir.write_bytes("t.cmd", from_utf8(std::string(c.procedure) + "\"konec\"\nbye\n"));
        ProgramRun run = run_program(dir, {"t"});
        EXPECT_TRUE(has_row_starting(run.rows, std::string("Chyba číslo ") + c.error)) << c.procedure << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "konec")) << c.procedure << joined(run.rows);
        // Nothing was written over a record.
        EXPECT_EQ(item_names(dir), (std::vector<std::string>{"A", "B", "C", "D", "E"})) << c.procedure;
    }
}

TEST(AccessStatements, AppendRewriteAndInsert) {
    std::vector<std::string> names;
    auto rows = run_both(
        "_openrw v item\n"
        "_read v 1\n_write v 0\n\"pripojen '$eof' '$strlen'\"\n"
        "_read v 5\n_write v 2\n\"prepsan '$eof' '$strlen'\"\n"
        "_read v 4\n_insert v 2\n\"vlozen '$eof' '$strlen'\"\n"
        "_close v\n"
        "_openw w item\n_openr r item\n_read r 3\n_move r w\n_write w 0\n\"presun '$strlen'\"\n_close r\n_close w\n"
        "bye\n",
        &names);
    expect_rows(rows, {"pripojen n 6", "prepsan n 2", "vlozen n 2", "presun 8"});
    // A B C D E -> A B C D E A -> A E C D E A -> A D E C D E A
    EXPECT_EQ(names, (std::vector<std::string>{"A", "D", "E", "C", "D", "E", "A", "E"}));
}

// `[name.field]` in expressions reads the current record of relation variable
// `name`; it follows each read.
TEST(AccessStatements, FieldsOfRelationVariablesInExpressions) {
    auto rows = run_both(
        "_openr v item\n"
        "_read v 3\n.setn c = [v.code] * 2\n.sets n = [V.NAME]\n\"treti 'c' 'n'\"\n"
        "_read v 0\n.setn c = [v.code] + 1\n.sets n = [v.name]\n\"ctvrty 'c' 'n'\"\n"
        "_close v\n"
        "bye\n");
    expect_rows(rows, {"treti 60 C", "ctvrty 41 D"});
}

// sum() reads a relation by name, with no relation variable open: sum,
// count and average of a field.
TEST(AccessStatements, SumFunctionReadsTheRelation) {
    auto rows = run_both(
        ".setn s = sum(\"item\",\"CODE\",0)\n.setn n = sum(\"item\",\"CODE\",1)\n"
        ".setn a = sum(\"item\",\"CODE\",2)\n\"souhrn 's' 'n' 'a'\"\nbye\n");
    expect_rows(rows, {"souhrn 150 5 30"});
}

// A relation with computed fields: after every read the record holds their
// values (TWICE uses SUM, computed just before it).
TEST(AccessStatements, ComputedFieldsAreFilledAfterEachRead) {
    const std::string definition =
        "12 6\nX 4 2 0 2 32 6 0\nSUM 6 4 0 2 32 6 0\nTWICE 6 6 0 2 32 6 0\n$\nX*3+1\nSUM*2\n";
    const std::string source =
        ".es\n_openr v calc\n"
        "_read v 2\n.setn s = [v.sum]\n.setn t = [v.twice]\n\"druhy 's' 't'\"\n"
        "_read -v\n.setn s = [v.sum]\n.setn t = [v.twice]\n\"prvni 's' 't'\"\n"
        "_close v\nbye\n";
    for (const char* ext : {".cmd", ".cmp"}) {
        SCOPED_TRACE(ext);
        Workspace dir;
        dir.write_bytes("calc.rdf", definition);
        {
            rel::RelationStructure s = rel::parse_text_definition(definition, rel::DefinitionOptions{});
            rel::RelationContext plain;
            auto f = rel::RelationFile::create(dir.file("calc.rda"), s, plain);
            std::vector<std::uint8_t> rec(f->record_length());
            for (std::int64_t x : {5, -7}) {
                std::fill(rec.begin(), rec.end(), 0);
                rel::set_number(f->structure().fields[0], rec.data(), x);
                f->append(rec.data());
            }
            f->close();
        }
        if (std::string(ext) == ".cmd") dir.write_bytes("t.cmd", from_utf8(source));
        else dir.write_bytes("t.cmp", compile(source));
        ProgramRun run = run_program(dir, {"t"});
        EXPECT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
        expect_rows(run.rows, {"druhy -20 -40", "prvni 16 32"});
    }
}

TEST(AccessStatements, FindForwardBackwardTestAndCstat) {
    auto rows = run_both(
        "_openrw v item\n"
        "_find v NAME==\"C\"\n\"c '$eof' '$strlen'\"\n"
        "_find v CODE>=20\n\"dalsi '$eof' '$strlen'\"\n"
        "_find -v CODE<=20\n\"zpet '$eof' '$strlen'\"\n"
        "_find v NAME==\"Q\"\n\"nic '$eof' '$strlen'\"\n"
        "_read v 2\n_test v\n\"beze zmeny '$eof'\"\n"
        "_cstat v NAME==\"B\"\n\"plati '$eof'\"\n"
        "_cstat v NAME==\"C\"\n\"neplati '$eof'\"\n"
        "_null v\n_test v\n\"zmenen '$eof'\"\n"
        "_test +v\n_test v\n\"prevzat '$eof'\"\n"
        "bye\n");
    expect_rows(rows, {"c n 3", "dalsi n 4", "zpet n 2", "nic y 0", "beze zmeny n", "plati n", "neplati y",
                       "zmenen y", "prevzat n"});
}

// _insert on a relation with an index: every entry still points at a record
// with its key, and every record has one entry.
TEST(AccessStatements, InsertKeepsTheIndexConsistent) {
    Workspace dir;
    write_items(dir, {"K", "B", "X", "D", "M"});
    rel::RelationContext ctx;
    rel::IndexBuildResult built =
        rel::run_index_command({dir.file("item.x01"), dir.file("item.rda"), "NAME", nullptr, nullptr}, ctx);
    ASSERT_EQ(built.entries, 5u);
    dir.write_bytes("t.cmd", from_utf8(".es\n_openrw v item\n_read v 5\n_insert v 2\n\"vlozen '$strlen'\"\n"
                                       "_read v 3\n_insert v 1\n_close v\nbye\n"));
    ProgramRun run = run_program(dir, {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    expect_rows(run.rows, {"vlozen 2"});
    std::vector<std::string> names = item_names(dir);
    // K B X D M -> K M B X D M -> B K M B X D M
    EXPECT_EQ(names, (std::vector<std::string>{"B", "K", "M", "B", "X", "D", "M"}));
    auto index = rel::IndexFile::open(dir.file("item.x01"), ctx);
    std::vector<std::uint32_t> order = index->record_numbers();
    std::vector<std::uint32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
    std::vector<std::string> by_index;
    for (std::uint32_t n : order) by_index.push_back(n >= 1 && n <= names.size() ? names[n - 1] : "?");
    EXPECT_TRUE(std::is_sorted(by_index.begin(), by_index.end())) << joined(by_index);
}

// A damaged record read through a read-only variable: $filerr 339, and the
// reading goes on.
TEST(AccessStatements, DamagedRecordSetsFilerr) {
    Workspace dir;
    write_items(dir, {"AAAAAA", "QQQQQQ", "CCCCCC"});
    std::string bytes = slurp(dir.file("item.rda"));
    std::size_t at = bytes.find("QQQQQQ");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'R';  // the check word no longer fits
    dir.write_bytes("item.rda", bytes);
    dir.write_bytes("t.cmd", from_utf8(".es\n_openr v item\n_read v 1\n\"prvni '$filerr'\"\n_read v 0\n"
                                       "\"druha '$eof' '$filerr'\"\n_read v 0\n\"treti '$eof' '$strlen' '$filerr'\"\nbye\n"));
    ProgramRun run = run_program(dir, {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const char* want : {"prvni 0", "druha n 339", "treti n 3 0"})
        EXPECT_TRUE(has_row(run.rows, want)) << want << "\n" << joined(run.rows);
}

// A sign after the name: `v-` only compares (no lock held afterwards), `v+`
// only locks (a change made since the read is not looked at). Variable w
// stands for another writer of the same record.
TEST(AccessStatements, LockSignsAfterTheName) {
    auto rows = run_both(
        "_openrw v item\n_openrw w item\n_read v 2\n_read w 5\n_write w 2\n"
        "_lock v-\n\"porovnano '$eof' '$filerr' '$strlen'\"\n"
        "_lock v-\n\"znovu '$eof' '$filerr'\"\n"
        "_lock v\n\"zamceno '$eof' '$filerr'\"\n_unlock v\n"
        "_read w 1\n_write w 2\n"
        "_lock v+\n\"bez porovnani '$eof' '$filerr'\"\n"
        "_unlock v+\n_lock v\n\"zmena '$eof' '$filerr'\"\n"
        "_close w\n_close v\nbye\n");
    expect_rows(rows, {"porovnano y 1 0", "znovu n 0", "zamceno n 0", "bez porovnani n 0", "zmena y 1"});
}

// Two stations: this procedure reads record 2, another process rewrites it,
// and _lock sees the change.
TEST(AccessStatements, LockSeesAnotherStationsChange) {
    Workspace dir;
    write_items(dir);
    dir.write_bytes("b.cmd", from_utf8("end 30\n_openrw v item\n_read v 5\n_write v 2\n_close v\nbye\n"));
    dir.write_bytes("b.keys", "\"bye\" CR");
    std::string run_b = "run " + test_support::program_path() + " --headless --keys b.keys --screen-dump b.txt b\n";
    dir.write_bytes("t.cmd", from_utf8(".es\nend 50\n_openrw v item\n_read v 2\n" + run_b +
                                       "\"druha stanice '$exstat'\"\n"
                                       "_lock v\n\"zmena '$eof' '$filerr' '$strlen'\"\n"
                                       "_lock v\n\"zamceno '$eof' '$filerr' '$strlen'\"\n"
                                       "_unlock v\n_close v\nbye\n"));
    ProgramRun run = run_program(dir, {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    expect_rows(run.rows, {"druha stanice 0", "zmena y 1 0", "zamceno n 0 0"});
    EXPECT_EQ(item_names(dir), (std::vector<std::string>{"A", "E", "C", "D", "E"}));
}

// Two stations: _search keeps its lookup open on the variable between
// statements. Records another process appends (after every key, before
// every key, among the sorted ones) are found by the next search, and so
// are the records a rebuild of the index container by another process
// sorts in.
TEST(AccessStatements, KeptSearchSeesAnotherStationsRecordsAndRebuild) {
    Workspace dir;
    write_items(dir, {});
    rel::RelationContext ctx;
    {
        auto f = rel::RelationFile::open(dir.file("item.rda"), ctx);
        std::vector<std::uint8_t> rec(f->record_length());
        for (int i = 0; i < 3000; ++i) {
            std::fill(rec.begin(), rec.end(), 0);
            rel::set_text(*f->structure().find("NAME"), rec.data(), "K" + std::to_string(10000 + (i * 7919) % 3000));
            f->append(rec.data());
        }
        f->close();
    }
    ASSERT_EQ(rel::run_index_command({dir.file("item.x01"), dir.file("item.rda"), "NAME", nullptr, nullptr}, ctx).entries,
              3000u);
    dir.write_bytes("b.cmd", from_utf8("end 30\n_openw w item\n"
                                       ".sets w.name = \"Z1\"\n_write w 0\n"
                                       ".sets w.name = \"A1\"\n_write w 0\n"
                                       ".sets w.name = \"K11500X\"\n_write w 0\n_close w\nbye\n"));
    dir.write_bytes("c.cmd", from_utf8("end 30\n_openw w item\n.sets w.name = \"K11500Y\"\n_write w 0\n_close w\n"
                                       "%ind\nitem.rda\nitem.x__\n%\nbye\n"));
    dir.write_bytes("b.keys", "\"bye\" CR");
    auto station = [](const char* name) {
        return "run " + test_support::program_path() + " --headless --keys b.keys --screen-dump " + name + ".txt " + name + "\n";
    };
    std::string searches;
    for (int i = 0; i < 3000; i += 97) searches += "_search v \"K" + std::to_string(10000 + i) + "\"\n";
    dir.write_bytes("t.cmd", from_utf8(".es\nend 50\n_openr v item\n" + searches +
                                       "_search v \"K11500\"\n\"pred '$eof' '$strlen'\"\n"
                                       "_search v \"Z1\"\n\"z0 '$eof'\"\n" + station("b") +
                                       "\"stanice b '$exstat'\"\n"
                                       "_search v \"A1\"\n\"a1 '$eof' '$strlen'\"\n"
                                       "_search v \"Z1\"\n\"z1 '$eof' '$strlen'\"\n"
                                       "_search v \"K11500X\"\n\"x '$eof' '$strlen'\"\n"
                                       "_search v \"K11500Y\"\n\"y0 '$eof'\"\n" + station("c") +
                                       "\"stanice c '$exstat'\"\n"
                                       "_search v \"K11500Y\"\n\"y1 '$eof' '$strlen'\"\n"
                                       "_search v \"A1\"\n\"a2 '$eof' '$strlen'\"\n"
                                       "_close v\nbye\n"));
    ProgramRun run = run_program(dir, {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // K11500 is record 1501 (1500 * 7919 = 1500 modulo 3000).
    access_fixture::expect_rows(run.rows, {"pred n 1501", "z0 y", "stanice b 0", "z1 n 3001", "a1 n 3002", "x n 3003",
                                           "y0 y", "stanice c 0", "y1 n 3004", "a2 n 3002"});
}

}  // namespace
}  // namespace tarvo::access_e2e
