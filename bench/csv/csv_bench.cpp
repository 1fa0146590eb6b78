// Import of a file of separated values as a user runs it: the real program,
// headless, on a procedure with `csv`, against the sqlite3 shell's `.import`
// of the same file into a new table and against DuckDB's `read_csv` creating
// a table in a database file (a small node script over @duckdb/node-api),
// each timed from spawning the process until it has ended (the median of
// several runs; DuckDB also held to one thread, as the other two run).
// Ratio = ours / peer, below 1 means ours is faster. DuckDB comes from the
// npm registry into the scratch folder before anything is timed; when it
// cannot be had, that peer is reported missing and skipped.
// Usage: tarvo_bench_csv [rows] [--runs N]   (rows default 1,000,000)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/whole_process.h"

namespace {

namespace fs = std::filesystem;
std::string dir;

double timed(const std::string& command) { return tarvo::bench::timed_in(dir, command); }

// Installs DuckDB's node package into `dir`/duckdb and writes the import
// script; false (with the reason printed) when npm or the package is missing.
bool prepare_duckdb(long rows) {
    if (timed("node --version > /dev/null 2>&1") < 0 || timed("npm --version > /dev/null 2>&1") < 0) {
        std::printf("DuckDB: node or npm not found, peer skipped\n");
        return false;
    }
    if (timed("npm install --prefix duckdb --no-audit --no-fund --loglevel=error @duckdb/node-api > npm.log 2>&1") < 0) {
        std::printf("DuckDB: npm install @duckdb/node-api failed (see npm.log), peer skipped\n");
        return false;
    }
    // The script reads the file as the other two do: ';' between values, a
    // heading line, a decimal comma; with "check" it also counts the rows.
    std::ofstream(dir + "/duck.js")
        << "const { DuckDBInstance } = require('./duckdb/node_modules/@duckdb/node-api');\n"
           "(async () => {\n"
           "  const db = await DuckDBInstance.create('db.duckdb');\n"
           "  const c = await db.connect();\n"
           "  if (process.argv[2] === 'one') await c.run('SET threads TO 1');\n"
           "  await c.run(\"CREATE TABLE t AS SELECT * FROM read_csv('data.csv', delim=';', header=true, "
           "decimal_separator=',')\");\n"
           "  if (process.argv[2] === 'check') {\n"
           "    const r = await c.runAndReadAll('SELECT count(*) FROM t');\n"
           "    if (String(r.getRows()[0][0]) !== process.argv[3]) throw new Error('rows: ' + r.getRows()[0][0]);\n"
           "    const v = await c.runAndReadAll('SELECT version()');\n"
           "    console.log('DuckDB ' + v.getRows()[0][0] + ' (npm @duckdb/node-api), node ' + process.version);\n"
           "  }\n"
           "  c.closeSync(); db.closeSync();\n"
           "})().catch(e => { console.error(e.message); process.exit(1); });\n";
    if (timed("rm -f db.duckdb db.duckdb.wal && node duck.js check " + std::to_string(rows) + " > duck.log 2>&1") < 0) {
        std::printf("DuckDB: the import script failed (see duck.log), peer skipped\n");
        return false;
    }
    std::string version;
    std::getline(std::ifstream(dir + "/duck.log"), version);
    std::printf("%s\n", version.c_str());
    return true;
}

double median(int runs, const std::string& prepare, const std::string& command) {
    return tarvo::bench::median_in(dir, runs, command, [&] {
        if (!prepare.empty()) timed(prepare);
    });
}

// Rows of a number, a name with Czech letters (UTF-8), an amount with a
// decimal comma, an ISO date and a quoted note holding the separator.
void write_rows(const std::string& path, long rows) {
    std::ofstream out(path, std::ios::binary);
    out << "Cislo;Jmeno;Castka;Den;Poznamka\r\n";
    const char* names[] = {"Žluťoučký kůň", "Čáp", "Šťovík", "Řeřicha", "Adam"};
    char line[160];
    for (long n = 1; n <= rows; ++n) {
        std::snprintf(line, sizeof line, "%ld;%s %ld;%ld,%02ld;20%02ld-%02ld-%02ld;\"pozn; %ld\"\r\n", n, names[n % 5], n % 977,
                      n * 37 % 100000, n % 100, n % 30, n % 12 + 1, n % 28 + 1, n % 13);
        out << line;
    }
}

}  // namespace

int main(int argc, char** argv) {
    long rows = 1000000;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else rows = std::atol(argv[i]);
    }
    std::string tmpl = (fs::temp_directory_path() / "csv-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    dir = tmpl;
    if (timed("sqlite3 -version > /dev/null") < 0) {
        std::fprintf(stderr, "sqlite3 shell not usable\n");
        return 1;
    }
    write_rows(dir + "/data.csv", rows);
    std::ofstream(dir + "/run.keys") << "\"bye\" CR\n";
    std::ofstream(dir + "/imp.cmd") << "%csv\nq5:81.\ndata.csv\ndata.rda\n\n\n%\nbye\n";
    const bool duck = prepare_duckdb(rows);
    const double ours = median(runs, "rm -f data.rda", std::string(TARVO_PROGRAM) + " --headless --keys run.keys imp > /dev/null");
    const double peer = median(runs, "rm -f db.sqlite",
                               "sqlite3 db.sqlite '.mode csv' '.separator ;' '.import data.csv t' > /dev/null");
    const double duckdb = duck ? median(runs, "rm -f db.duckdb db.duckdb.wal", "node duck.js > /dev/null") : -1;
    // DuckDB reads with every core it finds; ours and sqlite3 with one.
    const double duckdb_one = duck ? median(runs, "rm -f db.duckdb db.duckdb.wal", "node duck.js one > /dev/null") : -1;
    std::printf("csv import of %ld rows, median of %d runs, whole processes\n", rows, runs);
    std::printf("%-28s %8.3f s\n", "ours: csv -> relation", ours);
    std::printf("%-28s %8.3f s  ratio %.2f\n", "sqlite3 .import", peer, peer > 0 ? ours / peer : 0.0);
    if (duck && duckdb > 0 && duckdb_one > 0) {
        std::printf("%-28s %8.3f s  ratio %.2f\n", "DuckDB read_csv (node)", duckdb, ours / duckdb);
        std::printf("%-28s %8.3f s  ratio %.2f\n", "DuckDB read_csv, 1 thread", duckdb_one, ours / duckdb_one);
    } else {
        std::printf("%-28s %8s\n", "DuckDB read_csv (node)", duck ? "failed" : "not available");
    }
    fs::remove_all(dir);
    return ours < 0 || peer < 0 || (duck && (duckdb < 0 || duckdb_one < 0)) ? 1 : 0;
}
