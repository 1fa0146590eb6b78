// A table of a private PostgreSQL cluster fetched into a relation through
// the ODBC layer (bound row arrays, records appended in blocks) against
// psql's `\copy ... to` of the same rows into a file. The cluster is started
// in a temporary directory and stopped at the end; loading the table is not
// timed. Prints both times and their ratio, from start to end and in
// processor time (ours: this process; psql: the child; the server's share
// is left out of both). A third line gives the ODBC driver alone: the same
// SELECT fetched in the same blocks into the same bound arrays, nothing done
// with the values, so what is ours and what is the driver's can be told apart.
// Usage: tarvo_bench_odbc [rows] [runs]   (default 1,000,000 rows, 3 runs;
// the medians of the runs are shown)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/odbc/odbc_api.h"
#include "relations/files/relation_file.h"
#include "relations/files/relation_reference.h"
#include "relations/odbc/data_source_relation.h"
#include "tests/odbc/data_sources.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double cpu_of(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarvo;
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
    const std::string password = "bench-heslo";
    odbc_e2e::PostgresCluster pg(password);
    if (pg.bin().empty()) {
        std::printf("skipped: %s\n", pg.why_not().c_str());
        return 0;
    }
    if (!pg.ready()) {
        std::printf("the cluster did not start: %s\n", pg.why_not().c_str());
        return 1;
    }
    odbc_e2e::Shell load = pg.psql("tarvo", "CREATE TABLE pohyb(nazev varchar(12), n integer, cena numeric(10,2), den date);"
                                            "INSERT INTO pohyb SELECT 'zbozi' || (i % 1000), i, i * 0.25, date '2020-01-01' + (i % 3000) "
                                            "FROM generate_series(1, " + std::to_string(rows) + ") AS i;");
    if (load.status == 0) load = pg.psql("tarvo", "VACUUM ANALYZE pohyb");
    if (load.status != 0) {
        std::printf("loading failed: %s\n", load.out.c_str());
        return 1;
    }
    odbc_e2e::OdbcConfig config;
    config.dir = pg.dir();
    config.add("bench_pg", pg.odbc_lines());
    config.write();
    ::setenv("ODBCINI", (pg.dir() + "/odbc.ini").c_str(), 1);
    ::setenv("ODBCSYSINI", pg.dir().c_str(), 1);
    ::chdir(pg.dir().c_str());

    // Each of the three is timed `runs` times, in turn; the medians are shown.
    struct Times {
        std::vector<double> wall, cpu;
        void add(double w, double c) {
            wall.push_back(w);
            cpu.push_back(c);
        }
        static double median(std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.empty() ? 0 : v[v.size() / 2];
        }
        double w() const { return median(wall); }
        double c() const { return median(cpu); }
    } psql, ours, driver, executed;
    rel::RelationContext ctx;
    ctx.station = 1;
    std::size_t at = 0;
    rel::RelationRef ref = rel::parse_relation_reference("{{[bench_pg;tarvo;" + password + "]\\pohyb}}", at);
    std::uint32_t fetched = 0;
    long driver_rows = 0;
    for (int run = 0; run < runs; ++run) {
        // psql's copy of the same rows to a file, over the same socket.
        Clock::time_point t0 = Clock::now();
        double c0 = cpu_of(RUSAGE_CHILDREN);
        odbc_e2e::Shell copy = odbc_e2e::shell("PGPASSWORD=" + password + " " + pg.bin() + "/psql -X -q -h " + pg.dir() + " -p " +
                                               std::to_string(pg.port()) + " -U tarvo -d tarvo -c " +
                                               odbc_e2e::shell_quote("\\copy pohyb to '" + pg.dir() + "/copy.txt'"));
        psql.add(since(t0), cpu_of(RUSAGE_CHILDREN) - c0);
        if (copy.status != 0) {
            std::printf("psql failed: %s\n", copy.out.c_str());
            return 1;
        }

        // Ours: the table opened as a relation, read whole into the station's file.
        t0 = Clock::now();
        c0 = cpu_of(RUSAGE_SELF);
        {
            auto file = odbc_rel::open_data_source_relation(ref, ctx, rel::OpenIntent::Read, nullptr);
            fetched = file->record_count();
            file->close();
        }
        ours.add(since(t0), cpu_of(RUSAGE_SELF) - c0);

        // The driver alone: the same SELECT and bindings, every block fetched
        // and no value looked at, the floor under our figure.
        t0 = Clock::now();
        c0 = cpu_of(RUSAGE_SELF);
        driver_rows = 0;
        {
            odbc::Connection conn("bench_pg", "tarvo", password);
            odbc::Cursor cursor(conn, "SELECT * FROM \"pohyb\"", odbc_rel::kFetchRows);
            executed.add(since(t0), 0);
            while (cursor.next_block()) driver_rows += static_cast<long>(cursor.block_size());
        }
        driver.add(since(t0), cpu_of(RUSAGE_SELF) - c0);
    }

    std::printf("%ld rows, medians of %d runs: ODBC into a relation %.3f s (%u records), psql \\copy to a file %.3f s, ratio %.2f\n",
                rows, runs, ours.w(), fetched, psql.w(), ours.w() / psql.w());
    std::printf("processor time without the server: ODBC into a relation %.3f s, psql %.3f s, ratio %.2f\n", ours.c(), psql.c(),
                ours.c() / psql.c());
    std::printf("the driver alone (same SELECT and bindings, values not looked at) %.3f s (processor %.3f s; connect and "
                "SELECT %.3f s), psql %.3f s, ratio %.2f; ours / driver alone %.2f\n",
                driver.w(), driver.c(), executed.w(), psql.w(), driver.w() / psql.w(), ours.w() / driver.w());
    return fetched == static_cast<std::uint32_t>(rows) && driver_rows == rows ? 0 : 1;
}
