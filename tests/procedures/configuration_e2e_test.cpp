// The configuration's runtime settings (option line 3 of init5w) end to end:
// the session starts in the configured state, or in the defaults without a
// configuration, and `$flg` reports the live state after `.enable` and
// `.disable`. Every procedure runs as text and compiled.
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

// A configuration file: no colours, blank option lines 1 and 2, option
// line 3 as given, no key tables, default paths.
std::string configuration(const std::string& line3) { return "/\n\n\n" + line3 + "\n"; }

struct Case {
    const char* name;
    const char* line3;  // nullptr: no configuration file
    const char* source;
    std::vector<const char*> rows;    // shown
    std::vector<const char*> absent;  // never shown
};

void check(const Case& c) {
    SCOPED_TRACE(c.name);
    test_support::TwoForms setup = test_support::procedure_t(c.source);
    if (c.line3) setup.files = {{"init5w", configuration(c.line3)}};
    for (const ProgramRun& run : test_support::run_text_and_compiled(setup)) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        for (const char* row : c.rows) EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
        for (const char* row : c.absent) EXPECT_FALSE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
    }
}

TEST(Configuration, SettingsStringReportsTheSessionsState) {
    // `$flg` is taken before `.es` so that the substitution shown is the starting one.
    const Case cases[] = {
        {"without a configuration: the defaults",
         nullptr,
         "$flg\n.es\n\"['$flg']\"\n",
         {"[-ES-OR+EB+ED-EQ-M6+A4+BP+SS-CZ+F8+SV-EM+CH-LC+AS+M2+M3-LN-00+M4]"},
         {}},
        {"every setting as configured, then switched by the procedure",
         "+ES+OR-EB+ED+EQ+M6-A7+BP-SS+CZ-F8-SV+EM-CH+LC-AS-M2+M3+LN+45-M4",
         "$flg\n\"['$flg']\"\n"
         ".disable quiet\n.enable f8\n.disable long_name\n.ds\n$flg\n.es\n\"['$flg']\"\n",
         {"[+ES+OR-EB+ED+EQ+M6-A8+BP-SS+CZ-F8-SV+EM-CH+LC-AS-M2+M3+LN+45-M4]",
          "[-ES+OR-EB+ED-EQ+M6-A8+BP-SS+CZ+F8-SV+EM-CH+LC-AS-M2+M3-LN+45-M4]"},
         {}},
        {"a short line keeps the defaults of the settings it does not reach; `!` counts as on",
         "!ES-OR-EB",
         "$flg\n\"['$flg']\"\n",
         {"[+ES-OR-EB+ED-EQ-M6+A4+BP+SS-CZ+F8+SV-EM+CH-LC+AS+M2+M3-LN-00+M4]"},
         {}},
    };
    for (const Case& c : cases) check(c);
}

TEST(Configuration, SessionStartsInTheConfiguredState) {
    const Case cases[] = {
        {"substitution on: values are put in without .es",
         "+ES",
         ".sets a = \"hodnota\"\n\"je 'a'\"\n",
         {"je hodnota"},
         {}},
        {"substitution off by default",
         nullptr,
         ".sets a = \"hodnota\"\n\"je 'a'\"\n",
         {"je 'a'"},
         {}},
        {"display off: nothing is shown until the procedure switches it on",
         "-ES-OR-EB-ED",
         "\"skryto\"\n.enable display\n\"videt\"\n",
         {"videt"},
         {"skryto"}},
        {"old syntax: an unknown option word is passed over",
         "-ES+OR",
         ".enable nezname\n\"dale\"\n",
         {"dale"},
         {}},
        {"new syntax by default: an unknown option word is error 234",
         nullptr,
         ".onerr chyba\n.enable nezname\n\"nedoslo\"\n.exit\n.chyba:\n.es\n\"chyba '$filerr'\"\n",
         {"chyba 234"},
         {"nedoslo"}},
    };
    for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace tarvo::procedures
