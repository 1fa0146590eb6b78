// Appends and reads back N records (default 1,000,000) of a ten-field
// relation, then has the sqlite3 shell import and read the same rows, and
// prints both times and their ratios. Usage: tarvo_bench_relations [records]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "relations/codecs/field_codec.h"
#include "relations/files/record_stream.h"
#include "relations/files/relation_file.h"
#include "relations/structure/inline_definition.h"

// Declared here so that posix_spawnp can hand the benchmark's own environment, including PATH, on
// to sqlite3.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace tarvo::rel;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs sqlite3 with the arguments; the time it took, or a negative value.
double run_sqlite(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string prog = "sqlite3";
    argv.push_back(prog.data());
    // posix_spawnp takes non-const char pointers, so the arguments are copied into strings whose
    // buffers may be passed; the copy must live until the spawn returns.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to /dev/null so that the query results do not mix with the
    // report; its standard error still reaches the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so the time includes starting the sqlite3 process and
    // loading it.
    auto t0 = Clock::now();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn, for example sqlite3 not on PATH, gives -1, which main reports after
    // printing.
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    double t = seconds_since(t0);
    // A nonzero exit status or an end by a signal also counts as failure and gives -1.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

// The loops index this with i % 8 and kCities with i % 6, so these counts and the moduli must
// change together.
const char* const kNames[] = {"Novak", "Svoboda", "Dvorak", "Cerny", "Prochazka", "Kucera", "Vesely", "Horak"};
const char* const kCities[] = {"Praha", "Brno", "Ostrava", "Plzen", "Olomouc", "Liberec"};

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::string tmpl = (std::filesystem::temp_directory_path() / "relbench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why it gets the string's writable buffer.
    if (!::mkdtemp(tmpl.data())) return 1;
    const std::string dir = tmpl;

    RelationContext ctx;
    ctx.checking = RecordChecking::On;
    // The field order here fixes the indexes used below: f[4] is PRICE, f[5] DAY and f[9] TS.
    auto s = parse_inline_definition(
        "ID(dd:9), NAME(re:20), CITY(re:16), QTY(dd:6), PRICE(dd:8:2), DAY(da), CODE(cc:1000), FLAG(cc:1), NOTE(re:12), "
        "TS(dt))",
        DefinitionOptions{});
    // These pointers point into s.fields, so s must outlive every use of f.
    const FieldDescriptor* f[10];
    for (int i = 0; i < 10; ++i) f[i] = &s.fields[i];

    // Ours: append.
    auto t0 = Clock::now();
    {
        // The scope closes the appender and the file before the clock is read, so closing counts
        // in the append time.
        auto rel = RelationFile::create(dir + "/bench.rda", s, ctx);
        BulkAppender out(*rel);
        for (long i = 0; i < n; ++i) {
            std::uint8_t* rec = out.slot();
            set_number(*f[0], rec, i + 1);
            set_text(*f[1], rec, kNames[i % 8]);
            set_text(*f[2], rec, kCities[i % 6]);
            set_number(*f[3], rec, i % 1000);
            // The CSV line and the final report both treat this value as hundredths; for example i
            // = 3 gives 111, written as 1.11.
            set_number(*f[4], rec, (i * 37) % 10000000);
            // Years 2000 to 2024, months 1 to 12 and days 1 to 28, so every date exists in every
            // month.
            set_date(*f[5], rec, CivilDate{2000 + static_cast<int>(i % 25), 1 + static_cast<int>(i % 12), 1 + static_cast<int>(i % 28)});
            set_number(*f[6], rec, i % 1000);
            set_number(*f[7], rec, i & 1);
            set_text(*f[8], rec, "poznamka");
            set_datetime(*f[9], rec, DateTime{2024, 1 + static_cast<int>(i % 12), 1 + static_cast<int>(i % 28), static_cast<int>(i % 24), static_cast<int>(i % 60), 0, 0});
            out.commit();
        }
        // finish runs before the appender leaves its scope, while the relation it writes to is
        // still open.
        out.finish();
    }
    double ours_append = seconds_since(t0);

    // Ours: sequential read, summing the price.
    t0 = Clock::now();
    std::int64_t sum = 0;
    long count = 0;
    {
        auto rel = RelationFile::open(dir + "/bench.rda", ctx);
        RecordCursor in(*rel);
        while (const std::uint8_t* rec = in.next()) {
            // A record without a price adds 0 rather than stopping the sum.
            sum += get_number(*f[4], rec).value_or(0);
            ++count;
        }
    }
    double ours_read = seconds_since(t0);

    // sqlite3: the same rows from a CSV file (written outside the timing).
    {
        // The scope closes the stream, so the CSV is complete on disk before sqlite3 imports it.
        std::ofstream csv(dir + "/bench.csv");
        char line[256];
        for (long i = 0; i < n; ++i) {
            long p = (i * 37) % 10000000;
            // The values match the append loop field for field; the price p is split into units
            // and hundredths, so p = 111 prints as 1.11.
            std::snprintf(line, sizeof line, "%ld,%s,%s,%ld,%ld.%02ld,%04ld-%02ld-%02ld,%ld,%ld,poznamka,2024-%02ld-%02ld %02ld:%02ld:00\n",
                          i + 1, kNames[i % 8], kCities[i % 6], i % 1000, p / 100, p % 100, 2000 + i % 25, 1 + i % 12,
                          1 + i % 28, i % 1000, i & 1, 1 + i % 12, 1 + i % 28, i % 24, i % 60);
            csv << line;
        }
    }
    const std::string db = dir + "/bench.db";
    // One sqlite3 process creates the database file, makes the table and imports the CSV, in
    // argument order; all of it is timed.
    double lite_append = run_sqlite({db,
                                     "CREATE TABLE t(id INTEGER, name TEXT, city TEXT, qty INTEGER, price NUMERIC, day TEXT, "
                                     "code INTEGER, flag INTEGER, note TEXT, ts TEXT);",
                                     ".import --csv " + dir + "/bench.csv t"});
    // A second process reopens the database, so this read time includes opening the file.
    double lite_read = run_sqlite({db, "SELECT count(*), sum(price) FROM t;"});

    // The sum is in hundredths, so 123456 prints as 1234.56.
    std::printf("records: %ld (read back %ld, price sum %lld.%02lld)\n", n, count, static_cast<long long>(sum / 100),
                static_cast<long long>(sum % 100));
    std::printf("append: relation %.3f s, sqlite3 %.3f s, ratio sqlite3/relation %.2f\n", ours_append, lite_append,
                lite_append / ours_append);
    std::printf("read:   relation %.3f s, sqlite3 %.3f s, ratio sqlite3/relation %.2f\n", ours_read, lite_read,
                lite_read / ours_read);
    // Failed sqlite3 runs still reach the ratios above as negative times, so this line marks them.
    if (lite_append < 0 || lite_read < 0) std::printf("sqlite3 failed or is missing\n");
    std::filesystem::remove_all(dir);
    return 0;
}
