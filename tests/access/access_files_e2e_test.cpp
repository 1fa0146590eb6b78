// Relation access statements over files other than a plain relation: an
// index kept in a container named by its sub-file, a data file that is not
// the definition's, text files opened by the procedure's handles, and a
// relation whose texts are stored in another code page. Procedures run
// headless by the real program, as text and compiled.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_build.h"
#include "relations/structure/inline_definition.h"
#include "tests/access/item_fixture.h"
#include "tests/support/compile_text.h"
#include "tests/support/program_run.h"

namespace tarvo::access_files_e2e {
namespace {

using access_fixture::item_names;
using access_fixture::write_items;
using test_support::has_row;
using test_support::has_row_starting;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

using Prepare = std::function<void(const Workspace&)>;

struct RunResult {
    ProgramRun run;
    std::vector<std::string> names;  // item.rda after the text run
};

// Runs procedure `t` (after `.es`) as text and compiled over a fresh item
// relation (K B X D M) that `prepare` adds to; `check` looks at the
// directory after each run. The two screens must agree.
RunResult run_both(const std::string& source, const Prepare& prepare = {}, const Prepare& check = {}) {
    std::vector<RunResult> runs;
    for (const char* ext : {".cmd", ".cmp"}) {
        SCOPED_TRACE(ext);
        Workspace dir;
        write_items(dir, {"K", "B", "X", "D", "M"});
        if (prepare) prepare(dir);
        if (std::string(ext) == ".cmd") dir.write_bytes("t.cmd", from_utf8(".es\n" + source));
        else dir.write_bytes("t.cmp", test_support::compile(".es\n" + source));
        RunResult r;
        r.run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
        EXPECT_EQ(r.run.exit_code, 0) << r.run.err << joined(r.run.rows);
        r.names = item_names(dir);
        if (check) check(dir);
        runs.push_back(std::move(r));
    }
    EXPECT_EQ(runs[0].run.rows, runs[1].run.rows) << "text and compiled screens differ";
    return runs[0];
}

void expect_rows(const std::vector<std::string>& rows, const std::vector<std::string>& wanted) {
    for (const auto& w : wanted) EXPECT_TRUE(has_row(rows, w)) << w << "\n" << joined(rows);
    EXPECT_FALSE(has_row_starting(rows, "Chyba")) << joined(rows);
}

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
    }
}

}  // namespace
}  // namespace tarvo::access_files_e2e
