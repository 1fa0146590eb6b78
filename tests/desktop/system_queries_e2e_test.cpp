// The desktop around the program as procedures ask for it, end to end through
// the real program headless: shell folders and registry queries through
// .get_syspath (HOME, the XDG folders and the registry tree pointed at a
// temporary folder), the system description in $os, the file-open list of
// .showopenfile worked from the key script, and .fisk's request and answer
// with a device at the other end of a pseudo-terminal pair.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/compile_text.h"
#include "tests/desktop/serial_line.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::desktop_tests {
namespace {

namespace fs = std::filesystem;
using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Running;
using test_support::TwoForms;
using test_support::Workspace;

// Creates every missing parent directory first, so a registry value several keys deep can be
// written in one call. Binary mode writes the text byte for byte and adds no newline of its own.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The exit code is checked first so that a failed run shows its standard error. Each wanted row is
// then looked for on its own, so the order of rows is not checked. A miss prints the missing row
// followed by every row the run produced.
void expect_rows(const ProgramRun& run, const std::vector<std::string>& rows) {
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const auto& row : rows) EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
}

// The registry is a directory tree under TARVO_REGISTRY: each key is a directory and each value a
// file holding the value, with "@" as the key's default value. "Firma=" reads "@", and its $strlen
// of 7 shows that the length counts characters: "výchozí" has seven characters but nine bytes in
// UTF-8. "!" lists the subkeys and "#" lists the values, both joined by ";". "Jina" is an empty
// directory and still counts as a key.
TEST(DesktopQueries, ShellFoldersRegistryAndSystemDescription) {
    // Every location the run reads (HOME, the XDG folders and the registry root) is pointed below
    // this one folder, so the test touches nothing of the real user's.
    test_support::TempDir home("tarvo-desktop-home");
    fs::path root = fs::path(home.path) / "registry";
    // The value is written with a trailing newline, yet the expected row is "cesta [D:\DATA]", so
    // the newline is dropped from the answer.
    write(root / "HKEY_CURRENT_USER/Software/Firma/Cesta", "D:\\DATA\n");
    write(root / "HKEY_CURRENT_USER/Software/Firma/@", "výchozí");
    write(root / "HKEY_CURRENT_USER/Software/Firma/Verze", "5");
    fs::create_directories(root / "HKEY_CURRENT_USER/Software/Jina");
    // "tajne" sits in the home folder, one level above the registry root. Both ".." queries below
    // land exactly there: root/HKEY_CURRENT_USER/../../tajne, and the value name ../../../tajne
    // under HKEY_CURRENT_USER/Software. Their expected empty answers ("ven []", "ven2 []") show
    // the file's text never comes back.
    write(home.path + "/tajne", "nikdy");
    write(home.path + "/cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Plocha\"\n");
    // Each query stores its answer in a and prints it in a row, so the expected rows read as a
    // table. "nic" is no known folder, and it gives an empty answer of length 0. The last query
    // uses an unknown root, HKEY_NIKDE. It raises an error that .onerr sends to .chyba, skipping
    // the "neprislo" row.
    TwoForms setup = test_support::procedure_t(
        ".es\n"
        ".get_syspath a,desktop\n"
        ".setn n=t1(a,\"Plocha\")\n"
        "\"plocha 'n'\"\n"
        ".get_syspath a,\"PERSONAL\"\n"
        ".setn n=t1(a,\"Documents\")\n"
        "\"dokumenty 'n'\"\n"
        ".get_syspath a,nic\n"
        "\"nic ['a'] '$strlen'\"\n"
        ".get_syspath a,HKEY_CURRENT_USER/Software/Firma=Cesta\n"
        "\"cesta ['a']\"\n"
        ".get_syspath a,\"HKEY_CURRENT_USER/Software/Firma=\"\n"
        "\"vychozi ['a'] '$strlen'\"\n"
        ".get_syspath a,HKEY_CURRENT_USER/Software!\n"
        "\"klice ['a']\"\n"
        ".get_syspath a,HKEY_CURRENT_USER/Software/Firma#\n"
        "\"hodnoty ['a']\"\n"
        ".get_syspath a,HKEY_CURRENT_USER/Software/Chybi=x\n"
        "\"chybi ['a']\"\n"
        ".get_syspath a,HKEY_CURRENT_USER/../../tajne=\n"
        "\"ven ['a']\"\n"
        ".get_syspath a,HKEY_CURRENT_USER/Software=../../../tajne\n"
        "\"ven2 ['a']\"\n"
        "$os\n"
        ".setn n=t1($os,\"bit OS\")\n"
        "\"system 'n'\"\n"
        ".onerr chyba\n"
        ".get_syspath a,HKEY_NIKDE/x=y\n"
        "\"neprislo\"\n"
        ".exit\n"
        ".chyba:\n"
        "\"chyba '$filerr'\"\n");
    // TARVO_REGISTRY points the registry at the tree built above.
    setup.options.environment = {"HOME=" + home.path, "XDG_CONFIG_HOME=" + home.path + "/cfg",
                                 "XDG_DATA_HOME=" + home.path + "/data", "TARVO_REGISTRY=" + root.string()};
    // Every run that run_text_and_compiled returns must produce the same rows.
    for (const ProgramRun& run : test_support::run_text_and_compiled(setup)) {
        expect_rows(run, {"nic [] 0", "cesta [D:\\DATA]", "vychozi [výchozí] 7", "klice [Firma;Jina]",
                          "hodnoty [@;Cesta;Verze]", "chybi []", "ven []", "ven2 []", "chyba 416"});
        // The desktop and documents folders and $os depend on the machine, so only the prefix is
        // fixed. The row must exist and must not read exactly "<prefix>0"; for example, "system 0"
        // fails. When several rows match, the last one decides.
        for (const char* prefix : {"plocha ", "dokumenty ", "system "}) {
            bool found = false;
            for (const auto& row : run.rows)
                if (row.rfind(prefix, 0) == 0) found = row != std::string(prefix) + "0";
            EXPECT_TRUE(found) << prefix << "\n" << joined(run.rows);
        }
        // The error on HKEY_NIKDE jumps to .chyba, so the line after it must never print.
        EXPECT_FALSE(has_row(run.rows, "neprislo")) << joined(run.rows);
    }
}

TEST(DesktopQueries, ShowOpenFileChoosesAFileOrNothing) {
    // D:\ holds Data\ (with x.txt), alfa.txt, beta.txt and gama.dat. The list
    // shows the directories first (a sub-directory's list starts with ..\),
    // then the files matching the pattern.
    const std::string source =
        ".es\n"
        ".showopenfile a\n"
        "\"prvni ['a'] '$exstat'\"\n"
        ".showopenfile \"*.txt\",a\n"
        "\"druhy ['a'] '$exstat' '$strlen'\"\n"
        ".showopenfile b\n"
        "\"nic ['b'] '$exstat' '$strlen'\"\n"
        ".onerr chyba\n"
        ".showopenfile nikde\\*.txt,c\n"
        ".exit\n"
        ".chyba:\n"
        "\"chyba '$filerr'\"\n";
    // Text and compiled forms are each run in a fresh workspace, so no state passes from one to
    // the other.
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? "compiled" : "text");
        Workspace dir;
        fs::create_directories(dir.file("Data"));
        dir.write_text("Data/x.txt", "x");
        dir.write_text("alfa.txt", "a");
        dir.write_text("beta.txt", "b");
        dir.write_text("gama.dat", "g");
        // The program is started with the bare name "t" and must find t.cmp or t.cmd.
        if (compiled) dir.write_bytes("t.cmp", test_support::compile(source));
        else dir.write_text("t.cmd", source);
        ProgramRun run = test_support::run_headless(dir, "CR DO CR DO DO CR ESC \"bye\" CR",
                                                    {"--drive", "D=" + dir.path(), "t"});
        expect_rows(run, {"prvni [D:\\Data\\x.txt] 0", "druhy [D:\\beta.txt] 0 11", "nic [] 1 0", "chyba 111"});
    }
}

// A script, device_peer.py, sits at the other end of a pseudo-terminal pair and plays the device.
// The first request gets a 9-character answer with $exstat 0. "TICHO" waits with the short limit
// of 300, gets nothing, and gives an empty answer with $exstat 1. After ".comset 1,0", the third
// request fails with 21 instead of reaching the device.
TEST(DesktopQueries, FiskSendsARequestAndTakesTheWholeAnswer) {
    auto line = std::make_shared<SerialLine>();
    TwoForms setup = test_support::procedure_t(
        ".es\n"
        ".comset 1,9600\n"
        ".fisk 1,\"STAV\" + char(13),a,30000\n"
        ".setn n=t1(a,char(13))\n"
        "\"odpoved '$strlen' '$exstat' 'n'\"\n"
        ".fisk 1,\"TICHO\" + char(13),b,300\n"
        "\"ticho '$strlen' '$exstat'\"\n"
        ".comset 1,0\n"
        ".onerr chyba\n"
        ".fisk 1,\"STAV\",c\n"
        ".exit\n"
        ".chyba:\n"
        "\"chyba '$filerr'\"\n");
    // TARVO_COM1 maps port 1 of the procedure to the name "com1", which the serial line sets up in
    // the workspace.
    setup.options.environment = {"TARVO_COM1=com1"};
    // Raises the time limit of each run so that it covers the waits for the device's answers.
    setup.options.seconds = 120;
    // The peer is started before each run opens the port. The shared pointer lets prepare and
    // after work on the same line.
    setup.prepare = [line](const Workspace& dir) { line->start(dir, "device_peer.py"); };
    setup.after = [line](const Workspace& dir) {
        line->stop();
        // The log proves that the device got both requests and never saw the third "STAV", which
        // was sent after the port was closed.
        EXPECT_EQ(dir.read("peer.log"), "ready\ngot STAV\ngot TICHO\n");
    };
    for (const ProgramRun& run : test_support::run_text_and_compiled(setup))
        expect_rows(run, {"odpoved 9 0 8", "ticho 0 1", "chyba 21"});
}

}  // namespace
}  // namespace tarvo::desktop_tests

namespace tarvo::desktop_tests {
namespace {

// A stand-in terminal: notes its arguments and runs what follows -e.
constexpr const char* kFakeTerminal =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > terminal.log\n"
    "while [ \"$1\" != \"-e\" ]; do shift; done\n"
    "shift\n"
    "exec \"$@\"\n";

// The fake terminal writes its arguments to terminal.log with ">", so the log keeps only the last
// window's. It then runs what follows -e, so the command really executes. "exit 7" comes back as
// $exstat 7, and a bare ".doswin" opens a console that ends with 0.
TEST(DesktopQueries, DoswinRunsTheCommandInATerminalWindowAndGivesItsStatus) {
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? "compiled" : "text");
        const std::string source =
            ".es\n"
            ".doswin echo ahoj > vystup.txt && exit 7\n"
            "\"stav '$exstat'\"\n"
            ".doswin \n"  // the keyword ends with its blank
            "\"konzole '$exstat'\"\n";
        Workspace dir;
        dir.write_bytes("term.sh", kFakeTerminal);
        ::chmod(dir.file("term.sh").c_str(), 0755);
        if (compiled) dir.write_bytes("t.cmp", test_support::compile(source));
        else dir.write_text("t.cmd", source);
        test_support::HeadlessOptions options;
        // TARVO_TERMINAL selects the terminal program that .doswin starts.
        options.environment = {"TARVO_TERMINAL=" + dir.file("term.sh")};
        ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"t"}, options);
        expect_rows(run, {"stav 7", "konzole 0"});
        EXPECT_EQ(dir.read("vystup.txt"), "ahoj\n");
        // The last window: the interpreter alone, under the console's own title.
        std::string log = dir.read("terminal.log");
        // Starts-with check: the last window received -T with the console's title, then -e /bin/sh
        // -c.
        EXPECT_EQ(log.rfind("-T\nMSDOS z ZuzADEVAz\n-e\n/bin/sh\n-c\n", 0), 0u) << log;
        EXPECT_NE(log.find("\ndoswin\nexec /bin/sh\n"), std::string::npos) << log;
    }
}

// With TARVO_TERMINAL=none, a command still runs and its exit code, 3, comes back. A bare
// ".doswin", which needs a window, fails with 16 instead.
TEST(DesktopQueries, DoswinWithoutATerminalRunsTheCommandAlone) {
    const std::string source =
        ".es\n"
        ".doswin exit 3\n"
        "\"stav '$exstat'\"\n"
        ".onerr chyba\n"
        ".doswin \n"
        ".exit\n"
        ".chyba:\n"
        "\"chyba '$filerr'\"\n";
    TwoForms setup = test_support::procedure_t(source);
    setup.options.environment = {"TARVO_TERMINAL=none"};
    for (const ProgramRun& run : test_support::run_text_and_compiled(setup)) expect_rows(run, {"stav 3", "chyba 16"});
}

}  // namespace
}  // namespace tarvo::desktop_tests

namespace tarvo::desktop_tests {
namespace {

TEST(ProgramStart, RunFindsTheProgramOrItsScriptAndGivesItsExitCode) {
    // bin/ (on PATH) holds hotovo.sh; D:\nastroje holds krok.sh: each is
    // found under its name without ".sh", as batch files were.
    const std::string source =
        ".es\n"
        "run hotovo prvni\n"
        "\"hotovo '$exstat'\"\n"
        "exe D:\\nastroje\\krok\n"
        "\"krok '$exstat'\"\n"
        ".onerr chyba\n"
        "run nikde_neni\n"
        ".exit\n"
        ".chyba:\n"
        "\"chyba '$filerr'\"\n";
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? "compiled" : "text");
        Workspace dir;
        fs::create_directories(dir.file("bin"));
        fs::create_directories(dir.file("nastroje"));
        dir.write_bytes("bin/hotovo.sh", "#!/bin/sh\necho \"$1\" > hotovo.txt\nexit 4\n");
        dir.write_bytes("nastroje/krok.sh", "#!/bin/sh\nexit 5\n");
        ::chmod(dir.file("bin/hotovo.sh").c_str(), 0755);
        ::chmod(dir.file("nastroje/krok.sh").c_str(), 0755);
        if (compiled) dir.write_bytes("t.cmp", test_support::compile(source));
        else dir.write_text("t.cmd", source);
        test_support::HeadlessOptions options;
        // bin comes first in PATH so that hotovo is found there; the system directories stay after
        // it.
        options.environment = {"PATH=" + dir.file("bin") + ":/usr/bin:/bin"};
        ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"--drive", "D=" + dir.path(), "t"}, options);
        expect_rows(run, {"hotovo 4", "krok 5", "chyba 111"});
        EXPECT_EQ(dir.read("hotovo.txt"), "prvni\n");
    }
}

}  // namespace
}  // namespace tarvo::desktop_tests

namespace tarvo::desktop_tests {
namespace {

// The desktop entry is read by an independent reader: desktop-file-validate
// checks the format, Python's configparser reads the fields.
TEST(ProcedureShortcuts, AdditemWithALnkNameWritesADesktopEntry) {
    // A target ending in ".lnk" becomes a ".desktop" entry that carries the icon, program,
    // arguments, working folder and name. The literal "%" in the arguments must appear as "%%" in
    // Exec, as the desktop entry format requires. Any other target name gets the text appended as
    // a line ending in CRLF. An entry with an empty program fails with 16 and writes no file.
    const std::string source =
        ".es\n"
        "md plocha\n"
        "additem D:\\plocha\\Faktury.lnk D:\\ikony\\f.png,D:\\bin\\prog,\"faktury 100%\",D:\\data,"
        "\"Faktury firmy\"\n"
        "\"zastupce '$exstat'\"\n"
        "additem seznam.txt radek\n"
        ".onerr chyba\n"
        "additem Prazdny.lnk ikona,\n"
        ".exit\n"
        ".chyba:\n"
        "\"chyba '$filerr'\"\n";
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled ? "compiled" : "text");
        Workspace dir;
        if (compiled) dir.write_bytes("t.cmp", test_support::compile(source));
        else dir.write_text("t.cmd", source);
        ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"--drive", "D=" + dir.path(), "t"});
        expect_rows(run, {"zastupce 0", "chyba 16"});
        EXPECT_EQ(dir.read("seznam.txt"), "radek\r\n");
        EXPECT_FALSE(dir.exists("Prazdny.desktop"));
        ASSERT_TRUE(dir.exists("plocha/Faktury.desktop")) << joined(run.rows);
        // The entry is checked by a Python script. Its input is closed at once, and it is given up
        // to 60 seconds.
        Running reader(dir.path(),
                       {std::string(TARVO_SOURCE_DIR) + "/tests/desktop/read_desktop_entry.py",
                        dir.file("plocha/Faktury.desktop")},
                       {}, "/usr/bin/python3");
        reader.close_input();
        auto check = reader.finish(60);
        EXPECT_EQ(check.exit_code, 0) << check.err;
        EXPECT_EQ(check.out,
                  "valid\n"
                  "Name=Faktury firmy\n"
                  "Exec=" + dir.file("bin/prog") + " faktury \"100%%\"\n"
                  "Path=" + dir.file("data") + "\n"
                  "Icon=" + dir.file("ikony/f.png") + "\n")
            << check.err;
    }
}

}  // namespace
}  // namespace tarvo::desktop_tests
