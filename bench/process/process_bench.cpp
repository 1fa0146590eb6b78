// The workloads as a user runs them: the real program, headless, on a
// procedure (keyed lookups both as 10,000 lines and as a `.do` loop over a
// key file), timed from spawning it until it has ended, against the peer
// run the same way on the same rows (the sqlite3 shell; for the sorts also
// `LC_ALL=C sort` on a CSV copy). Preparing the files (copies, the data,
// sqlite3's import) is not timed. Each figure is the median of several runs;
// ratio = ours / peer, below 1 means ours is faster.
// Usage: tarvo_bench_process [records] [--runs N] [--only NAME] [--big N]
//   records  rows of the main relation (default 1,000,000)
//   --only   one workload: lookups, sorts, big-sort, restriction, join,
//            aggregation, union, update, index
//   --big    rows of the sort on two text keys against `sort` (default
//            5,000,000; 0 leaves it out)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/operations/operations_data.h"
#include "bench/support/whole_process.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/record_stream.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_build.h"
#include "relations/structure/inline_definition.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvo;

std::string dir;
std::string at(const std::string& n) { return dir + "/" + n; }
int runs = 3;

// Seconds from spawning /bin/sh -c `command` in the work directory until it
// has ended; negative when it failed.
double timed(const std::string& command) { return tarvo::bench::timed_in(dir, command); }

void untimed(const std::string& command) {
    if (timed(command) < 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// Median of `runs` runs of `command`, `prepare` before each (not timed).
double median(const std::string& command, const std::function<void()>& prepare = {}) {
    return tarvo::bench::median_in(dir, runs, command, prepare);
}

// The real program on procedure `name` (written from `source`), headless.
// `dump`: its screen goes to name.txt (a file written and flushed at the end,
// so the timed runs leave it out).
std::string program(const std::string& name, const std::string& source, bool dump = false) {
    std::ofstream(at(name + ".cmd")) << source;
    return std::string(TARVO_PROGRAM) + " --headless --keys run.keys " + (dump ? "--screen-dump " + name + ".txt " : "") +
           name + " >/dev/null";
}

// The median of the program's runs on procedure `name`, after one run (not
// timed) with its screen dump looked at for an error message.
double median_program(const std::string& name, const std::string& source, const std::function<void()>& prepare = {}) {
    if (prepare) prepare();
    untimed(program(name, source, true));
    std::ifstream dump(at(name + ".txt"));
    std::string screen((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
    if (screen.find("Chyba") != std::string::npos || screen.find("chyba") != std::string::npos)
        std::printf("  (procedure %s reported an error: see %s.txt)\n", name.c_str(), name.c_str());
    return median(program(name, source), prepare);
}

std::string sqlite(const std::string& name, const std::string& sql) {
    std::ofstream(at(name + ".sql")) << sql << "\n";
    return "sqlite3 db.sqlite < " + name + ".sql > /dev/null";
}

void row(const char* what, double ours, double peer, const char* who) {
    std::printf("%-36s ours %8.3f s  %-7s %8.3f s  ours/peer %5.2f\n", what, ours, who, peer,
                ours > 0 && peer > 0 ? ours / peer : 0.0);
    std::fflush(stdout);
}

const char* kDef = tarvo::bench::kOperationsDefinition;

// The relation of the operations and its CSV copy; `n` rows.
void generate_main(const std::string& name, std::uint32_t n, bool with_join) {
    tarvo::bench::write_operations_data(dir, name, n, with_join);
}

std::string name_of(std::uint32_t v) {
    static const char letters[] = "ABDEFGJKLMNOPRSTUVZ";
    std::string s;
    for (int i = 0; i < 10; ++i) {
        s += letters[v % 19];
        v /= 19;
        if (v == 0) v = 7 * (i + 3);
    }
    return s;
}

// 10,000 keyed lookups through an index into `n` records: `_search` in one
// procedure against indexed SELECTs in one sqlite3 shell.
void lookups(std::uint32_t n) {
    rel::RelationContext ctx;
    auto s = rel::parse_inline_definition("ID(dd:9), NAME(re:12), QTY(dd:6))", {});
    std::mt19937 rng(7);
    std::vector<std::uint32_t> keys(n);
    for (auto& k : keys) k = rng();
    {
        auto f = rel::RelationFile::create(at("b.rda"), s, ctx);
        rel::BulkAppender out(*f);
        std::ofstream csv(at("b.csv"));
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint8_t* r = out.slot();
            std::string nm = name_of(keys[i]);
            rel::set_number(s.fields[0], r, i + 1);
            rel::set_text(s.fields[1], r, nm);
            rel::set_number(s.fields[2], r, i % 1000);
            out.commit();
            csv << i + 1 << ',' << nm << ',' << i % 1000 << '\n';
        }
        out.finish();
        f->close();
    }
    rel::run_index_command({at("b.x01"), at("b.rda"), "NAME", nullptr, nullptr}, ctx);
    fs::remove(at("b.sqlite"));
    untimed("sqlite3 b.sqlite 'CREATE TABLE t(id INTEGER, name TEXT, qty INTEGER);' '.mode csv' '.import b.csv t' "
            "'CREATE INDEX i ON t(name);'");
    std::string proc = ".es\n_openr v b.rda\n", sql, key_lines;
    std::uint32_t last = 0;
    for (int i = 0; i < 10000; ++i) {
        std::uint32_t p = rng() % n;
        proc += "_search v \"" + name_of(keys[p]) + "\"\n";
        sql += "SELECT id, qty FROM t WHERE name='" + name_of(keys[p]) + "';\n";
        key_lines += name_of(keys[p]) + "\n";
        last = p + 1;
    }
    proc += "\"posledni '$strlen' '$eof'\"\n_close v\nbye\n";
    // The same lookups as a loop that reads its keys from a text file.
    std::ofstream(at("keys.txt")) << key_lines;
    const std::string loop = ".es\n_openr v b.rda\n.openr #3 keys.txt\n.setn c = 0\n.do(c < 10000)\n.read #3 k\n_search v k\n"
                             ".inc c\n.end_do\n.close #3\n\"posledni '$strlen' '$eof'\"\n_close v\nbye\n";
    std::ofstream(at("lookups.sql")) << sql;
    double ours = median(program("lookups", proc));
    double looped = median(program("lookup_loop", loop));
    double peer = median("sqlite3 b.sqlite < lookups.sql > /dev/null");
    char buf[64];
    std::snprintf(buf, sizeof buf, "10,000 lookups into %u", n);
    row(buf, ours, peer, "sqlite3");
    row("the same as a .do loop over a key file", looped, peer, "sqlite3");
    for (const char* name : {"lookups", "lookup_loop"}) {
        untimed(program(name, name == std::string("lookups") ? proc : loop, true));
        std::ifstream dump(at(std::string(name) + ".txt"));
        std::string screen((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
        // Duplicate names may put an equal key's other record first.
        if (screen.find("posledni ") == std::string::npos ||
            screen.find("posledni " + std::to_string(last) + " n") == std::string::npos)
            std::printf("  (%s: the last lookup's answer differs: record %u expected; screen in %s.txt)\n", name, last, name);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t n = 1000000, big = 5000000;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--only" && i + 1 < argc) only = argv[++i];
        else if (a == "--big" && i + 1 < argc) big = static_cast<std::uint32_t>(std::atol(argv[++i]));
        else n = static_cast<std::uint32_t>(std::atol(argv[i]));
    }
    auto wanted = [&](const char* w) { return only.empty() || only == w; };
    std::string tmpl = (fs::temp_directory_path() / "process-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    dir = tmpl;
    std::ofstream(at("run.keys")) << "\"bye\" CR\n";
    if (timed("sqlite3 -version > /dev/null") < 0) {
        std::fprintf(stderr, "sqlite3 shell not usable\n");
        return 1;
    }
    std::printf("%u records, median of %d runs, whole processes\n", n, runs);

    if (wanted("lookups")) lookups(n);

    const bool operations = only.empty() || only == "sorts" || only == "restriction" || only == "join" ||
                            only == "aggregation" || only == "union" || only == "update" || only == "index";
    if (operations) {
        generate_main("t", n, true);
        untimed("sqlite3 db.sqlite 'CREATE TABLE t(k1 TEXT, k2 TEXT, num INTEGER, grp INTEGER, id INTEGER);' "
                "'CREATE TABLE u(id INTEGER, cena INTEGER);' '.mode csv' '.import t.csv t' '.import u.csv u'");
    }
    auto copy = [](const std::string& from, const std::string& to) {
        return [from, to] { fs::copy_file(at(from), at(to), fs::copy_options::overwrite_existing); };
    };
    auto drop = [](const std::string& table) {
        return [table] { untimed("sqlite3 db.sqlite 'DROP TABLE IF EXISTS " + table + ";'"); };
    };
    if (wanted("sorts")) {
        double ours = median_program("s1", "%tri\ns1.rda\nNUM\n%\nbye\n", copy("t.rda", "s1.rda"));
        row("sort, one numeric key", ours, median(sqlite("q1", "CREATE TABLE s1 AS SELECT * FROM t ORDER BY num;"), drop("s1")), "sqlite3");
        row("sort, one numeric key", ours, median("LC_ALL=C sort -t, -k3,3n t.csv > s1.out"), "sort");
        ours = median_program("s2", "%tri\ns2.rda\nK1#,K2#\n%\nbye\n", copy("t.rda", "s2.rda"));
        row("sort, two text keys", ours, median(sqlite("q2", "CREATE TABLE s2 AS SELECT * FROM t ORDER BY k1, k2;"), drop("s2")), "sqlite3");
        row("sort, two text keys", ours, median("LC_ALL=C sort -t, -k1,1 -k2,2 t.csv > s2.out"), "sort");
    }
    if (wanted("restriction")) {
        double ours = median_program("r", "%zuz\nt.rda\n(K1(re:8), NUM(dd:9)) r.rda\nNUM>500000000\n%\nbye\n",
                                     [] { fs::remove(at("r.rda")); });
        row("restriction with projection", ours,
            median(sqlite("qr", "CREATE TABLE r AS SELECT k1, num FROM t WHERE num > 500000000;"), drop("r")), "sqlite3");
    }
    if (wanted("join")) {
        untimed("cp t.rda j1.rda && " + program("j1", "%tri\nj1.rda\nID\n%\nbye\n"));
        std::string def = std::string(kDef).insert(std::string(kDef).size() - 1, ", CENA(dd:9)");
        double ours = median_program("j", "%spo\nj1.rda\nu.rda\n" + def + " j.rda\nID\n%\nbye\n", [] { fs::remove(at("j.rda")); });
        row("join N x N/10 (sorted inputs)", ours,
            median(sqlite("qj", "CREATE TABLE j AS SELECT t.*, u.cena FROM t JOIN u ON t.id = u.id;"), drop("j")), "sqlite3");
    }
    if (wanted("aggregation")) {
        untimed("cp t.rda g1.rda && " + program("g1", "%tri\ng1.rda\nGRP\n%\nbye\n"));
        double ours = median_program("g", "%sum\ng1.rda\n(GRP(dd:4), NUM(dd:15), POCET(dd:9)) g.rda\nGRP\nNUM\n\nPOCET\n%\nbye\n",
                                     [] { fs::remove(at("g.rda")); });
        row("aggregation, 1000 groups (sorted)", ours,
            median(sqlite("qg", "CREATE TABLE g AS SELECT grp, sum(num), count(*) FROM t GROUP BY grp;"), drop("g")), "sqlite3");
    }
    if (wanted("union")) {
        double ours = median_program("un", std::string("%sje\n") + kDef + "\nun.rda\nt.rda\n\n%\nbye\n", copy("t.rda", "un.rda"));
        double peer = median(sqlite("qu", "INSERT INTO un SELECT * FROM t;"),
                             [] { untimed("sqlite3 db.sqlite 'DROP TABLE IF EXISTS un;' 'CREATE TABLE un AS SELECT * FROM t;'"); });
        row("union (append N to N)", ours, peer, "sqlite3");
    }
    if (wanted("update")) {
        double ours = median_program("a", "%ari\na.rda\nNUM = NUM + 1\n%\nbye\n", copy("t.rda", "a.rda"));
        row("arithmetic update in place", ours, median(sqlite("qa", "UPDATE t SET num = num + 1;")), "sqlite3");
    }
    if (wanted("index")) {
        double ours = median_program("x", "%ind\nt.rda\nt.x01\nK1\n%\nbye\n", [] {
            fs::remove(at("t.x__"));
            fs::remove(at("t.x01"));
        });
        row("index build", ours, median(sqlite("qx", "CREATE INDEX i ON t(k1);"), [] { untimed("sqlite3 db.sqlite 'DROP INDEX IF EXISTS i;'"); }),
            "sqlite3");
    }
    if ((only.empty() || only == "big-sort") && big > 0) {
        generate_main("big", big, false);
        double ours = median_program("b2", "%tri\nb2.rda\nK1#,K2#\n%\nbye\n", copy("big.rda", "b2.rda"));
        char what[64];
        std::snprintf(what, sizeof what, "sort %u, two text keys", big);
        row(what, ours, median("LC_ALL=C sort -t, -k1,1 -k2,2 big.csv > b2.out"), "sort");
    }
    if (std::getenv("TARVO_BENCH_KEEP")) std::printf("files kept in %s\n", dir.c_str());
    else fs::remove_all(dir);
    return 0;
}
