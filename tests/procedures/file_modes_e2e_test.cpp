// Files that statements of a procedure write in place of another (`.write`,
// `.varsave`, `copy`) keep the mode of the file they replace; a new one gets
// what the umask allows. Each is written beside the old file and renamed over
// it, so nothing is left beside it. End to end, as text and compiled.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/file_modes.h"
#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::procedures {
namespace {

using test_support::mode_of;
using test_support::Umask;

using test_support::joined;
using test_support::ProgramRun;
using test_support::TwoForms;
using test_support::Workspace;

TEST(ReplacedFiles, KeepTheirModeAndNewOnesFollowTheUmask) {
    Umask umask(027);
    TwoForms setup = test_support::procedure_t(
        ".opena #1 w.txt\n"
        ".write #1 novy obsah\n"
        ".close #1\n"
        ".sets jmeno = \"Novak\"\n"
        ".varsave v.txt\n"
        ".varsave nove.txt\n"
        "copy zdroj.txt kopie.txt\n"
        "copy zdroj.txt kopie2.txt\n"
        "\"hotovo\"\n");
    setup.options.seconds = 30;
    setup.prepare = [](const Workspace& dir) {
        const std::pair<const char*, mode_t> old[] = {{"w.txt", 0600}, {"v.txt", 0604}, {"kopie.txt", 0660}};
        for (const auto& [name, mode] : old) {
            dir.write_bytes(name, "stary obsah\r\n");
            ASSERT_EQ(::chmod(dir.file(name).c_str(), mode), 0);
        }
        dir.write_bytes("zdroj.txt", "zdroj\r\n");
    };
    setup.after = [](const Workspace& dir) {
        EXPECT_EQ(mode_of(dir.file("w.txt")), 0600u) << ".write keeps the mode of the file";
        EXPECT_EQ(mode_of(dir.file("v.txt")), 0604u) << ".varsave keeps the mode of the file it replaces";
        EXPECT_EQ(mode_of(dir.file("kopie.txt")), 0660u) << "copy keeps the mode of the file it replaces";
        EXPECT_EQ(mode_of(dir.file("nove.txt")), 0640u) << "a new file follows the umask";
        EXPECT_EQ(mode_of(dir.file("kopie2.txt")), 0640u) << "a new copy follows the umask";
        EXPECT_EQ(dir.read("w.txt"), "novy obsah\r\n");
        EXPECT_NE(dir.read("v.txt").find("s jmeno Novak\r\n"), std::string::npos) << dir.read("v.txt");
        EXPECT_EQ(dir.read("kopie.txt"), "zdroj\r\n");
        EXPECT_EQ(dir.read("kopie2.txt"), "zdroj\r\n");
        // Nothing but what the run made is left beside them (no temporary files).
        for (const std::string& name : dir.list())
            EXPECT_TRUE(name.find(".tmp~") == std::string::npos && name[0] != '.') << name;
    };
    for (const ProgramRun& run : test_support::run_text_and_compiled(setup)) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(test_support::has_row(run.rows, "hotovo")) << joined(run.rows);
    }
}

}  // namespace
}  // namespace tarvo::procedures
