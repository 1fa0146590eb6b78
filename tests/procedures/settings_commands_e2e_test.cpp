// Settings and state statements and the everyday commands, end to end
// through the real program, headless: each procedure runs as text and
// compiled, and both runs must leave the same screen.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::procedures {
namespace {

using test_support::has_row;
using test_support::has_row_starting;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

struct Case {
    const char* name;
    std::string source;                      // procedure t
    std::vector<std::string> rows;           // shown in this order; a trailing '*' matches a row's start
    std::vector<std::string> absent;         // never shown (same '*' rule)
    std::vector<std::pair<std::string, std::string>> files = {};
    std::string keys = "\"bye\" CR";
    bool same_screens = true;  // false where a row names the run's own directory or free memory
};

bool row_matches(const std::string& row, const std::string& want) {
    if (!want.empty() && want.back() == '*') return row.rfind(want.substr(0, want.size() - 1), 0) == 0;
    return row == want;
}

void check(const Case& c) {
    SCOPED_TRACE(c.name);
    test_support::TwoForms setup = test_support::procedure_t(c.source, c.keys);
    setup.files = c.files;
    auto runs = test_support::run_text_and_compiled(setup);
    if (c.same_screens) {
        EXPECT_EQ(runs[0].rows, runs[1].rows) << "text and compiled screens differ";
    }
    for (const auto& run : runs) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::size_t at = 0;
        for (const auto& want : c.rows) {
            std::size_t i = at;
            while (i < run.rows.size() && !row_matches(run.rows[i], want)) ++i;
            EXPECT_LT(i, run.rows.size()) << "missing in order: " << want << "\n" << joined(run.rows);
            if (i < run.rows.size()) at = i + 1;
        }
        for (const auto& never : c.absent)
            for (const auto& row : run.rows) EXPECT_FALSE(row_matches(row, never)) << never << "\n" << joined(run.rows);
    }
}

TEST(SettingsStatements, StateAndQueries) {
    const Case cases[] = {
        {"the version, the program's directory, the command line and the station",
         ".es\n.ver v\n\"verze 'v'\"\n.get_path_exe p\n.setn lp=strl(p)\n.if(lp > 2) \"cesta ok\"\n"
         ".command c\n.setn lc=t1(c, \"--headless\")\n.if(lc > 0) \"prikaz ok\"\n.termnum n\n.if(n >= 0) \"stanice ok\"\n"
         ".get_syspath s\n.setn ls=strl(s)\n.if(ls > 2) \"system ok\"\n.get_dev_uic\n\"konec\"\n",
         {"verze WinTarvo 5.90", "cesta ok", "prikaz ok", "stanice ok", "system ok", "konec"},
         {"Chyba*"}},
        {"keys typed on the procedure's behalf answer the next question",
         ".es\n.setkey 65,66,13\n.asks s Jmeno\n\"odpoved 's'\"\n", {"odpoved AB"}, {"Chyba*"}},
        {"an array made longer keeps its elements",
         ".es\n.array a,3\n.sets a[3]=\"tri\"\n.array a,5\n.sets a[5]=\"pet\"\n\"pole 'a[3]''a[5]'\"\n",
         {"pole tripet"}, {"Chyba*"}},
        {"switches of older applications and the values print reads are taken without a word",
         ".lpczech\n.nolpczech\n.lpreset\n.nolpreset\n.msdos\n.nomsdos\n.oldari\n.newari\n.oldrda\n.newrda\n"
         ".oldname\n.olddate y\n.olddate n\n.nofreecore\n.hlp\n.nohlp\n.decimal_point \",\"\n.euro \"EUR\"\n.codepage 5\n"
         ".files 40\n.init \"\"\n.initx \"\"\n.year_prefix 30\n.setday 20\n.setday\n.saveflg\n.et\n.dt\n.loadflg 1\n"
         "\"hotovo\"\n",
         {"hotovo"}, {"Chyba*"}},
        {"option full_date shows days with the four-digit year; .loadflg gives the mode back",
         ".es\n.setn d=dmr(5,3,2027)\n\"'d%d'\"\n.saveflg\n.enable full_date\n\"'d%d'\"\n.loadflg 1\n\"'d%d'\"\n",
         {"05.03#27", "05.03.2027", "05.03#27"}, {"Chyba*"}},
        {".olddate writes the years of the 2000s with a dot; .olddate n gives the mark back",
         ".es\n.setn d=dmr(5,3,2027)\n.olddate y\n\"a 'd%d'\"\n.olddate n\n\"b 'd%d'\"\n", {"a 05.03.27", "b 05.03#27"},
         {"Chyba*"}},
        {".decimal_point puts a comma between a number's integer part and its decimals",
         ".es\n.setn x=12.5\n.saveflg\n.decimal_point \",\"\n\"a 'x'\"\n.loadflg 1\n\"b 'x'\"\n",
         {"a 12,5", "b 12.5"}, {"Chyba*"}},
        {"a setting saved by .saveflg comes back with .loadflg",
         ".es\n.saveflg\n.ds\n\"bez 'x'\"\n.loadflg 1\n.sets x=\"X\"\n\"s 'x'\"\n", {"bez 'x'", "s X"}, {"Chyba*"}},
    };
    for (const auto& c : cases) check(c);
}

TEST(SettingsStatements, MsdosTextFilesAreWrittenAndReadInTheDosPage) {
    Workspace dir;
    dir.write_text("t.cmd",
                   ".es\n.msdos\n.open #1 dos.txt\n.data #1 čř\n.close #1\n.nomsdos\n.open #2 vnitrni.txt\n"
                   ".data #2 čř\n.close #2\n.msdos\n.openr #3 dos.txt\n.read #3 r\n.close #3\n\"zpet 'r'\"\n");
    ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dir.read("dos.txt"), "\x87\xa9\r\n") << "č ř of the Czech DOS page";
    EXPECT_EQ(dir.read("vnitrni.txt"), "\xc3\xd2\r\n") << "the internal page";
    EXPECT_TRUE(has_row(run.rows, "zpet čř")) << joined(run.rows);
}

TEST(SettingsStatements, CodepageChoosesThePageOfTextFiles) {
    Workspace dir;
    dir.write_text("t.cmd", ".es\n.codepage 5\n.open #1 w.txt\n.data #1 č\n.close #1\n.codepage -1\n.msdos\n"
                            ".open #2 d.txt\n.data #2 č\n.close #2\n\"hotovo\"\n");
    ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dir.read("w.txt"), "\xe8\r\n") << "č of Windows 1250";
    EXPECT_EQ(dir.read("d.txt"), "\x87\r\n") << "-1 gives .msdos its DOS page back";
    EXPECT_TRUE(has_row(run.rows, "hotovo")) << joined(run.rows);
}

TEST(SettingsStatements, CompatibilitySwitchesAct) {
    const Case cases[] = {
        {".oldari: the old syntax (OR) passes over an unknown option word; .newari refuses it again",
         ".es\n.oldari\n$flg\n.sets f = $flg\n.setn o = t1(f, \"+OR\")\n.if(o > 0) \"OR zapnuto\"\n.enable neznamo\n"
         "\"stara\"\n.newari\n$flg\n.sets f = $flg\n.setn o = t1(f, \"-OR\")\n.if(o > 0) \"OR vypnuto\"\n"
         ".enable neznamo\n\"nova\"\n",
         {"OR zapnuto", "stara", "OR vypnuto", "Chyba číslo 234*"}, {"nova"}},
        {"insert switched off: the fields start overwriting; switched on again: inserting",
         ".es\n.disable insert\n.asks s Jmeno\n\"prvni 's'\"\n.enable insert\n.asks t Jmeno\n\"druha 't'\"\n",
         {"prvni Xbc", "druha Xabc"}, {"Chyba*"}, {}, "\"abc\" ZA \"X\" CR \"abc\" ZA \"X\" CR \"bye\" CR"},
        {".oldname switches the long names (LN) off",
         ".es\n.enable long_name\n.oldname\n$flg\n.sets f = $flg\n.setn l = t1(f, \"-LN\")\n.if(l > 0) \"kratka jmena\"\n",
         {"kratka jmena"}, {"Chyba*"}},
    };
    for (const auto& c : cases) check(c);
}

// .files N raises the limit of open descriptors so that N relation files
// and what the program holds besides fit, as far as the hard limit allows;
// $exstat tells whether it did.
TEST(SettingsStatements, FilesRaisesTheLimitOfOpenFiles) {
    Workspace dir;
    dir.write_text("t.cmd", ".es\n.files 200\n\"dvesta '$exstat'\"\n.files 255\n\"vsechny '$exstat'\"\n");
    dir.write_bytes("run.keys", "\"t\" CR \"bye\" CR");
    test_support::Running run(dir.path(),
                              {"--nofile=32:300", test_support::program_path(), "--headless", "--keys", "run.keys",
                               "--screen-dump", "screen.txt"},
                              {}, "/usr/bin/prlimit");
    test_support::Outcome o = run.finish();
    EXPECT_EQ(o.exit_code, 0) << o.err;
    auto rows = test_support::screen_rows(dir.read("screen.txt"));
    EXPECT_TRUE(has_row(rows, "dvesta 1")) << "200 + 64 fit under 300\n" << joined(rows);
    EXPECT_TRUE(has_row(rows, "vsechny 0")) << "255 + 64 do not\n" << joined(rows);
}

TEST(SettingsStatements, ArgumentsOutOfRangeAreErrors) {
    const Case cases[] = {
        {".year_prefix above 99", ".year_prefix 100\n\"dal\"\n", {"Chyba číslo 016*"}, {"dal"}},
        {".setday 0", ".setday 0\n\"dal\"\n", {"Chyba číslo 016*"}, {"dal"}},
        {".codepage 8", ".codepage 8\n\"dal\"\n", {"Chyba číslo 016*"}, {"dal"}},
        {".files 0", ".files 0\n\"dal\"\n", {"Chyba číslo 016*"}, {"dal"}},
        {".decimal_point of a letter", ".decimal_point \"x\"\n\"dal\"\n", {"Chyba číslo 016*"}, {"dal"}},
        {".euro too long", ".euro \"EURO\"\n\"dal\"\n", {"Chyba číslo 016*"}, {"dal"}},
        {".termnum of no name", ".termnum \"\"\n\"dal\"\n", {"Chyba číslo 016*"}, {"dal"}},
        {".assign to no letter", ".assign 1=.\n\"dal\"\n", {"Chyba číslo 016*"}, {"dal"}},
        {".assign of a missing directory", ".assign X=neni\n\"dal\"\n", {"Chyba číslo 111*"}, {"dal"}},
        {".setdir to a missing directory", ".setdir neni\n\"dal\"\n", {"Chyba číslo 111*"}, {"dal"}},
        {".lib of a missing directory", ".lib neni\n\"dal\"\n", {"Chyba číslo 111*"}, {"dal"}},
        {".array of no length", ".array a,0\n\"dal\"\n", {"Chyba číslo 016*"}, {"dal"}},
    };
    for (const auto& c : cases) check(c);
}

TEST(SettingsStatements, SearchPathDirectoryAndDrives) {
    const std::vector<std::pair<std::string, std::string>> files = {{"pomoc.txt", "\"v pomoci\"\n"}};
    const Case cases[] = {
        {".lib puts a directory first on the search path, .rmlib takes it off",
         "md~ knih\ncopy pomoc.txt knih\\pomoc.cmd\n.lib knih\npomoc\n\"po pomoci\"\n.rmlib knih\npomoc\n\"nedoslo\"\n",
         {"v pomoci", "po pomoci", "Chyba číslo 068*"}, {"nedoslo"}, files},
        {".path replaces the search path",
         "md~ knih\ncopy pomoc.txt knih\\pomoc.cmd\n.path knih\npomoc\n\"po pomoci\"\n", {"v pomoci", "po pomoci"},
         {"Chyba*"}, files},
        {".setdir changes the current directory; .assign makes a drive of a directory",
         "md~ a\\b\\c\n.setdir a\\b\nadditem seznam.txt \"prvni radek\"\n.setdir ..\\..\n"
         ".assign X=a\ncopy X:\\b\\seznam.txt kopie.txt\nsearch radek kopie.txt\n",
         {"kopie.txt"}, {"Chyba*"}},
    };
    for (const auto& c : cases) check(c);
}

TEST(EverydayCommands, FilesAndDirectories) {
    const Case cases[] = {
        {"search names the files that hold the text; fnd finds names in the directories below",
         "md~ pod\nadditem pod\\hledany.txt obsah\nadditem hledany2.txt obsah\nadditem jiny.txt nic\n"
         "search obsah *.txt\nfnd HLEDANY.TXT\n",
         {"hledany2.txt", "pod\\hledany.txt"}, {"jiny.txt", "Chyba*"}},
        {"rd~ removes a directory with its files; one holding a directory is refused untouched",
         "md~ d\\e\nadditem d\\e\\f.txt x\nrd~ d\n\"nedoslo\"\n", {"Chyba číslo 111: d\\e"}, {"nedoslo"}},
        {"rd~ of a directory of files, then big of it is an error",
         ".es\nmd~ d\\e\nadditem d\\e\\f.txt x\nbig d\n\"velikost '$strlen'\"\nrd~ d\\e\nrd~ d\n\"smazano\"\nbig d\n",
         {"d: 3 B", "velikost 3", "smazano", "Chyba číslo 111*"}, {}},
        {"mm, label, on and off", "mm\nlabel C:\noff\n\"skryto\"\non\n\"videt\"\n",
         {"Volná paměť: *", "Jednotka C: *", "videt"}, {"skryto", "Chyba*"}, {}, "\"bye\" CR", false},
        {"a command written without arguments runs as one, not as a procedure's name",
         "date\ntime\nwait\nlabel\n\"po\"\n", {"Jednotka C: *", "po"}, {"Chyba*"}, {}, "\"bye\" CR", false},
        {"a procedure of a command's name is run before the command",
         "label\n\"po\"\n", {"vlastni label", "po"}, {"Jednotka*", "Chyba*"}, {{"label.cmd", "\"vlastni label\"\n"}}},
        {"putfilename takes the typed name, getfilename the chosen file",
         ".es\nputfilename n\n.setn ln=t0(n, \"NOVY.TXT\")\n.if(ln > 0) \"jmeno ok\"\n", {"jmeno ok"}, {"Chyba*"}, {},
         "\"novy.txt\" CR \"bye\" CR"},
    };
    for (const auto& c : cases) check(c);
}

TEST(EverydayCommands, StartOpensADocumentWithTheDesktopAndRunsOnlyPrograms) {
    Workspace dir;
    // A stand-in for the desktop's opener and a program, both leaving a trace.
    std::string bin = dir.file("bin");
    ::mkdir(bin.c_str(), 0755);
    dir.write_bytes("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/../opened.txt\"\n");
    dir.write_bytes("program.sh", "#!/bin/sh\necho ran > ran.txt\n");
    ::chmod(dir.file("bin/xdg-open").c_str(), 0755);
    ::chmod(dir.file("program.sh").c_str(), 0755);
    dir.write_bytes("report.txt", "a document\n");
    dir.write_text("t.cmd", "start report.txt\nstart program.sh\n\"spusteno\"\n");
    test_support::HeadlessOptions options;
    options.environment = {"PATH=" + bin + ":/usr/bin:/bin"};
    ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"t"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_row(run.rows, "spusteno")) << joined(run.rows);
    ASSERT_TRUE(test_support::eventually([&] { return dir.exists("opened.txt") && dir.exists("ran.txt"); }, 20));
    std::string opened;
    ASSERT_TRUE(test_support::eventually([&] { return !(opened = dir.read("opened.txt")).empty(); }, 20));
    EXPECT_EQ(opened, dir.file("report.txt") + "\n") << "the document itself, never run";
    EXPECT_TRUE(test_support::eventually([&] { return dir.read("ran.txt") == "ran\n"; }, 20));
}

}  // namespace
}  // namespace tarvo::procedures
