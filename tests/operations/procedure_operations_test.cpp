// Operations run from procedures by the real program, headless: their
// answers are the lines that follow `%xxx` up to a `%` line, as text (.cmd)
// and compiled (.cmp); lines after the `%` run as statements again.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/codepages/code_page.h"
#include "relations/files/relation_file.h"
#include "relations/structure/inline_definition.h"
#include "tests/support/compile_text.h"

extern char** environ;

namespace tarvo::ops_e2e {
namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TempDir {
    std::string path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "ops-e2e-XXXXXX").string();
        path = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
};

using Row = std::pair<std::string, std::int64_t>;  // NAZEV, N

void make_relation(const TempDir& dir, const std::string& name, const std::vector<Row>& rows) {
    rel::RelationStructure s = rel::parse_inline_definition("NAZEV(re:8), N(dd:6))", rel::DefinitionOptions{});
    rel::RelationContext ctx;
    auto f = rel::RelationFile::create(dir.file(name), s, ctx);
    std::vector<std::uint8_t> rec(s.record_bytes);
    for (const Row& r : rows) {
        std::fill(rec.begin(), rec.end(), 0);
        rel::set_text(s.fields[0], rec.data(), from_utf8(r.first));
        rel::set_number(s.fields[1], rec.data(), r.second);
        f->append(rec.data());
    }
    f->close();
}

std::vector<Row> relation_rows(const TempDir& dir, const std::string& name) {
    rel::RelationContext ctx;
    std::vector<Row> out;
    if (!fs::exists(dir.file(name))) return out;
    auto f = rel::RelationFile::open(dir.file(name), ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        f->read(n, rec.data());
        std::string text = to_utf8(rel::get_text(*f->structure().find("NAZEV"), rec.data()));
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
        out.push_back({text, rel::get_number(*f->structure().find("N"), rec.data()).value_or(-1)});
    }
    return out;
}

struct ProgramRun {
    int exit_code = -1;
    std::string screen;
};

// The program on procedure `t` in `dir`; killed after a minute.
ProgramRun run_program(const TempDir& dir) {
    dir.write("run.keys", "\"bye\" CR");
    std::vector<std::string> argv{TARVO_PROGRAM, "--headless", "--keys", "run.keys", "--screen-dump", "screen.txt", "t"};
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ProgramRun run;
    int spawned = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.screen = slurp(dir.file("screen.txt"));  // the dump is UTF-8
    return run;
}

using test_support::compile;

// Sort, then restriction and projection, then a statement after the last `%`.
// The sort is given one answer line too many: it is passed over, not run.
constexpr const char* kProcedure =
    "%tri\n"
    "t.rda\n"
    "NAZEV\n"
    "\"navic\"\n"
    "%\n"
    "%zuz\n"
    "t.rda\n"
    "(N(dd:6), NAZEV(re:4)) dst.rda\n"
    "N>10\n"
    "N = N * 2\n"
    "  %\n"
    "\"hotovo\"\n"
    "bye\n";

TEST(ProcedureOperations, AnswersAreTheLinesUpToThePercentLineAsTextAndCompiled) {
    for (const char* ext : {".cmd", ".cmp"}) {
        SCOPED_TRACE(ext);
        TempDir dir;
        make_relation(dir, "t.rda", {{"IVAN", 1}, {"CHATA", 20}, {"HORA", 3}, {"CESTA", 40}, {"DŮM", 50}});
        if (std::string(ext) == ".cmd") dir.write("t.cmd", from_utf8(kProcedure));
        else dir.write("t.cmp", compile(kProcedure));
        ProgramRun run = run_program(dir);
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_EQ(relation_rows(dir, "t.rda"),
                  (std::vector<Row>{{"CESTA", 40}, {"DŮM", 50}, {"HORA", 3}, {"CHATA", 20}, {"IVAN", 1}}));
        EXPECT_EQ(relation_rows(dir, "dst.rda"), (std::vector<Row>{{"CEST", 80}, {"DŮM", 100}, {"CHAT", 40}}));
        EXPECT_NE(run.screen.find("hotovo"), std::string::npos) << run.screen;
        EXPECT_EQ(run.screen.find("navic"), std::string::npos) << run.screen;
        EXPECT_EQ(run.screen.find("Chyba"), std::string::npos) << run.screen;
    }
}

// A required answer after the `%` line: the numbered message, nothing written.
TEST(ProcedureOperations, TooFewAnswerLinesEndTheOperationWithAMessage) {
    for (const char* ext : {".cmd", ".cmp"}) {
        SCOPED_TRACE(ext);
        TempDir dir;
        make_relation(dir, "t.rda", {{"B", 2}, {"A", 1}});
        const char* source = "%zuz\nt.rda\n%\nbye\n";
        if (std::string(ext) == ".cmd") dir.write("t.cmd", source);
        else dir.write("t.cmp", compile(source));
        ProgramRun run = run_program(dir);
        EXPECT_NE(run.screen.find("Málo parametrů"), std::string::npos) << run.screen;
        EXPECT_EQ(relation_rows(dir, "t.rda"), (std::vector<Row>{{"B", 2}, {"A", 1}}));
    }
}

}  // namespace
}  // namespace tarvo::ops_e2e
