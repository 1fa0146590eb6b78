// The program run headless, end to end: options, the "TI:" prompt, the key
// script running out, station numbers of two copies, drive mapping.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

namespace tarvo::e2e {
namespace {

using namespace test_support;

// A refused option exits with 2 and names the option on standard error. No station file appears,
// because the options are checked before a station is claimed.
TEST(Program, VersionHelpAndBadOptions) {
    Workspace dir;
    Outcome version = run(dir.path(), {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "wintarvo 5.90\n");

    Outcome help = run(dir.path(), {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* option : {"--headless", "--keys", "--screen-dump", "--canvas-dump", "--screen", "--drive"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    Outcome bad = run(dir.path(), {"--bogus"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("unknown option --bogus"), std::string::npos) << bad.err;
    EXPECT_TRUE(dir.list("tarvo").empty()) << "a refused option starts nothing";
}

// Each case starts in a fresh workspace. An unknown command echoes as error 068. Two BS keys
// remove "bc" from "abc", leaving "ax". ESC throws away "zapomenout", so only "exit" is entered.
// The third script ends at the prompt, which is a normal end with an empty "TI:" row. The UTF-8
// text comes through intact.
TEST(Program, TypedLinesLeaveTheExpectedScreen) {
    struct Case {
        const char* keys;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"\"xyzzy\" CR \"bye\" CR", {"TI:xyzzy", "Chyba číslo 068: xyzzy", "TI:bye"}},
        {"\"abc\" BS BS \"x\" CR \"zapomenout\" ESC \"exit\" CR", {"TI:ax", "Chyba číslo 068: ax", "TI:exit"}},
        // the script ends at the prompt: a normal end
        {"\"žluťoučký kůň\" CR", {"TI:žluťoučký kůň", "Chyba číslo 068: žluťoučký kůň", "TI:"}},
    };
    for (const auto& c : cases) {
        Workspace dir;
        dir.write_bytes("run.keys", c.keys);
        Outcome o = run(dir.path(), {"--headless", "--keys", "run.keys", "--screen-dump", "screen.txt"});
        EXPECT_EQ(o.exit_code, 0) << c.keys << "\n" << o.err;
        // A normal run writes nothing at all to standard error.
        EXPECT_EQ(o.err, "") << c.keys;
        EXPECT_EQ(screen_rows(dir.read("screen.txt")), c.rows) << c.keys;
        EXPECT_TRUE(dir.list("tarvo").empty()) << "station file left behind: " << c.keys;
    }
}

TEST(Program, BadKeyScriptIsRefusedBeforeTheRun) {
    Workspace dir;
    dir.write_bytes("bad.keys", "CR\n\"ok\" NOKEY\n");
    Outcome o = run(dir.path(), {"--headless", "--keys", "bad.keys"});
    EXPECT_EQ(o.exit_code, 2);
    EXPECT_EQ(o.err, "wintarvo: key script line 2: unknown key name 'NOKEY'\n");
    EXPECT_TRUE(dir.list("tarvo").empty());
}

// More than 50 colour numbers in init5w raise a message box at start. With no key to answer it,
// the run ends with 3 and names the box on standard error. Both dumps are still written.
TEST(Program, ScriptExhaustedInAPromptEndsWithExitThree) {
    // 51 colour numbers: the start-up asks a message box, and the script has no answer.
    Workspace dir;
    std::string colours;
    for (int i = 0; i < 51; ++i) colours += "7 ";
    dir.write_bytes("init5w", colours + "\n/\n");
    Outcome o = run(dir.path(), {"--headless", "--screen-dump", "screen.txt", "--canvas-dump", "screen.png"});
    EXPECT_EQ(o.exit_code, 3) << o.err;
    EXPECT_EQ(o.err, "wintarvo: key script exhausted while waiting for message box \"Chyba\": Mnoho barev - nad 50!\n");
    EXPECT_TRUE(dir.exists("screen.txt")) << "the dump is written also when the run ends with 3";
    EXPECT_EQ(dir.read("screen.png").substr(0, 4), "\x89PNG");
    EXPECT_TRUE(dir.list("tarvo").empty());

    // Answered, the run goes on to the prompt and ends normally.
    dir.write_bytes("ok.keys", "CR \"bye\" CR");
    // Emptying the old picture ensures that the PNG signature checked below comes from the second
    // run.
    dir.write_bytes("screen.png", "");
    Outcome answered =
        run(dir.path(), {"--headless", "--keys", "ok.keys", "--screen-dump", "screen.txt", "--canvas-dump", "screen.png"});
    EXPECT_EQ(answered.exit_code, 0) << answered.err;
    EXPECT_EQ(dir.read("screen.png").substr(0, 4), "\x89PNG");
    EXPECT_EQ(screen_rows(dir.read("screen.txt")), std::vector<std::string>{"TI:bye"});
}

// Both copies ask for station 5. The second, finding tarvo005.tmp taken, ends up with 4, as the
// expected listing shows. Their station files are removed when they end.
TEST(Program, TwoCopiesInOneDirectoryGetDifferentStations) {
    Workspace dir;
    // Keys from standard input keep each copy waiting at its prompt until the test lets go.
    Running first(dir.path(), {"--headless", "--keys", "-", "{5}"});
    ASSERT_TRUE(eventually([&] { return dir.exists("tarvo005.tmp"); })) << "first copy never claimed station 5";
    Running second(dir.path(), {"--headless", "--keys", "-", "{5}"});
    ASSERT_TRUE(eventually([&] { return dir.list("tarvo").size() == 2; })) << "second copy never claimed a station";
    EXPECT_EQ(dir.list("tarvo"), (std::vector<std::string>{"tarvo004.tmp", "tarvo005.tmp"}));

    second.type("\"bye\" CR\n");
    Outcome b = second.finish();
    // finish closes the input. Reaching the end of input at the prompt counts as a normal end.
    Outcome a = first.finish();  // end of input at the prompt: a normal end
    EXPECT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(b.exit_code, 0) << b.err;
    EXPECT_TRUE(dir.list("tarvo").empty()) << "station files must be gone after both end";
}

TEST(Program, TerminationSignalEndsTheRunCleanly) {
    struct Case { int sig; int exit_code; };
    // Each exit code is 128 plus the signal number: SIGTERM is 15, giving 143, and SIGINT is 2,
    // giving 130.
    for (auto c : {Case{SIGTERM, 143}, Case{SIGINT, 130}}) {
        Workspace dir;
        Running copy(dir.path(), {"--headless", "--keys", "-", "--screen-dump", "screen.txt", "{7}"});
        // The text has no CR, so the signal arrives with a line half typed. The station file must
        // still go, and the screen dump must still be written.
        copy.type("\"rozpracovano\"\n");
        ASSERT_TRUE(eventually([&] { return dir.exists("tarvo007.tmp"); }));
        copy.signal(c.sig);
        Outcome o = copy.finish();
        EXPECT_EQ(o.exit_code, c.exit_code) << o.err;
        EXPECT_EQ(o.err, "wintarvo: ended by signal " + std::to_string(c.sig) + "\n");
        EXPECT_TRUE(dir.list("tarvo").empty()) << "station file left behind";
        EXPECT_TRUE(dir.exists("screen.txt"));
    }
}

TEST(Program, RunFileKeepsItsHistoryAndWindowPlace) {
    Workspace dir;
    std::string rect;
    // The four values 10, 20, 630 and 400 are written as 32-bit little-endian bytes. For example,
    // 630 becomes 0x76 0x02 0x00 0x00.
    for (int v : {10, 20, 630, 400})
        for (int b = 0; b < 4; ++b) rect += static_cast<char>((v >> (8 * b)) & 0xFF);
    const std::string content = "faktury 2024\r\nsklad\r\n" + rect + std::string(2, '\0');
    dir.write_bytes("atp000.his", content);
    Outcome o = run(dir.path(), {"--headless"});
    EXPECT_EQ(o.exit_code, 0) << o.err;
    // A run that types nothing must leave the file byte for byte as it was.
    EXPECT_EQ(dir.read("atp000.his"), content) << "a run must not lose the history of earlier runs";
}

TEST(Program, DriveOptionMapsTheWorkingDirectory) {
    Workspace dir;
    dir.write_bytes("data/Sklad/readme", "x");
    Outcome o = run(dir.path(), {"--headless", "--drive", "D=" + dir.file("data"), "D:\\SKLAD\\"});
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_TRUE(dir.exists("data/Sklad/atp000.his")) << "run file belongs in the mapped working directory";
    EXPECT_FALSE(dir.exists("atp000.his"));
    EXPECT_TRUE(dir.list("tarvo").empty());
}


// A logo.bmp on the search path is shown at start and waits for a key: the
// first key typed goes to the logo, not to the command line.
TEST(Program, StartLogoTakesTheFirstKey) {
    Workspace dir;
    // A blank 24-bit BMP. Each pixel row is padded to a multiple of 4 bytes: 613*3 = 1839 rounds
    // up to 1840. The file is the 54 header bytes (14 file and 40 info) plus 1840*337 bytes.
    const int width = 613, height = 337;
    const int row = (width * 3 + 3) / 4 * 4;
    std::string bmp(54 + row * height, '\0');
    auto put32 = [&](int at, std::uint32_t v) { for (int i = 0; i < 4; ++i) bmp[at + i] = char(v >> (8 * i)); };
    bmp[0] = 'B', bmp[1] = 'M';
    put32(2, std::uint32_t(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    // Offset 26 holds the number of planes (1), and offset 28 the bits per pixel (24).
    bmp[26] = 1, bmp[28] = 24;
    put32(34, std::uint32_t(row * height));
    dir.write_bytes("logo.bmp", bmp);
    dir.write_bytes("run.keys", "\"ab\"");
    Outcome o = run(dir.path(), {"--headless", "--keys", "run.keys", "--screen-dump", "screen.txt"});
    EXPECT_EQ(o.exit_code, 0) << o.err;
    // The "a" is taken by the logo, so only "b" reaches the command line.
    EXPECT_EQ(screen_rows(dir.read("screen.txt")).at(0), "TI:b");
}

}  // namespace
}  // namespace tarvo::e2e
