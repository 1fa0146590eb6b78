// The pick lists and directory searches of procedures over a temporary
// directory tree mapped as drive D:, run by the real program headless with
// the keys of a script: names are found whatever their case on disk and come
// back as DOS paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/compile_text.h"
#include "tests/support/program_run.h"

namespace tarvo::menus_e2e {
namespace {

using test_support::has_row;
using test_support::has_row_starting;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

// D:\ holds Adresy.RDA, faktury.rda, pozn.txt and Data\ with Inner.rda and Sub\.
ProgramRun run_in_tree(const std::string& source, const std::string& keys, bool compiled) {
    Workspace dir;
    std::filesystem::create_directories(dir.file("Data/Sub"));
    dir.write_text("Adresy.RDA", "a");
    dir.write_text("faktury.rda", "bb");
    dir.write_text("pozn.txt", "ccc");
    dir.write_text("Data/Inner.rda", "d");
    dir.write_text("Data/Sub/x.txt", "e");
    if (compiled) dir.write_bytes("t.cmp", test_support::compile(source));
    else dir.write_text("t.cmd", source);
    return test_support::run_headless(dir, keys + " \"bye\" CR", {"--drive", "D=" + dir.path(), "t"});
}

TEST(PickLists, ChoicesOverTheMappedTreeGiveDosPaths) {
    struct Case {
        const char* statements;
        const char* keys;
        const char* row;
    };
    const Case cases[] = {
        // Files: the directories first, the pattern without regard to case.
        {".getfile *.rda,v", "DO CR", "vysledek D:\\Adresy.RDA"},
        {".getfile *.rda,v", "CR DO DO CR", "vysledek D:\\Data\\Inner.rda"},  // into Data, past its parent and Sub
        {".getfile *.rda,v", "CR CR KO CR", "vysledek D:\\faktury.rda"},      // into Data and back up
        {".getfile d:\\DATA\\*.RDA,v", "KO CR", "vysledek D:\\DATA\\Inner.rda"},  // as written, found on disk as Data
        {".getfile *.rda,v", "ESC", "vysledek"},
        // Directories: "." the one shown, keypad plus walks in.
        {".getdir v", "CR", "vysledek D:\\"},
        {".getdir v", "DO CR", "vysledek D:\\Data"},
        {".getdir v", "DO NPL KO CR", "vysledek D:\\Data\\Sub"},
        {".getdir# data,v", "DO NPL NA CR", "vysledek D:\\"},  // from Data up through ..
        {".getdir+ v\n.getdir= w\n.sets v = v + \" \" + w", "DO CR", "vysledek D:\\Data D:\\Data"},
        // The tree, indented by level.
        {".gettree v", "DO DO CR", "vysledek D:\\Data\\Sub"},
        // Drives; keypad plus goes on to a file of the drive.
        {".getdisk v", "KO CR", "vysledek D:"},
        {".getdisk v", "KO NPL DO CR", "vysledek D:\\Adresy.RDA"},
        // Searches.
        {".first *.RDA,a\n.next b\n.next c\n.sets v = a + \"|\" + b + \"|\" + c", "",
         "vysledek D:\\Adresy.RDA|D:\\faktury.rda|"},
        {".first *.rda,a\n.nextn b\n.first d*,x\n.nextd c\n.nextd d\n.sets v = b + \"|\" + x + \"|\" + c + \"|\" + d", "",
         "vysledek faktury.rda||D:\\Data|"},
    };
    for (bool compiled : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.statements) + " / " + c.keys + (compiled ? " compiled" : " text"));
            ProgramRun run = run_in_tree(std::string(".es\n.sets v = \"\"\n") + c.statements + "\n\"vysledek 'v'\"\n",
                                         c.keys, compiled);
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_TRUE(has_row(run.rows, c.row)) << joined(run.rows);
            EXPECT_FALSE(has_row_starting(run.rows, "Chyba")) << joined(run.rows);
        }
    }
}

TEST(PickLists, ListingLinesOfTheSearch) {
    ProgramRun run = run_in_tree(".es\n.first *.rda,a\n.lnextn b\n.first d*,a\n.lnextd c\n\"b='b'\"\n\"c='c'\"\n", "",
                                 false);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    bool file = false, directory = false;
    for (const auto& row : run.rows) {
        file = file || (row.rfind("b=faktury.rda ", 0) == 0 && row.find(" 2 ") != std::string::npos);
        directory = directory || (row.rfind("c=Data ", 0) == 0 && row.find("<DIR>") != std::string::npos);
    }
    EXPECT_TRUE(file) << joined(run.rows);
    EXPECT_TRUE(directory) << joined(run.rows);
}

}  // namespace
}  // namespace tarvo::menus_e2e
