// Window, mouse and sound statements end to end through the real program,
// headless: without a window they change nothing, answer as a window never
// touched would, and never block; out-of-range arguments are errors. Each
// procedure runs as text and compiled, and both runs must leave the same screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::procedures {
namespace {

using test_support::has_row;
using test_support::joined;

struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> rows;    // shown
    std::vector<std::string> absent;  // never shown
};

void check(const Case& c) {
    SCOPED_TRACE(c.name);
    test_support::TwoForms setup = test_support::procedure_t(".es\n" + c.source);
    // Headless nothing is played, so the file need only exist.
    setup.files = {{"tone.wav", "RIFF"}};
    auto runs = test_support::run_text_and_compiled(setup);
    EXPECT_EQ(runs[0].rows, runs[1].rows) << "text and compiled screens differ";
    for (const auto& run : runs) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        for (const auto& row : c.rows) EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
        for (const auto& row : c.absent) EXPECT_FALSE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
    }
}

TEST(WindowStatements, HeadlessTheyChangeNothingAndAnswerZero) {
    const Case cases[] = {
        {"show states, focus and the notification icon",
         ".gomin\n.gomax\n.gomid\n.gowin\n.setfocus\n.gonone \"Tarvo\"\n\"skryto '$exstat'\"\n", {"skryto 0"}, {}},
        {"the global hot key is not had without a window",
         ".external_hotkey 316\n\"klavesa '$exstat'\"\n", {"klavesa 0"}, {}},
        {"the pointer shape and the last mouse event",
         ".setmcur(3)\n.getmouse\n\"mys '$strlen' '$filerr' '$exstat' '$stav'\"\nmou 0\nmour 0\n\"dal\"\n",
         {"mys 0 0 0 0", "dal"}, {}},
    };
    for (const auto& c : cases) check(c);
}

TEST(WindowStatements, ArgumentsOutOfRangeAreErrors) {
    const Case cases[] = {
        {"pointer 13", ".setmcur(13)\n\"dal\"\n", {"Chyba číslo 016: 13"}, {"dal"}},
        {"hot key 0", ".external_hotkey 0\n\"dal\"\n", {"Chyba číslo 016: 0"}, {"dal"}},
    };
    for (const auto& c : cases) check(c);
}

TEST(SoundStatements, HeadlessTheyAreSilentAndNeverBlock) {
    const Case cases[] = {
        {"error signal switched on and off, a WAV file played (silently)",
         ".sound\n.nosound\n.sound\n.play tone.wav\n\"hrano '$exstat'\"\n", {"hrano 0"}, {}},
        {"a missing file is error 111", ".play neni.wav\n\"dal\"\n", {"Chyba číslo 111: neni.wav"}, {"dal"}},
    };
    for (const auto& c : cases) check(c);
}

}  // namespace
}  // namespace tarvo::procedures
