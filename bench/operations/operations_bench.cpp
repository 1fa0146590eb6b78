// The relational operations against the sqlite3 shell (and, for sorts, the
// system's `sort` in the C locale) on the same generated data: sort on one
// numeric key and on two text keys, restriction with projection, join of N
// by N/10 records, aggregation into 1,000 groups, union, arithmetic update.
// Loading the data into sqlite3 is not timed; each workload is. Prints both
// times and their ratio.
// Usage: tarvo_bench_operations [records] [--sorts] [--work MB]   (default 1,000,000)
// --sorts times only the two sorts (for the 10,000,000-record run); --work
// sets the sorts' work area (default 256 MB).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/operations/operations_data.h"
#include "output/print/print_output.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/record_stream.h"
#include "relations/files/relation_file.h"
#include "relations/operations/command_runner.h"
#include "relations/operations/relational_ops.h"
#include "relations/operations/sort_relation.h"
#include "relations/structure/inline_definition.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tarvo;

// Seconds since `t` on the steady clock, so changes to the system clock during a run do not bend
// the figures.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The work directory made in main; `at` joins a file name onto it, so every file written lives
// inside it and removing it at the end takes them all.
std::string dir;
std::string at(const std::string& n) { return dir + "/" + n; }

// Wall time of `cmd` run through std::system, with -1 for any nonzero exit status, so a failed
// peer shows as a negative time in its row.
double shell(const std::string& cmd) {
    auto t = Clock::now();
    if (std::system(cmd.c_str()) != 0) return -1;
    return since(t);
}

// Each query overwrites q.sql and is piped into one fresh sqlite3 process on db.sqlite, so the
// timed span includes the shell's start and its opening of the database.
double sqlite(const std::string& sql) {
    std::ofstream(at("q.sql")) << sql << "\n";
    return shell("sqlite3 '" + at("db.sqlite") + "' < '" + at("q.sql") + "' > /dev/null");
}

// The ratio is peer over ours, so above 1 means ours was faster; a failed peer (-1) or a zero time
// prints 0.00.
void row(const char* what, double ours, double other, const char* who) {
    std::printf("%-34s ours %8.3f s  %-7s %8.3f s  ratio %6.2f\n", what, ours, who, other, other > 0 ? other / ours : 0.0);
}

const char* kDef = tarvo::bench::kOperationsDefinition;

// The CSV copies are imported into db.sqlite here, untimed; `.mode` and `.import` are shell dot
// commands and need lines of their own, hence the newlines inside the script.
void generate(std::uint32_t n) {
    tarvo::bench::write_operations_data(dir, "t", n, true);
    sqlite("CREATE TABLE t(k1 TEXT, k2 TEXT, num INTEGER, grp INTEGER, id INTEGER);"
           "CREATE TABLE u(id INTEGER, cena INTEGER);\n.mode csv\n.import '" + at("t.csv") + "' t\n.import '" + at("u.csv") + "' u");
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t n = 1000000;
    bool sorts_only = false;
    // The work area in bytes; `--work` takes megabytes and shifts them by 20, e.g. `--work 64`
    // gives 67,108,864.
    std::size_t work = std::size_t{256} << 20;
    for (int i = 1; i < argc; ++i) {
        // Any argument that is neither flag is read as the record count.
        if (std::string(argv[i]) == "--sorts") sorts_only = true;
        else if (std::string(argv[i]) == "--work" && i + 1 < argc) work = static_cast<std::size_t>(std::atol(argv[++i])) << 20;
        else n = static_cast<std::uint32_t>(std::atol(argv[i]));
    }
    std::string tmpl = (fs::temp_directory_path() / "ops-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    // Checked before generating, so a missing shell does not cost the data's writing.
    if (shell("sqlite3 -version > /dev/null") < 0) {
        std::fprintf(stderr, "sqlite3 shell not usable\n");
        return 1;
    }
    generate(n);
    rel::RelationContext ctx;
    std::printf("%u records, work area %zu MB\n", n, work >> 20);

    // The sort works on the file in place, so it sorts a copy and leaves t.rda unsorted for the
    // later workloads; the copy is not timed.
    fs::copy_file(at("t.rda"), at("s1.rda"));
    auto t = Clock::now();
    ops::sort_relation(at("s1.rda"), "NUM", ctx, work);
    double ours = since(t);
    // One figure of ours is set against both peers.
    row("sort, one numeric key", ours, sqlite("CREATE TABLE s1 AS SELECT * FROM t ORDER BY num;"), "sqlite3");
    // `-k3,3n` orders numerically on the third CSV column, num; the C locale keeps comparison
    // bytewise.
    row("sort, one numeric key", ours,
        shell("LC_ALL=C sort -t, -k3,3n '" + at("t.csv") + "' > '" + at("s1.txt") + "'"), "sort");

    fs::copy_file(at("t.rda"), at("s2.rda"));
    t = Clock::now();
    ops::sort_relation(at("s2.rda"), "K1#,K2#", ctx, work);
    ours = since(t);
    row("sort, two text keys", ours, sqlite("CREATE TABLE s2 AS SELECT * FROM t ORDER BY k1, k2;"), "sqlite3");
    row("sort, two text keys", ours,
        shell("LC_ALL=C sort -t, -k1,1 -k2,2 '" + at("t.csv") + "' > '" + at("s2.txt") + "'"), "sort");

    // With `--sorts` nothing else runs.
    if (sorts_only) {
        fs::remove_all(dir);
        return 0;
    }

    t = Clock::now();
    // Keeps K1 and NUM of the records whose NUM exceeds 500,000,000; NUM is drawn below
    // 1,000,000,000, so about half the rows pass.
    ops::restrict_relation({at("t.rda"), "(K1(re:8), NUM(dd:9)) " + at("r.rda"), false, "", "NUM>500000000", "", {}}, ctx);
    ours = since(t);
    row("restriction with projection", ours,
        sqlite("CREATE TABLE r AS SELECT k1, num FROM t WHERE num > 500000000;"), "sqlite3");

    // The join and aggregation read inputs sorted by their keys: sorted first, untimed.
    fs::copy_file(at("t.rda"), at("j1.rda"));
    // Both sorted inputs are made before any timing starts.
    ops::sort_relation(at("j1.rda"), "ID", ctx, work);
    fs::copy_file(at("t.rda"), at("g1.rda"));
    ops::sort_relation(at("g1.rda"), "GRP", ctx, work);
    print::CollectedOutput protocol;
    ops::JoinRequest jr;
    jr.extended = at("j1.rda");
    jr.extending = at("u.rda");
    // The closing parenthesis of the definition is kept last: CENA is inserted before it, giving
    // `(..., ID(dd:7), CENA(dd:9))` followed by the target path.
    jr.result = std::string(kDef).insert(std::string(kDef).size() - 1, ", CENA(dd:9)") + " " + at("j.rda");
    jr.keys = "ID";
    t = Clock::now();
    ops::join_relations(jr, ctx, protocol);
    ours = since(t);
    row("join N x N/10 (sorted inputs)", ours,
        sqlite("CREATE TABLE j AS SELECT t.*, u.cena FROM t JOIN u ON t.id = u.id;"), "sqlite3");

    // One output record per GRP value, NUM summed and POCET counting the group's records.
    ops::SumRequest sr;
    sr.source = at("g1.rda");
    sr.target = "(GRP(dd:4), NUM(dd:15), POCET(dd:9)) " + at("g.rda");
    sr.keys = "GRP";
    sr.summed = {"NUM"};
    sr.counter = "POCET";
    t = Clock::now();
    ops::aggregate(sr, ctx);
    ours = since(t);
    row("aggregation, 1000 groups (sorted)", ours,
        sqlite("CREATE TABLE g AS SELECT grp, sum(num), count(*) FROM t GROUP BY grp;"), "sqlite3");

    // un.rda starts as a copy of t, so appending t doubles it to 2N records.
    fs::copy_file(at("t.rda"), at("un.rda"));
    t = Clock::now();
    ops::union_files(kDef, at("un.rda"), {at("t.rda")}, ctx);
    ours = since(t);
    // The peer's starting table is made untimed; only the INSERT is measured.
    sqlite("CREATE TABLE un AS SELECT * FROM t;");
    row("union (append N to N)", ours, sqlite("INSERT INTO un SELECT * FROM t;"), "sqlite3");

    fs::copy_file(at("t.rda"), at("a.rda"));
    t = Clock::now();
    {
        // Command 1 is run with the relation's path and the assignment as its answers, on a copy
        // so t.rda stays unchanged.
        ops::ListAnswers answers({at("a.rda"), "NUM = NUM + 1"});
        print::CollectedOutput out;
        ops::CommandEnvironment env;
        env.relations = &ctx;
        env.output = &out;
        ops::run_command(1, answers, env);
    }
    // The timed span includes building and destroying the block's answers and environment.
    ours = since(t);
    row("arithmetic update in place", ours, sqlite("UPDATE t SET num = num + 1;"), "sqlite3");

    fs::remove_all(dir);
    return 0;
}
