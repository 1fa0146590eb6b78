// Relation access statements over files other than a plain relation: an
// index kept in a container named by its sub-file, a data file that is not
// the definition's, text files opened by the procedure's handles, and a
// relation whose texts are stored in another code page. Procedures run
// headless by the real program, as text and compiled.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_build.h"
#include "relations/structure/inline_definition.h"
#include "tests/access/item_fixture.h"
#include "tests/support/compile_text.h"
#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::access_files_e2e {
namespace {

using access_fixture::item_names;
using access_fixture::write_items;
using test_support::has_row;
using test_support::has_row_starting;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

using access_fixture::Prepare;
using RunResult = access_fixture::ItemRun;

// Procedure `t` over the item relation K B X D M (see run_over_items).
RunResult run_both(const std::string& source, const Prepare& prepare = {}, const Prepare& check = {}) {
    return access_fixture::run_over_items(source, prepare, "\"bye\" CR", check, {"K", "B", "X", "D", "M"});
}

using access_fixture::expect_rows;

// Two indexes in the container item.x__ (1: NAME, 2: CODE descending) and
// one of its own (item.ind: CODE).
void index_items(const Workspace& dir) {
    rel::RelationContext ctx;
    for (auto [index, keys] : {std::pair{"item.x01", "NAME"}, {"item.x02", "CODE-"}, {"item.ind", "CODE"}}) {
        rel::IndexBuildResult built =
            rel::run_index_command({dir.file(index), dir.file("item.rda"), keys, nullptr, nullptr}, ctx);
        ASSERT_EQ(built.entries, 5u) << index;
    }
}

// An index kept in a container, named by its sub-file: the variable reads
// the base relation through that sub-file, in its key order, searches
// through it, and a write through it keeps every index of the container.
TEST(AccessIndexFiles, ContainerIndexOpenedBySubFileName) {
    RunResult r = run_both(
        "_openr v item.x02\n"
        "_read ++v\n.sets a = [v.name]\n_read v 0\n.sets b = [v.name]\n_read --v\n.sets c = [v.name]\n"
        "\"poradi 'a' 'b' 'c' '$strlen'\"\n"
        "_search v 30\n\"hledano '$eof' '$strlen' '$exstat'\"\n"
        "_close v\n"
        "_openrw w item.x01\n_search w \"D\"\n.sets name = \"A\"\n_putscreen w\n_write w -1\n_close w\n"
        "_openr x item.x01\n_read ++x\n\"prvni '$strlen'\"\n_close x\n"
        "_openr y item.x02\n_findrec y 4\n_read y 0\n\"za ctvrtym '$strlen'\"\n_close y\n"
        "bye\n",
        index_items);
    // CODE descending: M(50) D(40) X(30) B(20) K(10).
    expect_rows(r.run.rows, {"poradi M D K 1", "hledano n 3 3", "prvni 4", "za ctvrtym 3"});
    EXPECT_EQ(r.names, (std::vector<std::string>{"K", "B", "X", "A", "M"}));
}

// Any relation may be kept as a sub-file of a container: named by the
// sub-file, it is read and written there. A sub-file that another follows
// grows all the same (it moves to the end of the container) and neither
// loses a record; the last sub-file grows where it is.
TEST(AccessIndexFiles, RelationKeptAsASubFile) {
    auto prepare = [](const Workspace& dir) {
        rel::RelationContext ctx;
        rel::RelationStructure s = access_fixture::item_structure();
        for (const char* sub : {"archiv.x03", "archiv.x05"}) {
            auto f = rel::RelationFile::create(dir.file(sub), s, ctx);
            std::vector<std::uint8_t> rec(f->record_length(), 0);
            for (const char* name : {"P", "Q"}) {
                rel::set_text(*s.find("NAME"), rec.data(), name + std::string(sub).substr(8));
                f->append(rec.data());
            }
            f->close();
        }
    };
    auto names = [](const Workspace& dir, const char* sub) {
        rel::RelationContext ctx;
        auto f = rel::RelationFile::open(dir.file(sub), ctx);
        std::vector<std::string> out;
        std::vector<std::uint8_t> rec(f->record_length());
        for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
            f->read(n, rec.data());
            std::string t = rel::get_text(*f->structure().find("NAME"), rec.data());
            out.push_back(t.substr(0, t.find(' ')));
        }
        return out;
    };
    RunResult r = run_both(
        "_openrw v archiv.x03\n_read v 2\n.sets n = [v.name]\n\"druhy 'n'\"\n"
        "_openw k archiv.x03 kopie\n_move v k\n_write k 0\n_close k\n"
        ".sets v.name = \"R\"\n_write v -1\n"
        ".onerr plno\n_write v 0\n\"pripojen\"\n.plno:\n.onerr\n\"chyba '$filerr'\"\n_close v\n"
        "_openrw w archiv.x05\n_read w 1\n_write w 0\n\"posledni '$strlen'\"\n_close w\nbye\n",
        prepare, [&](const Workspace& dir) {
            EXPECT_EQ(names(dir, "archiv.x03"), (std::vector<std::string>{"P03", "R", "R"}));
            EXPECT_EQ(names(dir, "archiv.x05"), (std::vector<std::string>{"P05", "Q05", "P05"}));
            EXPECT_EQ(names(dir, "kopie.rda"), (std::vector<std::string>{"Q03"}));
        });
    expect_rows(r.run.rows, {"druhy Q03", "pripojen", "chyba 0", "posledni 3"});
}

// Naming an index that is not there, and a definition whose data file is an
// index (its entries are not the definition's records): numbered errors,
// nothing written.
TEST(AccessIndexFiles, NumberedErrors) {
    struct Case {
        const char* procedure;
        const char* error;
    };
    const Case cases[] = {
        {"_openr v item.x07\n", "254"},           // the container has no sub-file 7
        {"_openr v jine.x01\n", "044"},           // no container at all
        {"_openr v item item.x02\n", "176"},      // a sub-file as the data file
        {"_openrw v item item.x01\n", "176"},
        {"_openr v item item.ind\n", "176"},      // an index of its own as the data file
        {"_openw v item item.ind\n", "176"},
        {"_openw v item.x01 nova\n", "264"},     // a new data file for an index structure
        {"_openr v item.x01 item\n", "176"},     // the index's structure over the relation's records
    };
    for (const Case& c : cases) {
        Workspace dir;
        write_items(dir);
        index_items(dir);
        std::string before = dir.read("item.x__") + dir.read("item.ind");
        dir.write_bytes("t.cmd", from_utf8(std::string(c.procedure) + "\"konec\"\nbye\n"));
        ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
        EXPECT_TRUE(has_row_starting(run.rows, std::string("Chyba číslo ") + c.error)) << c.procedure << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "konec")) << c.procedure << joined(run.rows);
        EXPECT_EQ(item_names(dir), (std::vector<std::string>{"A", "B", "C", "D", "E"})) << c.procedure;
        EXPECT_EQ(dir.read("item.x__") + dir.read("item.ind"), before) << c.procedure;
        EXPECT_FALSE(dir.exists("nova.rda")) << c.procedure;
    }
}

// The lines the text-file tests read.
const char* const kLines = "alfa\nbeta\ngama alfa\nžluťoučký kůň\n";

void write_lines(const Workspace& dir) { dir.write_text("radky.txt", kLines); }

// A text file opened by `.openr` read through its handle like a relation of
// lines: every form of `_read`, `_rewind`, `_find` forward and backward, and
// the text statements going on from where they left the handle.
TEST(AccessTextFiles, ReadRewindAndFindLines) {
    RunResult r = run_both(
        ".openr #3 radky.txt\n"
        "_read #3 r\n\"r1 '$eof' '$strlen' 'r'\"\n"
        "_read +#3 r\n\"r2 '$strlen' 'r'\"\n"
        "_read -#3 r\n\"r3 '$strlen' 'r'\"\n"
        "_read --#3 r\n\"r4 '$strlen' 'r'\"\n"
        "_read #3 r\n\"r5 '$eof' '$strlen' '$exstat' <'r'>\"\n"
        "_read -#3 r\n\"r6 '$strlen' 'r'\"\n"
        "_read #3 r 2\n\"r7 '$strlen' 'r'\"\n"
        "_read ++#3\n.read #3 r\n\"r8 'r'\"\n"
        "_rewind #3\n"
        "_find #3 alfa\n\"f1 '$eof' '$strlen' '$filerr'\"\n"
        "_find #3 \"alfa\"\n\"f2 '$eof' '$strlen' '$filerr'\"\n"
        "_read #3 r\n\"f3 '$strlen' 'r'\"\n"
        "_find #3 alfa\n\"f4 '$eof' '$strlen' '$exstat' '$filerr'\"\n"
        "_find -#3 alfa\n\"f5 '$eof' '$strlen'\"\n"
        "_find -#3 alfa\n_find -#3 alfa\n\"f6 '$eof' '$strlen'\"\n"
        "_find ++#3 kůň\n\"f7 '$eof' '$strlen' '$filerr'\"\n"
        "_rewind -#3\n_read -#3 r\n\"w1 '$strlen' 'r'\"\n"
        "_rewind #3\n_read -#3 r\n\"w2 '$eof' '$strlen'\"\n"
        ".close #3\nbye\n",
        write_lines);
    expect_rows(r.run.rows, {"r1 n 1 alfa", "r2 2 beta", "r3 1 alfa", "r4 4 žluťoučký kůň", "r5 y 0 0 <>",
                             "r6 4 žluťoučký kůň", "r7 2 beta", "r8 beta", "f1 n 1 1", "f2 n 3 6",
                             "f3 4 žluťoučký kůň", "f4 y 0 0 0", "f5 n 3", "f6 y 0", "f7 n 4 11",
                             "w1 4 žluťoučký kůň", "w2 y 0"});
}

// _savebig copies the whole file of a handle, _loadbig appends a file to a
// handle open for writing (a 16-bit one takes the text character by
// character); a handle taken by `.open ##` is named through the variable
// that holds its number.
TEST(AccessTextFiles, WholeFilesCopiedInAndOut) {
    RunResult r = run_both(
        ".openr #3 radky.txt\n_read #3 r\n_savebig #3 kopie.txt\n\"s1 '$eof' '$strlen'\"\n"
        "_read #3 r\n\"s2 'r'\"\n"
        ".open ## spojene.txt\n.setn h = $filerr\n.data #'h' zacatek\n_loadbig #h radky.txt\n\"l1 '$eof' 'h'\"\n"
        ".data #'h' konec\n.close #'h'\n"
        ".open16 #4 siroky.txt\n_loadbig #4 radky.txt\n.close #4\n"
        ".openr16 #4 siroky.txt\n_read --#4 r\n\"w1 '$strlen' 'r'\"\n.close #4\n"
        "bye\n",
        write_lines, [](const Workspace& dir) {
            EXPECT_EQ(dir.read("kopie.txt"), dir.read("radky.txt"));
            EXPECT_EQ(dir.read("spojene.txt"), "zacatek\r\n" + dir.read("radky.txt") + "konec\r\n");
        });
    expect_rows(r.run.rows, {"s1 n " + std::to_string(from_utf8(kLines).size()), "s2 beta", "l1 n 0",
                             "w1 4 žluťoučký kůň"});
}

// Errors on handles: a table of procedures and the number each must report.
TEST(AccessTextFiles, NumberedErrors) {
    struct Case {
        const char* procedure;
        const char* error;
    };
    const Case cases[] = {
        {"_read #3 r\n", "021"},                                         // not open
        {".open #2 novy.txt\n_read #2 r\n", "021"},                      // open for writing
        {".openr #3 radky.txt\n_loadbig #3 radky.txt\n", "021"},         // open for reading
        {"_read #25 r\n", "111"},
        {"_rewind ## \n", "111"},
        {"_find #nic alfa\n", "100"},
        {".openr #3 radky.txt\n_read #3 r 1.5\n", "050"},
        {".open #2 novy.txt\n_loadbig #2 chybi.txt\n", "044"},
        {".openr #3 radky.txt\n_savebig #3 chybi/kopie.txt\n", "045"},
    };
    for (const Case& c : cases) {
        Workspace dir;
        write_items(dir);
        write_lines(dir);
        dir.write_bytes("t.cmd", from_utf8(std::string(c.procedure) + "\"konec\"\nbye\n"));
        ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
        EXPECT_TRUE(has_row_starting(run.rows, std::string("Chyba číslo ") + c.error)) << c.procedure << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "konec")) << c.procedure << joined(run.rows);
        EXPECT_EQ(dir.read("radky.txt"), from_utf8(kLines)) << c.procedure;
    }
}

// A relation written by a run whose page is Windows 1250 (kept in its
// header): NAME(re:12), NOTE(rv:20), T(tx) text and M(me) memo.
void write_stored_in_1250(const Workspace& dir) {
    rel::DefinitionOptions options;
    options.code_page = kPageWin1250;
    rel::RelationStructure s = rel::parse_inline_definition("NAME(re:12), NOTE(rv:20), T(tx), M(me))", options);
    rel::RelationContext writer;
    writer.definitions.code_page = kPageWin1250;
    auto f = rel::RelationFile::create(dir.file("cizi.rda"), s, writer);
    const rel::RelationStructure& fs = f->structure();
    std::vector<std::uint8_t> rec(f->record_length(), 0);
    rel::set_text(*fs.find("NAME"), rec.data(), from_utf8("Řeřicha", kPageWin1250));
    rel::set_var_text(fs, *fs.find("NOTE"), rec.data(), from_utf8("čerstvá", kPageWin1250));
    f->write_memo(*fs.find("T"), rec.data(), from_utf8("Šťovík\r\n", kPageWin1250));
    f->write_memo(*fs.find("M"), rec.data(), from_utf8("Žito a oves\r\n", kPageWin1250));
    f->append(rec.data());
    f->close();
}

// The texts of a relation kept in another code page reach the procedure in
// the system's page and go back in the relation's: fields read into
// variables, compared by _find, written by _write, copied by _move, and the
// contents of text fields and text memos through _savebig and _loadbig.
TEST(AccessCodePages, TextsCrossBetweenTheRelationsPageAndTheSystems) {
    RunResult r = run_both(
        "_openrw v cizi\n_read v 1\n.sets n = [v.name]\n.sets p = [v.note]\n\"cteni 'n' 'p'\"\n"
        "_rewind v\n_find v NAME==\"Řeřicha\"\n\"nalezeno '$eof' '$strlen'\"\n_pro v NAME\n_list v\n_show v\n"
        "_savebig v.t text.txt\n_savebig v.m memo.txt\n"
        ".sets v.name = \"Šťovík\"\n_loadbig v.m novy.txt\n_write v 0\n"
        "_openw w item\n_move v w\n_write w 0\n_close w\n"
        "_close v\nbye\n",
        [](const Workspace& dir) {
            write_stored_in_1250(dir);
            dir.write_text("novy.txt", "Úhoř\r\n");
        },
        [](const Workspace& dir) {
            EXPECT_EQ(dir.read("text.txt"), from_utf8("Šťovík\r\n"));
            EXPECT_EQ(dir.read("memo.txt"), from_utf8("Žito a oves\r\n"));
            // Stored in the relation's page.
            rel::RelationContext writer;
            writer.definitions.code_page = kPageWin1250;
            auto f = rel::RelationFile::open(dir.file("cizi.rda"), writer);
            ASSERT_EQ(f->record_count(), 2u);
            std::vector<std::uint8_t> rec(f->record_length());
            f->read(2, rec.data());
            const rel::RelationStructure& fs = f->structure();
            EXPECT_EQ(rel::get_text(*fs.find("NAME"), rec.data()).substr(0, 6), from_utf8("Šťovík", kPageWin1250));
            EXPECT_EQ(f->read_memo(*fs.find("M"), rec.data()), from_utf8("Úhoř\r\n", kPageWin1250));
        });
    expect_rows(r.run.rows, {"cteni Řeřicha      čerstvá", "nalezeno n 1", "1: Řeřicha", "NAME: Řeřicha"});  // NAME is blank-padded to 12
    // _move converted the name into item, kept in the system's page.
    ASSERT_EQ(r.names.size(), 6u);
    EXPECT_EQ(r.names.back(), from_utf8("Šťovík"));
}

// Keys of a relation kept in another code page: an index built over it and
// entries its writes add are found by the system's texts.
TEST(AccessCodePages, KeysFoundInTheSystemsPage) {
    RunResult r = run_both(
        "_openrw v cizi\n_search v \"Řeřicha\"\n\"prvni '$eof' '$strlen'\"\n"
        ".sets v.name = \"Šťovík\"\n_write v 0\n.sets v.name = \"Ábel\"\n_write v 0\n"
        "_search v \"Šťovík\"\n\"druhy '$eof' '$strlen'\"\n_search v \"Áb\"\n\"treti '$eof' '$strlen'\"\n"
        "_pro v NAME\n_list v\n_close v\nbye\n",
        [](const Workspace& dir) {
            write_stored_in_1250(dir);
            rel::RelationContext ctx;
            rel::IndexBuildResult built =
                rel::run_index_command({dir.file("cizi.x01"), dir.file("cizi.rda"), "NAME", nullptr, nullptr}, ctx);
            ASSERT_EQ(built.entries, 1u);
        });
    expect_rows(r.run.rows, {"prvni n 1", "druhy n 2", "treti n 3", "1: Řeřicha", "2: Šťovík", "3: Ábel"});
}

}  // namespace
}  // namespace tarvo::access_files_e2e
