// Key statements of procedures and the Pause key, end to end through the real
// program, headless: keys come from the key script, every procedure runs as
// text and compiled, and both runs must leave the same screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::procedures {
namespace {

using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

// Runs procedure t as text and compiled with the same keys; both screens
// must agree and both runs end normally. Returns the text run.
ProgramRun run_both(const std::string& source, const std::string& keys,
                    const test_support::HeadlessOptions& options = {}) {
    test_support::TwoForms setup = test_support::procedure_t(source, keys);
    setup.options = options;
    std::vector<ProgramRun> runs = test_support::run_text_and_compiled(setup);
    EXPECT_EQ(runs[0].exit_code, 0) << "text: " << runs[0].err;
    EXPECT_EQ(runs[1].exit_code, 0) << "compiled: " << runs[1].err;
    EXPECT_EQ(runs[0].rows, runs[1].rows) << "text and compiled screens differ";
    return runs[0];
}

TEST(PauseKey, WaitsBeforeTheNextStatementForAKeyThatIsUsedUp) {
    // The Pause key is met when a key read passes it; the next statement
    // waits for a key and uses it up. .wtest shows what is left.
    const std::string source =
        ".es\n"
        ".getkey a\n"
        ".getkey b\n"
        ".wtest c\n"
        "\"klavesy 'a' 'b' 'c'\"\n";
    struct Case {
        const char* keys;
        const char* row;
    } cases[] = {
        {"PAUSE \"x\" \"y\" \"z\"", "klavesy 120 122 0"},  // y ends the pause before .getkey b
        {"\"x\" pause \"y\" \"z\"", "klavesy 120 121 0"},  // z ends the pause before .wtest
        {"\"x\" \"y\" \"z\"", "klavesy 120 121 122"},
    };
    for (const Case& c : cases) {
        ProgramRun run = run_both(source, c.keys);
        EXPECT_TRUE(has_row(run.rows, c.row)) << c.keys << "\n" << joined(run.rows);
    }
}

TEST(PauseKey, ScriptThatEndsDuringAPauseEndsTheRunAsAnyKeyWaitDoes) {
    Workspace dir;
    dir.write_text("t.cmd", ".getkey a\n.getkey b\n\"dal\"\n");
    ProgramRun run = test_support::run_headless(dir, "\"x\" PAUSE \"y\"", {"t"});
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_NE(run.err.find("pause"), std::string::npos) << run.err;
    EXPECT_FALSE(has_row(run.rows, "dal")) << joined(run.rows);
}

TEST(PauseKey, PressedAtTheCommandLineHoldsNoProcedureStartedLater) {
    // PAUSE is read with the command line that starts t: the request is
    // dropped there, so t's first key read gets x.
    test_support::TwoForms setup = test_support::procedure_t(".es\n.getkey a\n\"prvni 'a'\"\n", "\"t\" PAUSE CR \"x\" \"y\"");
    setup.entry.clear();
    for (const ProgramRun& run : test_support::run_text_and_compiled(setup))
        EXPECT_TRUE(has_row(run.rows, "prvni 120")) << joined(run.rows);
}

TEST(KeyStatements, TypedKeysComeFirstInOrderThenTheScript) {
    // .put $key types numbers as codes and texts character by character;
    // .getkey, .wtest and !.test take them before the script's keys.
    const std::string source =
        ".es\n"
        ".put $key 65, \"bc\", $ESC\n"
        ".put $key 300 + 15\n"
        ".getkey a\n"
        ".wtest b\n"
        "\"prvni 'a' 'b' '$strlen'\"\n"
        "!.test c\n"
        ".getkey d\n"
        ".getkey e\n"
        ".getkey f\n"
        "\"dalsi 'c' 'd' 'e' 'f'\"\n"
        ".put $key \"k\", 13\n"
        "$key\n"
        "\"dolar '$strlen' '$key'\"\n"
        ".read $key\n"
        "\"cteni '$key'\"\n";
    ProgramRun run = run_both(source, "\"q\"");
    EXPECT_TRUE(has_row(run.rows, "prvni 65 98 98")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "dalsi 99 27 315 113")) << joined(run.rows);
    // The $key statement and .read $key take typed keys as well.
    EXPECT_TRUE(has_row(run.rows, "dolar 107 k")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "cteni 13")) << joined(run.rows);
}

TEST(KeyStatements, ClearDropsTypedKeysAndWtestFindsNoneWaiting) {
    // The script is used up before the test looks: no key waits anywhere.
    const std::string source =
        ".es\n"
        ".getkey a\n"
        ".put $key \"xyz\"\n"
        ".clear $key\n"
        ".wtest b\n"
        "\"po 'a' 'b' '$strlen'\"\n"
        ".put $key 7\n"
        "!.test c\n"
        "!.test c\n"
        "\"vykricnik 'c' '$strlen'\"\n";
    ProgramRun run = run_both(source, "\"q\"");
    EXPECT_TRUE(has_row(run.rows, "po 113 0 0")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "vykricnik 0 0")) << joined(run.rows);
}

TEST(KeyStatements, PauseAndWaitUseUpAKeyAndAPauseWithSecondsEndsWithoutOne) {
    const std::string source =
        ".es\n"
        ".pause 0\n"
        "\"pauza '$strlen'\"\n"
        ".wait\n"
        "\"cekani '$strlen'\"\n"
        ".pause 2\n"
        "\"s limitem '$strlen'\"\n"
        ".setn n = 1\n"
        ".pause n\n"
        "\"limit vyprsel '$strlen'\"\n";
    ProgramRun run = run_both(source, "\"p\" ESC \"w\"");
    EXPECT_TRUE(has_row(run.rows, "pauza 112")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "cekani 27")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "s limitem 119")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "limit vyprsel 0")) << joined(run.rows);
}

TEST(KeyStatements, BadArgumentsAreNumberedErrorsAndTypeNothing) {
    struct Case {
        const char* line;
        const char* number;
    } cases[] = {
        {".put $key 0", "16"},
        {".put $key 65536", "16"},
        {".put $key 65, 0", "16"},  // checked whole: the 65 is not typed either
        {".put $key 65,", "16"},
        {".put $key", "16"},
        {".getkey a b", "16"},
        {".pause -1", "16"},
        {".pause \"dlouho\"", "16"},
        {".get_path_onedrive a,b", "16"},
        // Statements whose meaning nothing fixes stay "not available".
        {".gt dale", "68"},
        {".bsrvcmd", "68"},
        {".ifnth", "68"},
        {".startnet x", "68"},
        {".startusr x", "68"},
    };
    for (const Case& c : cases) {
        const std::string source = std::string(".es\n.onerr chyba\n") + c.line +
                                   "\n\"prosel\"\n.exit\n.chyba:\n.wtest k\n\"chyba '$filerr' 'k'\"\n";
        ProgramRun run = run_both(source, "");
        EXPECT_TRUE(has_row(run.rows, std::string("chyba ") + c.number + " 0")) << c.line << "\n" << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "prosel")) << c.line;
    }
}

TEST(KeyStatements, CloudFolderComesFromTheEnvironmentOrIsEmpty) {
    const std::string source =
        ".es\n"
        ".sets p = \"neco\"\n"
        ".get_path_onedrive p\n"
        ".test p\n"
        "\"slozka '$strlen' /'p'/\"\n";
    Workspace cloud;
    test_support::HeadlessOptions unset;
    unset.environment = {"OneDrive", "ONEDRIVE"};
    test_support::HeadlessOptions set;
    set.environment = {"OneDrive=" + cloud.path(), "ONEDRIVE"};
    test_support::HeadlessOptions missing;
    missing.environment = {"OneDrive=" + cloud.path() + "/nic", "ONEDRIVE"};

    EXPECT_TRUE(has_row(run_both(source, "", unset).rows, "slozka 0 //"));
    EXPECT_TRUE(has_row(run_both(source, "", missing).rows, "slozka 0 //"));
    std::string screen = joined(run_both(source, "", set).rows);
    std::string leaf = cloud.path().substr(cloud.path().rfind('/') + 1);
    EXPECT_NE(screen.find(leaf + "/"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("slozka 0 "), std::string::npos) << screen;
}

}  // namespace
}  // namespace tarvo::procedures
