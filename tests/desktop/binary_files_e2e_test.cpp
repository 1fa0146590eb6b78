// Binary files of procedures end to end: a file written at moving positions
// through a temporary file, then read back by offset in every show; the
// bytes on disk are checked by the test itself. Wrong use ends in its error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::desktop_tests {
namespace {

using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;
using test_support::TwoForms;
using test_support::Workspace;

TEST(BinaryFiles, WrittenAtPositionsAndReadBackInEveryShow) {
    TwoForms setup = test_support::procedure_t(
        ".es\n"
        ".bopenw data.bin\n"
        ".bwrite \"ABCD\"\n"
        ".bset 2,0\n"
        ".bset 1,255\n"
        ".bwrite \"xyz\"\n"
        ".bmove -4\n"
        ".bset 1,7\n"
        ".babsmv 10\n"
        ".bwrite \"Q\"\n"
        ".bsize n\n"
        "\"velikost 'n' '$strlen'\"\n"
        ".bclose\n"
        ".bopenr data.bin\n"
        ".bshowh 4\n"
        ".bshowd 4,d\n"
        "\"desitkove 'd'\"\n"
        ".bshow 11\n"
        ".babsmv 4\n"
        ".bshowl 3,l\n"
        "\"cislo 'l'\"\n"
        ".babsmv 0\n"
        ".bshows 10,s\n"
        "\"retezec 's'\"\n"
        ".bfind \"xyz\"\n"
        "\"nalezeno '$strlen' '$exstat'\"\n"
        ".bcomp \"xyzQ\"\n"
        "\"shoda '$exstat'\"\n"
        ".bcomp \"xyzR\"\n"
        "\"neshoda '$exstat'\"\n"
        ".bfind \"nic\"\n"
        "\"nenalezeno '$strlen' '$exstat'\"\n"
        ".babsrd r,1,2\n"
        "\"absolutne 'r' '$strlen'\"\n"
        ".bread r,100\n"
        "\"zbytek '$strlen' '$eof'\"\n"
        ".bclose\n"
        ".bopenrw data.bin\n"
        ".babsmv 1\n"
        ".bwrite \"b\"\n"
        ".bclose\n"
        "\"hotovo\"\n");
    setup.prepare = [](const Workspace& dir) { dir.write_bytes("data.bin", "old content that is replaced whole"); };
    setup.after = [](const Workspace& dir) {
        EXPECT_EQ(dir.read("data.bin"), std::string("AbCD\0\0\x07xyzQ", 11));
        // Nothing but the file is left beside it (the temporary file was renamed).
        for (const std::string& name : dir.list("data.bin")) EXPECT_EQ(name, "data.bin");
    };
    for (const ProgramRun& run : test_support::run_text_and_compiled(setup)) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        for (const char* row : {"velikost 11 11", "41 42 43 44", "desitkove 65 66 67 68", "ABCD...xyzQ", "cislo 458752",
                                "retezec ABCD", "nalezeno 7 0", "shoda 0", "neshoda 1", "nenalezeno -1 1",
                                "absolutne BC 2", "zbytek 8 y", "hotovo"})
            EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
    }
}

TEST(BinaryFiles, AWriteLeftOpenByAFailedCommandStillLeavesAWholeFile) {
    // The command ends in an error while the new file is open: the clean-up
    // closes it, so the name holds either the old bytes or the new ones.
    TwoForms setup = test_support::procedure_t(
        ".bopenw data.bin\n"
        ".bwrite \"novy\"\n"
        ".bread x,0\n"
        "\"nedoslo\"\n");
    setup.prepare = [](const Workspace& dir) { dir.write_bytes("data.bin", "stary"); };
    setup.after = [](const Workspace& dir) {
        std::string bytes = dir.read("data.bin");
        EXPECT_TRUE(bytes == "stary" || bytes == "novy") << bytes;
        EXPECT_EQ(dir.list("data.bin").size(), 1u);
    };
    for (const ProgramRun& run : test_support::run_text_and_compiled(setup)) {
        EXPECT_FALSE(has_row(run.rows, "nedoslo")) << joined(run.rows);
        EXPECT_TRUE(test_support::has_row_starting(run.rows, "Chyba číslo 016")) << joined(run.rows);
    }
}

TEST(BinaryFiles, WrongUseIsItsNumberedError) {
    struct Case {
        const char* lines;
        const char* error;
    } cases[] = {
        {".bread x,1", "21"},                                   // nothing open
        {".bopenr nic.bin", "111"},                             // no such file
        {".bopenr data.bin\n.bopenr data.bin", "364"},          // one binary file at a time
        {".bopenr data.bin\n.bwrite \"x\"", "21"},              // opened for reading only
        {".bopenr data.bin\n.bread x,70000", "16"},             // longer than one statement may read
        {".bopenr data.bin\n.babsmv -1", "16"},                 // before the start
        {".bopenr data.bin\n.bmove -5", "16"},
        {".bopenrw data.bin\n.bset 1,256", "16"},               // no byte value
        {".bopenr data.bin\n.bshowl 9", "16"},                  // at most 8 bytes make a number
        {".bpco", "75"},                                        // count-block words outside a count block
        {".epco", "75"},
    };
    for (const Case& c : cases) {
        TwoForms setup = test_support::procedure_t(std::string(".es\n.onerr chyba\n") + c.lines +
                                                   "\n\"nedoslo\"\n.exit\n.chyba:\n\"chyba '$filerr'\"\n");
        setup.prepare = [](const Workspace& dir) { dir.write_bytes("data.bin", "1234"); };
        setup.after = [](const Workspace& dir) { EXPECT_EQ(dir.read("data.bin"), "1234"); };
        for (const ProgramRun& run : test_support::run_text_and_compiled(setup)) {
            EXPECT_TRUE(has_row(run.rows, std::string("chyba ") + c.error)) << c.lines << "\n" << joined(run.rows);
            EXPECT_FALSE(has_row(run.rows, "nedoslo")) << c.lines;
        }
    }
}

}  // namespace
}  // namespace tarvo::desktop_tests
