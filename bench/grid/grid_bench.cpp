// The grid browser over a relation of 1,000,000 records, timed as a user
// sees it: the real program, headless, from the process start to its end.
// Each run is one key script; the start and end of an empty job are timed
// too and taken away, so the figures are what the grid itself costs:
//   first screen   the grid opened and drawn, then Esc;
//   last row       the same, then Ctrl+PgDn to the last record;
//   condition      a typed column condition ("CISLO > 500000") filtered over
//                  every record, then Esc;
//   sort           the first column sorted descending through the index tool, then Esc.
// Prints the median of several runs of each. Usage: tarvo_bench_grid [runs] [records]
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
#include <string>
#include <vector>

#include "relations/codecs/field_codec.h"
#include "relations/files/record_stream.h"
#include "relations/files/relation_file.h"
#include "relations/structure/inline_definition.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tarvo;

double run_once(const std::vector<std::string>& argv, const std::string& dir) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string here = fs::current_path().string();
    fs::current_path(dir);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    int status = 0;
    if (rc == 0) ::waitpid(pid, &status, 0);
    auto end = std::chrono::steady_clock::now();
    fs::current_path(here);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

void generate(const fs::path& dir, std::uint32_t n) {
    rel::RelationContext ctx;
    rel::RelationStructure s = rel::parse_inline_definition("CISLO(dd:7), JMENO(re:20), CENA(dd:9:2))", {});
    auto f = rel::RelationFile::create((dir / "velka.rda").string(), s, ctx);
    rel::BulkAppender out(*f);
    for (std::uint32_t i = 1; i <= n; ++i) {
        std::uint8_t* r = out.slot();
        rel::set_number(s.fields[0], r, i);
        rel::set_text(s.fields[1], r, "Zakaznik " + std::to_string(i % 977));
        rel::set_number(s.fields[2], r, static_cast<std::int64_t>(i % 100000) * 37);
        out.commit();
    }
    out.finish();
}

double median(const std::vector<std::string>& argv, const std::string& dir, int runs) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        fs::remove(fs::path(dir) / "velka.grd");
        double ms = run_once(argv, dir);
        if (ms < 0) {
            std::fprintf(stderr, "run failed\n");
            std::exit(1);
        }
        t.push_back(ms);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::uint32_t records = argc > 2 ? static_cast<std::uint32_t>(std::atoll(argv[2])) : 1000000;
    fs::path dir = fs::temp_directory_path() / ("tarvo_grid_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    generate(dir, records);
    write(dir / "empty.cmd", ".es\n");
    write(dir / "grid.cmd", ".es\n%grd\nne:1.\nvelka.rda\n%\n");
    write(dir / "esc.keys", "ESC\n");
    write(dir / "last.keys", "#374 ESC\n");
    write(dir / "cond.keys", "#321 DO DO CR \"500000\" CR DO DO DO DO CR ESC\n");
    write(dir / "sort.keys", "#356 DO DO CR ESC\n");
    write(dir / "none.keys", "\n");
    auto job = [&](const char* proc, const char* keys) {
        return std::vector<std::string>{TARVO_PROGRAM, "--headless", "--keys", keys, proc};
    };
    const double empty = median(job("empty", "none.keys"), dir.string(), runs);
    const double first = median(job("grid", "esc.keys"), dir.string(), runs) - empty;
    const double last = median(job("grid", "last.keys"), dir.string(), runs) - empty;
    const double condition = median(job("grid", "cond.keys"), dir.string(), runs) - empty;
    const double sort = median(job("grid", "sort.keys"), dir.string(), runs) - empty;
    std::printf("records %u, median of %d runs, empty job %.1f ms taken away\n", records, runs, empty);
    std::printf("first screen     %8.1f ms\n", first);
    std::printf("to the last row  %8.1f ms\n", last);
    std::printf("column condition %8.1f ms\n", condition);
    std::printf("sort descending  %8.1f ms\n", sort);
    if (!std::getenv("TARVO_BENCH_KEEP")) fs::remove_all(dir);
    else std::printf("kept %s\n", dir.c_str());
    return 0;
}
