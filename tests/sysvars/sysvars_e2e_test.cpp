// System variables and the block statements end to end: procedures run
// headless through the real program as text (.cmd), compiled (.cmp) and
// scrambled (.crt); the three runs must leave the same screen.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/codepages/code_page.h"
#include "language/compiler/crt_scramble.h"
#include "language/compiler/line_source.h"
#include "language/compiler/procedure_compiler.h"
#include "tests/support/program_run.h"

namespace tarvo::sysvars_e2e {
namespace {

using test_support::has_row;
using test_support::has_row_starting;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

ProgramRun run_program(const Workspace& dir, const std::string& keys, const std::vector<std::string>& arguments) {
    return test_support::run_headless(dir, keys, arguments);
}

std::string compile(const std::string& utf8_source, bool scrambled) {
    std::string messages;
    auto source = compiled::text_source(from_utf8(utf8_source));
    auto result = compiled::compile_procedure(*source, [&](std::string_view m) { messages += to_utf8(m) + "\n"; });
    EXPECT_TRUE(result.ok()) << messages << utf8_source;
    return scrambled ? compiled::scramble(result.bytes) : result.bytes;
}

// Runs procedure `t` as text, compiled and scrambled; returns the text run's
// screen after checking that the three agree.
std::vector<std::string> run_three_ways(const std::string& source, const std::string& keys,
                                        const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    std::vector<ProgramRun> runs;
    for (const char* ext : {".cmd", ".cmp", ".crt"}) {
        Workspace dir;
        for (const auto& [name, text] : extra) dir.write_bytes(name, from_utf8(text));
        if (std::string(ext) == ".cmd") dir.write_bytes(std::string("t") + ext, from_utf8(source));
        else dir.write_bytes(std::string("t") + ext, compile(source, std::string(ext) == ".crt"));
        runs.push_back(run_program(dir, keys, {"t"}));
        EXPECT_EQ(runs.back().exit_code, 0) << ext << "\n" << runs.back().err << joined(runs.back().rows);
    }
    EXPECT_EQ(runs[0].rows, runs[1].rows) << "text and compiled screens differ";
    EXPECT_EQ(runs[0].rows, runs[2].rows) << "text and scrambled screens differ";
    return runs[0].rows;
}

TEST(SystemVariables, PredefinedComputedAndStatementAnswers) {
    const std::string source =
        ".es\n"
        "\"eof='$eof' cxx='$cxx' vstsou='$vstsou' uxx='$uxx'\"\n"
        "$ver\n"
        "\"ver='$ver'\"\n"
        "$vid\n"
        "\"vid='$vid'\"\n"
        "$flg\n"
        ".setn n = $ESC\n"
        ".setn f = $F1\n"
        "\"esc='n' f1='f'\"\n"
        "$key\n"
        ".if($strlen == $ESC) \"klávesa Esc\"\n"
        "$key\n"
        ".if($strlen == $F1) \"klávesa F1\"\n"
        ".if($key == \" \") \"znak mezera\"\n"
        ".setn r = $htr\n"
        ".setn s = $hts\n"
        "\"obrazovka 'r' x 's'\"\n"
        ".if($d2000 > 72000) \"den po roce 2026\"\n"
        ".sets h = $time\n"
        ".if(h != \"07:00:00\") \"čas z hodin\"\n"
        "$net\n"
        ".sets ip = $ip\n"
        "$pc\n"
        ".if($poc2 >= 32) \"bitů ano\"\n";
    auto rows = run_three_ways(source, "ESC F1 \"bye\" CR");
    for (const char* want :
         {"eof=y cxx=<00000> vstsou=0000,0000,0000,0000 uxx=<000:000:000-000:000:000-00>", "ver=Tarvo 5.90 Linux",
          "esc=27 f1=315", "klávesa Esc", "klávesa F1", "znak mezera", "den po roce 2026", "čas z hodin", "bitů ano"})
        EXPECT_TRUE(has_row(rows, want)) << want << "\n" << joined(rows);
    EXPECT_TRUE(has_row_starting(rows, "vid=VMG")) << joined(rows);
    EXPECT_TRUE(has_row_starting(rows, "obrazovka ")) << joined(rows);
    EXPECT_FALSE(has_row_starting(rows, "Chyba")) << joined(rows);
}

TEST(BlockStatements, OutsideABlockTheyAreRefused) {
    for (const char* statement : {".co(qa = 1)", ".pr(x)", ".bco", ".se(a == 1)"}) {
        SCOPED_TRACE(statement);
        const std::string source = std::string("\"před\"\n") + statement + "\n\"po\"\n";
        auto rows = run_three_ways(source, "\"bye\" CR");
        EXPECT_TRUE(has_row_starting(rows, "Chyba číslo 075")) << joined(rows);
        EXPECT_TRUE(has_row(rows, "t:2")) << joined(rows);
        EXPECT_TRUE(has_row(rows, "před")) << joined(rows);
        EXPECT_FALSE(has_row(rows, "po")) << joined(rows);
    }
}

TEST(SystemVariables, CompileCommandReportsItsStatus) {
    const std::string source =
        ".es\n"
        "ktcmp chybna /sr\n"
        "\"chybna '$exstat'\"\n"
        "ktcmp dobra /sr\n"
        "\"dobra '$exstat'\"\n";
    auto rows = run_three_ways(source, "\"bye\" CR", {{"chybna.cmd", ".sets x=1\n.nonsense\n"}, {"dobra.cmd", "\"a\"\n"}});
    EXPECT_TRUE(has_row(rows, "chybna 4")) << joined(rows);
    EXPECT_TRUE(has_row(rows, "dobra 1")) << joined(rows);
}

}  // namespace
}  // namespace tarvo::sysvars_e2e
