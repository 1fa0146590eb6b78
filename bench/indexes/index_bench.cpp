// Builds an index over N records (default 1,000,000) and makes 100,000
// point lookups through it, then has the sqlite3 shell CREATE INDEX and run
// the same lookups as indexed SELECTs on the same rows; then two processes
// append 100,000 records each to one relation at once, against two sqlite3
// shells inserting into one table. Prints the times and the ratios.
// Usage: tarvo_bench_indexes [records]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "relations/codecs/field_codec.h"
#include "relations/files/record_stream.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_build.h"
#include "relations/indexes/index_file.h"
#include "relations/sharing/station_hooks.h"
#include "relations/structure/inline_definition.h"

// The children started with posix_spawnp get this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace tarvo::rel;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Starts `sqlite3` with `args` as separate arguments, with stdout sent to /dev/null and stdin read
// from `input` when it is not empty. It returns the pid, or -1 if the spawn fails. The arguments
// are copied because `data()` needs non-const strings.
pid_t spawn_sqlite(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    std::string prog = "sqlite3";
    argv.push_back(prog.data());
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for `pid`. It is true only for a real pid that exits normally with status 0.
bool finished_ok(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs sqlite3; the time it took, or a negative value.
double run_sqlite(const std::vector<std::string>& args, const std::string& input = "") {
    // The timing includes the shell's own start and its opening of the database.
    auto t0 = Clock::now();
    bool ok = finished_ok(spawn_sqlite(args, input));
    return ok ? seconds_since(t0) : -1;
}

// Builds ten letters from the base-19 digits of `v`. When the digits run out, `v` is reset to
// 7·(i+3) so the tail still varies. For example, v = 0 gives 'A', then v becomes 21, which gives
// 'D' and leaves 1, which gives 'B'.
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

// A failed run is reported as -1, which prints a ratio of 0 instead of a meaningless quotient.
void ratio(const char* what, double ours, double lite) {
    std::printf("%-26s relation %.3f s, sqlite3 %.3f s, ratio sqlite3/relation %.2f\n", what, ours, lite,
                ours > 0 && lite > 0 ? lite / ours : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long lookups = 100000, appends = 100000;
    std::string tmpl = (std::filesystem::temp_directory_path() / "indexbench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const std::string dir = tmpl;
    RelationContext ctx;
    auto s = parse_inline_definition("ID(dd:9), NAME(re:12), QTY(dd:6))", DefinitionOptions{});
    // The fixed seed makes both the keys and the probes the same on every run.
    std::mt19937 rng(7);
    std::vector<std::uint32_t> keys(n);
    for (auto& k : keys) k = rng();

    // The same rows for both, written outside the timings.
    {
        // The same rows go to the relation and to the CSV: ID i+1, the name of key i, and QTY i
        // mod 1000.
        auto rel = RelationFile::create(dir + "/b.rda", s, ctx);
        BulkAppender out(*rel);
        std::ofstream csv(dir + "/b.csv");
        for (long i = 0; i < n; ++i) {
            std::uint8_t* r = out.slot();
            std::string nm = name_of(keys[i]);
            set_number(s.fields[0], r, i + 1);
            set_text(s.fields[1], r, nm);
            set_number(s.fields[2], r, i % 1000);
            out.commit();
            csv << i + 1 << ',' << nm << ',' << i % 1000 << '\n';
        }
        out.finish();
    }
    const std::string db = dir + "/b.db";
    // Each argument is one shell command. The CSV is imported into the table, and if this fails
    // the bench stops.
    if (run_sqlite({db, "CREATE TABLE t(id INTEGER, name TEXT, qty INTEGER);", ".mode csv", ".import " + dir + "/b.csv t"}) < 0) {
        std::fprintf(stderr, "sqlite3 shell not usable\n");
        return 1;
    }

    // Index build.
    auto t0 = Clock::now();
    // The index is built on NAME over b.rda and is written to b.x01.
    run_index_command({dir + "/b.x01", dir + "/b.rda", "NAME", nullptr, nullptr}, ctx);
    double ours_build = seconds_since(t0);
    double lite_build = run_sqlite({db, "CREATE INDEX i ON t(name);"});

    // Point lookups: the key, then the record it names.
    std::vector<long> probe(lookups);
    // The probes continue the same generator after the keys, so they pick random row positions.
    for (auto& p : probe) p = static_cast<long>(rng() % n);
    {
        std::ofstream sql(dir + "/q.sql");
        // The SQL lookups are written out before the timing starts.
        for (long p : probe) sql << "SELECT id, qty FROM t WHERE name='" << name_of(keys[p]) << "';\n";
    }
    long found = 0;
    t0 = Clock::now();
    {
        auto index = IndexFile::open(dir + "/b.x01", ctx);
        auto base = RelationFile::open(dir + "/b.rda", ctx);
        std::vector<std::uint8_t> rec(base->record_length());
        for (long p : probe) {
            // The record is zeroed and only NAME is set. That buffer is then the search key handed
            // to `find_record`.
            std::memset(rec.data(), 0, rec.size());
            set_text(s.fields[1], rec.data(), name_of(keys[p]));
            IndexCursor c = index->find_record(s, rec.data());
            std::uint32_t r = c.next();
            // A record number of 0 means no match. A hit counts only if the record reads back and
            // its name equals the probed name.
            if (r && base->read(r, rec.data()) >= 0 && get_text(s.fields[1], rec.data()) == name_of(keys[p])) ++found;
        }
    }
    double ours_find = seconds_since(t0);
    // The lookup script is fed on stdin, so the time includes the shell's start.
    double lite_find = run_sqlite({db}, dir + "/q.sql");
    if (found != lookups) std::fprintf(stderr, "lookups found %ld of %ld\n", found, lookups);

    // Two stations appending one record at a time.
    RelationFile::create(dir + "/a.rda", s, ctx)->close();
    t0 = Clock::now();
    std::vector<pid_t> kids;
    for (int c = 0; c < 2; ++c) {
        // Each child has its own StationHooks, which pause 1 ms and try up to 100000 times,
        // attached to a copy of the context. Its IDs start at c·appends, so the two ranges do not
        // overlap: 0–99999 and 100000–199999. `_exit` ends the child without running the parent's
        // cleanup.
        pid_t pid = fork();
        if (pid == 0) {
            SharingSettings set;
            set.pause = std::chrono::milliseconds(1);
            set.tries = 100000;
            StationHooks hooks(set, ctx);
            RelationContext mine = ctx;
            mine.hooks = &hooks;
            auto f = RelationFile::open(dir + "/a.rda", mine);
            std::vector<std::uint8_t> r(f->record_length());
            for (long i = 0; i < appends; ++i) {
                std::memset(r.data(), 0, r.size());
                set_number(s.fields[0], r.data(), c * appends + i);
                f->append(r.data());
            }
            _exit(0);
        }
        kids.push_back(pid);
    }
    bool ok = true;
    // `finished_ok` comes first, so every child is waited for even after one has failed.
    for (pid_t k : kids) ok = finished_ok(k) && ok;
    double ours_append = seconds_since(t0);
    // The file is reopened after both children have ended, to count the records that landed.
    std::uint32_t landed = RelationFile::open(dir + "/a.rda", ctx)->record_count();
    const std::string adb = dir + "/a.db";
    run_sqlite({adb, "PRAGMA journal_mode=WAL;", "CREATE TABLE t(id INTEGER, name TEXT, qty INTEGER);"});
    for (int c = 0; c < 2; ++c) {
        std::ofstream sql(dir + "/ins" + std::to_string(c) + ".sql");
        // `.timeout 60000` lets each shell wait up to 60 s on the other's lock instead of failing.
        sql << ".timeout 60000\nPRAGMA synchronous=OFF;\n";
        for (long i = 0; i < appends; ++i) sql << "INSERT INTO t VALUES(" << c * appends + i << ",'',0);\n";
    }
    t0 = Clock::now();
    pid_t a = spawn_sqlite({adb}, dir + "/ins0.sql"), b = spawn_sqlite({adb}, dir + "/ins1.sql");
    // `&` rather than `&&` makes sure both shells are waited for.
    bool lite_ok = finished_ok(a) & finished_ok(b);
    double lite_append = lite_ok ? seconds_since(t0) : -1;

    std::printf("records %ld, lookups %ld, appends 2 x %ld (%u landed%s)\n", n, lookups, appends, landed, ok ? "" : ", a station failed");
    ratio("index build:", ours_build, lite_build);
    ratio("point lookups:", ours_find, lite_find);
    ratio("appends, two processes:", ours_append, lite_append);
    std::filesystem::remove_all(dir);
    // The exit status is 0 only if every lookup was found and all 2 × 100000 appends landed, and 2
    // otherwise. sqlite3 failures do not change it.
    return found == lookups && landed == 2 * appends ? 0 : 2;
}
