// Interpreter statements end to end over relation variables, the keyboard and
// the error log: each procedure runs headless through the real program as
// text (.cmd) and compiled (.cmp), and both runs must leave the same screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::procedures {
namespace {

using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;

// A relation of a text, a number with two decimals, a date, an integer and a flag.
constexpr const char* kItemDefinition =
    "12 6\n"
    "NAME 2 2 0 8 32 8 0\n"
    "QTY 4 6 200 2 32 8 0\n"
    "DAY 10 8 0 1 32 8 0\n"
    "CODE 1 9 0 10 32 4 0\n"
    "TAG 11 10 0 3 32 3 0\n"
    "$\n";


using Files = std::vector<std::pair<std::string, std::string>>;

// Runs procedure `t` as text and compiled with the same files and keys; both
// screens must agree. Returns the text run.
ProgramRun run_both(const std::string& source, const std::string& keys, const Files& files = {},
                    std::vector<std::string>* logs = nullptr, std::vector<ProgramRun>* both = nullptr) {
    test_support::TwoForms setup = test_support::procedure_t(source, keys);
    setup.files = files;
    std::vector<std::string> stored;
    std::vector<ProgramRun> runs = test_support::run_text_and_compiled(setup, &stored);
    if (logs)
        for (const auto& log : stored) logs->push_back(to_utf8(log));
    if (both) {
        *both = runs;
    } else {
        EXPECT_EQ(runs[0].rows, runs[1].rows) << "text and compiled screens differ";
    }
    EXPECT_EQ(runs[0].exit_code, 0) << runs[0].err;
    EXPECT_EQ(runs[1].exit_code, 0) << runs[1].err;
    return runs[0];
}

TEST(RelationFields, ReadAndAssignedByNameDotField) {
    // Fields are set bare (`v.name = ...`) and through .sets/.setn, written,
    // read back bare in expressions, conditions and substitution, and through
    // an alias made by .setr.
    const std::string source =
        ".es\n"
        "_openw v item\n"
        "v.name = \"Alfa\"\n"
        "v.qty = 2.5 * 3\n"
        "v.code = 7\n"
        "_write v 0\n"
        ".sets v.name = \"Be\" + \"ta\"\n"
        ".setn v.code = v.code + 1\n"
        "v.qty += 0.25\n"
        "_write v 0\n"
        "_close v\n"
        "_openr r item\n"
        "_read r 0\n"
        ".sets a = r.name\n"
        ".setn b = r.code * 10 + 3.5\n"
        ".setn c = r.qty\n"
        ".if(r.code == 7) \"kod sedm\" .else \"kod jiny\"\n"
        ".if(r.name == \"Alfa\" && b > 70) \"jmeno Alfa\"\n"
        ".if([r.name] == \"Alfa\") \"v zavorkach Alfa\"\n"
        "\"prvni 'a' 'b' 'c' 'r.name' 'r.code'\"\n"
        ".setr al = r\n"
        "_read al 0\n"
        "\"druhy 'al.name' 'al.code' 'al.qty'\"\n"
        ".test al.qty\n"
        "\"test qty '$filerr' '$number' '$symtyp'\"\n"
        ".test al.name\n"
        "\"test name '$strlen' '$alphan'\"\n"
        ".sets d = al.name + \"!\"\n"
        "\"alias 'd'\"\n"
        "_close r\n";
    ProgramRun run = run_both(source, "\"bye\" CR", {{"item.rdf", kItemDefinition}});
    std::string screen = joined(run.rows);
    EXPECT_NE(screen.find("kod sedm"), std::string::npos) << screen;
    EXPECT_NE(screen.find("jmeno Alfa"), std::string::npos) << screen;
    EXPECT_NE(screen.find("v zavorkach Alfa"), std::string::npos) << screen;
    EXPECT_NE(screen.find("prvni Alfa 73.5 7.50 Alfa 7"), std::string::npos) << screen;
    EXPECT_NE(screen.find("druhy Beta 8 7.75"), std::string::npos) << screen;
    EXPECT_NE(screen.find("test qty 2 y 2"), std::string::npos) << screen;
    EXPECT_NE(screen.find("test name 8 y"), std::string::npos) << screen;
    // A text field is its whole width in expressions, as `[al.name]` is.
    EXPECT_NE(screen.find("alias Beta    !"), std::string::npos) << screen;
}

TEST(RelationFields, DottedFormsThatAreNoFieldsParseAsBefore) {
    // Numbers with a point, `.and.` connectives and names that are not
    // relation variables keep their meaning; an unknown field is refused.
    const std::string source =
        ".es\n"
        ".setn x = 3.5 + .5\n"
        ".sett f\n"
        ".setn y = 2\n"
        ".if(f.and.y == 2) \"spojka ano\"\n"
        ".if(x > 3.9 .and. x < 4.1) \"cislo 'x'\"\n"
        "_openw v item\n"
        ".onerr chyba\n"
        ".setn z = v.nic + 1\n"
        "\"nedoslo\"\n"
        ".exit\n"
        ".chyba:\n"
        "\"chyba '$filerr'\"\n";
    ProgramRun run = run_both(source, "\"bye\" CR", {{"item.rdf", kItemDefinition}});
    std::string screen = joined(run.rows);
    EXPECT_NE(screen.find("spojka ano"), std::string::npos) << screen;
    EXPECT_NE(screen.find("cislo 4.0"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("nedoslo"), std::string::npos) << screen;
    EXPECT_NE(screen.find("chyba "), std::string::npos) << screen;
}

TEST(RelationFields, SetrRefusesNamesThatAreNoRelationVariables) {
    struct Case {
        const char* line;
        const char* number;
    } cases[] = {
        {".setr al = nikdo", "100"},
        {".sets s = \"x\"\n.setr al = s", "57"},
        {".setn n = 1\n.setr al,n", "57"},
        // An alias moved to a relation of another record length.
        {"_openw r item\n_openw q (A(dd:4)) q.rda\n_openw p item p.rda\n.setr al = r\n.setr al = p\n.setr al = q", "198"},
    };
    for (const Case& c : cases) {
        std::string source = ".es\n.onerr chyba\n" + std::string(c.line) + "\n\"nedoslo\"\n.exit\n.chyba:\n\"chyba '$filerr'\"\n";
        ProgramRun run = run_both(source, "\"bye\" CR", {{"item.rdf", kItemDefinition}});
        std::string screen = joined(run.rows);
        EXPECT_NE(screen.find(std::string("chyba ") + c.number + "\n"), std::string::npos) << c.line << "\n" << screen;
    }
}

TEST(Interrupt, EscEndsARunawayProcedureLoop) {
    // A loop that never ends (by .do or by a jump back) is stopped by Esc with
    // the interruption message; the next command runs at the prompt, and an
    // .onerr handler does not swallow the interruption.
    const char* loops[] = {
        ".setn n = 0\n.do(1 == 1)\n.inc n\n.end_do\n\"nedoslo\"\n",
        ".onerr chyba\n.setn n = 0\n.znovu:\n.inc n\n.goto znovu\n.chyba:\n\"osetreno\"\n",
        ".setn n = 0\n.do(1 == 1)\n.setn n = n + 1\n.if(n < 0) .break\n.continue\n.end_do\n",
    };
    for (const char* loop : loops) {
        SCOPED_TRACE(loop);
        // (A compiled jump's line names its label as the text does: the screens agree.)
        std::vector<ProgramRun> runs;
        run_both(loop, "ESC \"dalsi\" CR \"bye\" CR", {{"dalsi.cmd", "\"dalsi prikaz\"\n"}}, nullptr, &runs);
        EXPECT_EQ(runs[0].rows, runs[1].rows);
        for (const ProgramRun& run : runs) {
            std::string screen = joined(run.rows);
            EXPECT_NE(screen.find("Přerušeno klávesou Esc"), std::string::npos) << screen;
            EXPECT_TRUE(has_row(run.rows, "dalsi prikaz")) << screen;
            EXPECT_EQ(screen.find("nedoslo"), std::string::npos) << screen;
            EXPECT_EQ(screen.find("osetreno"), std::string::npos) << screen;
        }
    }
}

TEST(Interrupt, EscEndsACountBlockLoopAndTheRelationKeepsItsRecord) {
    // An arithmetic operation whose count block never reaches its .break on
    // the first record: Esc stops it, and the record is as it was.
    const std::string source =
        "_openw v item\n"
        "v.name = \"Alfa\"\n"
        "v.code = 7\n"
        "_write v 0\n"
        "_close v\n"
        "%ari\n"
        "item.rda\n"
        ".bco\n"
        ".do()\n"
        "CODE = CODE * 1\n"
        "CODE < 0\n"
        ".break\n"
        ".end_do\n"
        ".eco\n"
        "%\n"
        "\"nedoslo\"\n";
    const std::string check = ".es\n_openr r item\n_read r 0\n\"kod 'r.code' eof '$eof'\"\n_close r\n";
    ProgramRun run = run_both(source, "ESC \"dalsi\" CR \"bye\" CR", {{"item.rdf", kItemDefinition}, {"dalsi.cmd", check}});
    std::string screen = joined(run.rows);
    EXPECT_NE(screen.find("Přerušeno klávesou Esc"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("nedoslo"), std::string::npos) << screen;
    EXPECT_TRUE(has_row(run.rows, "kod 7 eof n")) << screen;
}

TEST(Questions, PendingPullDownMenuAnswersAsksAndAskn) {
    // .pdmenc items (up to the `$` line) answer the next .asks with the chosen
    // text, .pdmen items the next .askn with the number; Esc gives empty / 0;
    // a used menu is no longer pending, so the last .asks is a typed answer.
    const std::string source =
        ".es\n"
        ".pdmenc\n"
        "Jablko\n"
        "Hruška\n"
        "Švestka\n"
        "$\n"
        ".asks ovoce Ovoce\n"
        "\"ovoce 'ovoce'\"\n"
        ".pdmen prvni,druha,treti\n"
        ".askn cislo Poradi\n"
        "\"cislo 'cislo'\"\n"
        ".pdmen a,b\n"
        ".askn nic Nic\n"
        "\"nic 'nic'\"\n"
        ".pdmen x,y\n"
        ".pdreset\n"
        ".asks jmeno Jmeno\n"
        "\"jmeno 'jmeno'\"\n";
    ProgramRun run = run_both(source, "DO CR DO DO CR ESC \"Novák\" CR \"bye\" CR");
    std::string screen = joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "ovoce Hruška")) << screen;
    EXPECT_TRUE(has_row(run.rows, "cislo 3")) << screen;
    EXPECT_TRUE(has_row(run.rows, "nic 0")) << screen;
    EXPECT_TRUE(has_row(run.rows, "jmeno Novák")) << screen;
    EXPECT_TRUE(has_row(run.rows, "Jmeno? [s]: Novák") || screen.find("Jmeno? [s]:") != std::string::npos) << screen;
}

TEST(ErrorLog, NamesEveryProcedureLevelAndMarksThePlace) {
    // An error two levels deep: the log names both levels (the caller at the
    // line of its call), the offending line and a `^` under the statement.
    Files files = {{"u.cmd", "\"u\"\n\"a\"; .break 1\n"}};
    std::vector<std::string> logs;
    run_both("\"zacatek\"\n\n.call pod(1)\n.exit\n.pod:(x)\nu\n.end_call\n", "\"bye\" CR", files, &logs);
    // Each level by the file that was opened.
    for (std::size_t i = 0; i < logs.size(); ++i) {
        const std::string& log = logs[i];
        std::size_t t = log.find(i == 0 ? "t.cmd:00006 \r\n" : "t.cmp:00006 \r\n");
        std::size_t u = log.find("u.cmd:00002 ");
        EXPECT_NE(t, std::string::npos) << log;
        EXPECT_NE(u, std::string::npos) << log;
        EXPECT_LT(t, u) << log;
    }
    // The text run marks the statement that failed.
    std::size_t line = logs[0].find("\"a\"; .break 1\r\n");
    ASSERT_NE(line, std::string::npos) << logs[0];
    std::string after = logs[0].substr(line + 15);
    EXPECT_EQ(after.substr(0, after.find('^') + 1).find_first_not_of(' '), after.find('^')) << logs[0];
}

TEST(Settings, OptionWordsSwitchTheirFacilities) {
    // display hides and shows the rows; radian changes the angles of sin();
    // the settings string follows .es / .ds;
    // with esc disabled Esc does not end a loop (the time limit does).
    const std::string source =
        ".disable display\n"
        "\"skryto\"\n"
        ".enable display\n"
        "\"videt\"\n"
        ".setn a = sin(90)\n"
        ".if(a > 0.99) \"stupne\"\n"
        ".enable radian\n"
        ".setn a = sin(90)\n"
        ".if(a < 0.9) \"radiany\"\n"
        ".disable radian\n"
        ".es\n"
        "$flg\n"
        ".sets f1 = $flg\n"
        ".ds\n"
        "$flg\n"
        ".sets f2 = $flg\n"
        ".es\n"
        "\"flg 'f1[1:3]' 'f2[1:3]'\"\n"
        ".disable esc\n"
        "end 1\n"
        ".do(1 == 1)\n"
        ".end_do\n";
    ProgramRun run = run_both(source, "ESC \"bye\" CR");
    std::string screen = joined(run.rows);
    EXPECT_FALSE(has_row(run.rows, "skryto")) << screen;
    for (const char* row : {"videt", "stupne", "radiany", "flg +ES -ES"}) EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << screen;
    EXPECT_NE(screen.find("Chyba číslo 999"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Esc"), std::string::npos) << screen;
}

}  // namespace
}  // namespace tarvo::procedures
