// N rows (default 1,000,000: a 20-character name, a NUMERIC(10,2), an
// integer and a date) of a SQLite table fetched into a relation through our
// ODBC layer (unixODBC and the SQLite driver, private odbc.ini and
// odbcinst.ini) against the sqlite3 shell writing the same rows as CSV to
// /dev/null. The table is made first, not timed.
//   tarvo_bench_odbc [rows]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "relations/files/relation_file.h"
#include "relations/foreign/odbc_table.h"

using namespace tarvo;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned long rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    char dir[] = "/tmp/tarvo-odbc-bench-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    const std::string d = dir, db = d + "/velka.db";
    std::ofstream(d + "/odbcinst.ini") << "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n";
    std::ofstream(d + "/odbc.ini") << "[velka]\nDriver=SQLite3\nDatabase=" << db << "\n";
    ::setenv("ODBCSYSINI", dir, 1);
    ::setenv("ODBCINI", (d + "/odbc.ini").c_str(), 1);
    const std::string make = "sqlite3 " + db +
                             " \"CREATE TABLE t (NAZEV VARCHAR(20), CENA NUMERIC(10,2), POCET INTEGER, DEN DATE);"
                             " WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                             std::to_string(rows - 1) +
                             ") INSERT INTO t SELECT 'zbozi ' || i, (i % 100000) * 0.07, i % 1000,"
                             " date('2000-01-01', '+' || (i % 9000) || ' days') FROM n;\"";
    if (std::system(make.c_str()) != 0) return 1;

    rel::RelationContext ctx;
    auto t0 = std::chrono::steady_clock::now();
    std::uint32_t count = 0;
    {
        auto f = foreign::open_odbc_table("{{[velka;;]\\t}}", ctx);
        count = f->record_count();
    }
    const double ours = seconds_since(t0);

    auto t1 = std::chrono::steady_clock::now();
    const std::string shell = "sqlite3 -csv " + db + " \"SELECT * FROM t\" > /dev/null";
    int rc = std::system(shell.c_str());
    const double theirs = seconds_since(t1);

    std::printf("fetch %lu rows: ours %.2f s (%u records), sqlite3 -csv %.2f s%s, ratio %.2f\n", rows, ours, count, theirs,
                rc == 0 ? "" : " (failed)", theirs / ours);
    std::remove(db.c_str());
    std::remove((d + "/odbc.ini").c_str());
    std::remove((d + "/odbcinst.ini").c_str());
    ::rmdir(dir);
    return 0;
}
