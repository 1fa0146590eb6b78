// Names a procedure gives itself, end to end as text (.cmd) and compiled
// (.cmp): `$` variables it defines are found like any of its variables (in
// expressions, conditions and substitution), and labels with `_` in their
// names are found by every jump.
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
using test_support::TwoForms;

std::vector<ProgramRun> run_both(const std::string& source) {
    TwoForms setup = test_support::procedure_t(source);
    setup.options.seconds = 30;
    std::vector<ProgramRun> runs = test_support::run_text_and_compiled(setup);
    EXPECT_EQ(runs[0].rows, runs[1].rows) << "text and compiled screens differ";
    for (const ProgramRun& run : runs) EXPECT_EQ(run.exit_code, 0) << run.err;
    return runs;
}

TEST(OwnDollarVariables, AreFoundByExpressionsConditionsAndSubstitution) {
    const std::string source =
        ".es\n"
        ".sets $autor = \"NOVAK\"\n"
        "\"1:'$autor'\"\n"
        ".setn $pocet = 3\n"
        ".setn k = $pocet + 1\n"
        "\"2:'k'\"\n"
        ".if($pocet == 3) \"3:plati\" .else \"3:neplati\"\n"
        ".sets s = $autor\n"
        "\"4:'s'\"\n"
        // a name the system answers by computation ($ and a letter) is the procedure's once it defines it
        ".setn $a = 7\n"
        ".setn m = $a * 2\n"
        "\"5:'m'\"\n"
        // a predefined one is the system's entry: the next statement that reports into it is seen
        ".setn $strlen = 99\n"
        ".sets r = \"abcd\"\n"
        ".test r\n"
        "\"6:'$strlen'\"\n"
        // a statement that answers into a `$` name the procedure defined writes that variable
        ".sets $ver = \"moje\"\n"
        "$ver\n"
        "\"7:'$ver'\"\n";
    for (const ProgramRun& run : run_both(source)) {
        for (const char* row : {"1:NOVAK", "2:4", "3:plati", "4:NOVAK", "5:14", "6:4", "7:Tarvo 5.90 Linux"})
            EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
    }
}

TEST(LabelsWithUnderscores, AreFoundByGotoGosubCallAndOnerr) {
    const std::string source =
        ".es\n"
        ".gosub spust_davku\n"
        "\"1:zpet\"\n"
        ".call secti_dve(2,3) r\n"
        "\"2:'r'\"\n"
        ".onerr pri_chybe\n"
        ".close #99\n"
        "\"nikdy\"\n"
        ".pri_chybe:\n"
        "\"3:chyba '$filerr'\"\n"
        ".onerr\n"
        ".goto _konec_\n"
        "\"nikdy\"\n"
        "._konec_:\n"
        "\"4:konec\"\n"
        ".exit\n"
        ".spust_davku:\n"
        "\"v davce\"\n"
        ".return\n"
        ".secti_dve:(a,b)\n"
        ".setn c = a + b\n"
        ".return(c)\n"
        ".end_call\n";
    for (const ProgramRun& run : run_both(source)) {
        for (const char* row : {"v davce", "1:zpet", "2:5", "3:chyba 111", "4:konec"})
            EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "nikdy")) << joined(run.rows);
    }
}

}  // namespace
}  // namespace tarvo::procedures
