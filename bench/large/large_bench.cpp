// Large relations as a user runs them: `tri`, `zuz`, `sum`, `spo` and `ind`
// over a relation of ten million records (about 320 MB), each a whole
// process of the real program, headless, with its wall time and its peak
// memory (the largest resident set, from the kernel), against the sqlite3
// shell on the same rows and, for the sort, `LC_ALL=C sort` on a CSV copy.
// The sort also runs on one processor (`taskset -c 0`: the program then
// sorts on one thread) against its own two-thread time, and the two sorted
// files are compared byte for byte. One run of each; preparing the data is
// not timed.
// Usage: tarvo_bench_large [records] [--no-sqlite]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/operations/operations_data.h"
#include "bench/support/whole_process.h"

namespace {

namespace fs = std::filesystem;

std::string dir;
std::string at(const std::string& n) { return dir + "/" + n; }

using Run = tarvo::bench::ProcessRun;

// Runs /bin/sh -c `command` in the work directory: its wall time and the
// peak resident set of the processes it waited for.
Run run(const std::string& command) { return tarvo::bench::run_in(dir, command); }

void must(const std::string& command) {
    if (run(command).seconds < 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

std::string program(const std::string& name, const std::string& source, const std::string& prefix = "") {
    std::ofstream(at(name + ".cmd")) << source;
    return prefix + TARVO_PROGRAM + " --headless --keys run.keys --screen-dump " + name + ".txt " + name + " >/dev/null";
}

// Whether the program's screen at the end shows an error.
bool failed(const std::string& name) {
    std::ifstream dump(at(name + ".txt"));
    std::string screen((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
    return screen.find("Chyba") != std::string::npos || screen.find("chyba") != std::string::npos;
}

bool with_sqlite = true;

void row(const char* what, const Run& ours, const Run& peer, const char* who) {
    if (!with_sqlite && std::string(who) == "sqlite3") {
        std::printf("%-34s ours %7.2f s %5ld MB\n", what, ours.seconds, ours.peak_kb / 1024);
        return;
    }
    std::printf("%-34s ours %7.2f s %5ld MB   %-8s %7.2f s %5ld MB   ours/peer %5.2f\n", what, ours.seconds,
                ours.peak_kb / 1024, who, peer.seconds, peer.peak_kb / 1024,
                ours.seconds > 0 && peer.seconds > 0 ? ours.seconds / peer.seconds : 0.0);
    std::fflush(stdout);
}

Run ours(const std::string& name, const std::string& source, const std::string& prefix = "") {
    Run r = run(program(name, source, prefix));
    if (failed(name)) std::printf("  (procedure %s reported an error: see %s.txt)\n", name.c_str(), name.c_str());
    return r;
}

Run sqlite(const std::string& name, const std::string& sql) {
    std::ofstream(at(name + ".sql")) << sql << "\n";
    return run("sqlite3 db.sqlite < " + name + ".sql > /dev/null");
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t n = 10000000;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--no-sqlite") with_sqlite = false;
        else n = static_cast<std::uint32_t>(std::atol(argv[i]));
    }
    std::string tmpl = (fs::temp_directory_path() / "large-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    dir = tmpl;
    std::ofstream(at("run.keys")) << "\"bye\" CR\n";
    std::printf("%u records, one run each, whole processes (wall time, peak resident memory)\n", n);
    tarvo::bench::write_operations_data(dir, "t", n, true);
    std::printf("relation t.rda: %ju MB\n", static_cast<std::uintmax_t>(fs::file_size(at("t.rda")) >> 20));
    if (with_sqlite)
        must("sqlite3 db.sqlite 'CREATE TABLE t(k1 TEXT, k2 TEXT, num INTEGER, grp INTEGER, id INTEGER);' "
             "'CREATE TABLE u(id INTEGER, cena INTEGER);' '.mode csv' '.import t.csv t' '.import u.csv u'");
    const Run none;
    const std::string def = tarvo::bench::kOperationsDefinition;

    // The sort on two text keys: both processors, one processor, sqlite3, sort.
    fs::copy_file(at("t.rda"), at("s2.rda"));
    Run two = ours("s2", "%tri\ns2.rda\nK1#,K2#\n%\nbye\n");
    fs::copy_file(at("t.rda"), at("s1.rda"));
    Run one = ours("s1", "%tri\ns1.rda\nK1#,K2#\n%\nbye\n", "taskset -c 0 ");
    row("tri, two text keys", two, with_sqlite ? sqlite("q2", "CREATE TABLE s2 AS SELECT * FROM t ORDER BY k1, k2;") : none, "sqlite3");
    row("tri, two text keys", two, run("LC_ALL=C sort -t, -k1,1 -k2,2 t.csv > s2.out"), "sort");
    row("tri on two threads / on one", two, one, "1 thread");
    std::printf("  the two sorted files are %s\n",
                run("cmp -s s1.rda s2.rda").seconds >= 0 ? "identical" : "DIFFERENT");
    fs::remove(at("s1.rda"));
    fs::remove(at("s2.out"));

    row("zuz, restriction with projection",
        ours("r", "%zuz\nt.rda\n(K1(re:8), NUM(dd:9)) r.rda\nNUM>500000000\n%\nbye\n"),
        with_sqlite ? sqlite("qr", "CREATE TABLE r AS SELECT k1, num FROM t WHERE num > 500000000;") : none, "sqlite3");
    fs::remove(at("r.rda"));

    // `sum` and `spo` read relations sorted on their keys (sorted first, not timed).
    fs::copy_file(at("t.rda"), at("g1.rda"));
    must(program("g1", "%tri\ng1.rda\nGRP\n%\nbye\n"));
    row("sum, 1000 groups (sorted input)",
        ours("g", "%sum\ng1.rda\n(GRP(dd:4), NUM(dd:15), POCET(dd:9)) g.rda\nGRP\nNUM\n\nPOCET\n%\nbye\n"),
        with_sqlite ? sqlite("qg", "CREATE TABLE g AS SELECT grp, sum(num), count(*) FROM t GROUP BY grp;") : none, "sqlite3");
    fs::remove(at("g1.rda"));
    fs::rename(at("s2.rda"), at("j1.rda"));
    must(program("j1", "%tri\nj1.rda\nID\n%\nbye\n"));
    std::string joined = def;
    joined.insert(joined.size() - 1, ", CENA(dd:9)");
    row("spo, join N x N/10 (sorted inputs)", ours("j", "%spo\nj1.rda\nu.rda\n" + joined + " j.rda\nID\n%\nbye\n"),
        with_sqlite ? sqlite("qj", "CREATE TABLE j AS SELECT t.*, u.cena FROM t JOIN u ON t.id = u.id;") : none, "sqlite3");
    fs::remove(at("j1.rda"));
    fs::remove(at("j.rda"));

    row("ind, one text key", ours("x", "%ind\nt.rda\nt.x01\nK1\n%\nbye\n"),
        with_sqlite ? sqlite("qx", "CREATE INDEX i ON t(k1);") : none, "sqlite3");
    if (std::getenv("TARVO_BENCH_KEEP")) std::printf("files kept in %s\n", dir.c_str());
    else fs::remove_all(dir);
    return 0;
}
