// System variables and the block statements end to end: procedures run
// headless through the real program as text (.cmd), compiled (.cmp) and
// scrambled (.crt); the three runs must leave the same screen.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/codepages/code_page.h"
#include "language/values/day_code.h"
#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::sysvars_e2e {
namespace {

using test_support::has_row;
using test_support::has_row_starting;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

// Runs procedure `t` as text, compiled and scrambled; returns the text run's
// screen after checking that the three agree.
std::vector<std::string> run_three_ways(const std::string& source, const std::string& keys,
                                        const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    test_support::TwoForms setup = test_support::procedure_t(source, keys);
    setup.files = extra;
    setup.scrambled_too = true;
    std::vector<ProgramRun> runs = test_support::run_text_and_compiled(setup);
    for (const ProgramRun& run : runs) EXPECT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    EXPECT_EQ(runs[0].rows, runs[1].rows) << "text and compiled screens differ";
    EXPECT_EQ(runs[0].rows, runs[2].rows) << "text and scrambled screens differ";
    return runs[0].rows;
}

// The system clock as the procedure's clock variables show it: the day code
// of a date and the time as hh:mm:ss, `seconds` from now.
struct ClockNow {
    std::int32_t day = 0;
    std::string time;
};
ClockNow clock_in(int seconds) {
    std::time_t t = std::time(nullptr) + seconds;
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return {day_code(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), text};
}

// A condition that holds when $d2000 and $time were read from the clock
// during the next ten minutes (a run that crosses midnight included).
std::string clock_conditions() {
    ClockNow from = clock_in(-1), to = clock_in(600);
    std::string day = "$d2000 == " + std::to_string(from.day) + " || $d2000 == " + std::to_string(to.day);
    std::string time = "h >= \"" + from.time + "\" " + (from.time <= to.time ? "&&" : "||") + " h <= \"" + to.time + "\"";
    return ".if(" + day + ") \"den z hodin\"\n"
           ".sets h = $time\n"
           ".if(" + time + ") \"čas z hodin\"\n";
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
        + clock_conditions() +
        "$net\n"
        ".sets ip = $ip\n"
        "$pc\n"
        ".if($poc2 >= 32) \"bitů ano\"\n";
    auto rows = run_three_ways(source, "ESC F1 \"bye\" CR");
    for (const char* want :
         {"eof=y cxx=<00000> vstsou=0000,0000,0000,0000 uxx=<000:000:000-000:000:000-00>", "ver=Tarvo 5.90 Linux",
          "esc=27 f1=315", "klávesa Esc", "klávesa F1", "znak mezera", "den z hodin", "čas z hodin", "bitů ano"})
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
