// DDE conversations end to end over the runtime's socket stand-in: a Python
// program as the client of the runtime's service and as the service the
// runtime's client talks to, and two runtimes as server and client.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::desktop_tests {
namespace {

using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Running;
using test_support::TwoForms;
using test_support::Workspace;

// Builds the peer's path from the source tree, so the Python program is run from there and not
// from the test's working directory.
std::string peer_script() { return std::string(TARVO_SOURCE_DIR) + "/tests/desktop/dde_peer.py"; }

// A private runtime folder for the services of one test.
struct RuntimeFolder {
    std::string path;
    // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700; the name is
    // copied into `path` before the buffer goes out of scope.
    RuntimeFolder() {
        char name[] = "/tmp/tarvo-dde-test-XXXXXX";
        path = ::mkdtemp(name);
    }
    // The whole tree goes, including any socket a service left in the folder.
    ~RuntimeFolder() { std::filesystem::remove_all(path); }
};

// Waits (a bounded number of tenths of a second) until `condition`, on the
// procedure's side.
std::string wait_until(const std::string& label, const std::string& test, const std::string& condition) {
    // `.if` guards one statement, so the condition is repeated: once before the delay and once
    // before the jump back. The loop runs while `condition` holds and `w` is below 600. If the
    // condition is false on the first test, it falls straight through with no delay.
    std::string again = ".if(" + condition + " && w < 600) ";
    return ".setn w = 0\n." + label + ":\n" + test + "\n.setn w = w + 1\n" + again + ".delay 10\n" + again + ".goto " +
           label + "\n";
}

TEST(Dde, AnotherProgramReadsTheServersMessageOfAtMost299Bytes) {
    RuntimeFolder xdg;
    // The Running lives behind a shared pointer so that `prepare` can start the peer and `after`,
    // a separate copy of the lambda, can wait for it.
    auto peer = std::make_shared<std::unique_ptr<Running>>();
    // The loop builds `t` from 40 pieces of ten digits, 400 characters, so the peer's "data 299"
    // shows the message was cut to 299 bytes.
    std::string source = ".es\n.sets t = \"\"\n.setn i = 0\n.dalsi:\n.sets t = t + \"0123456789\"\n.setn i = i + 1\n"
                         ".if(i < 40) .goto dalsi\n"
                         ".serddestart Host\n\"start '$exstat'\"\n" +
                         wait_until("cekej1", ".serddetest", "$exstat < 1") +
                         ".serddewrite t\n\"poslano '$exstat'\"\n" +
                         wait_until("cekej2", ".serddetest", "$exstat > 1") + "\"stav '$exstat'\"\n" +
                         wait_until("cekej3", ".testfile peer.done", "$exstat == 0") +
                         ".serddestop\n.serddetest\n\"zastaven '$exstat'\"\n";
    TwoForms setup = test_support::procedure_t(source);
    setup.options.environment = {"XDG_RUNTIME_DIR=" + xdg.path};
    setup.options.seconds = 120;
    // `xdg` is captured by reference; it outlives every run because it is declared in the test's
    // own scope.
    setup.prepare = [peer, &xdg](const Workspace& dir) {
        *peer = std::make_unique<Running>(
            dir.path(), std::vector<std::string>{peer_script(), "client", dir.file("peer.log")},
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + xdg.path}, "/usr/bin/python3");
    };
    // The peer has to end before its log is complete, so the log is read only after `finish`.
    setup.after = [peer](const Workspace& dir) {
        (*peer)->finish(30);
        // The peer reports the modes it found: 600 for the service's socket and 700 for the
        // folder.
        EXPECT_EQ(dir.read("peer.log"),
                  "socket 600 folder 700\nwrong topic NO\nconnect OK\nadvise OK\ndata 299 0123456789\npoke NO\n");
    };
    for (const ProgramRun& run : test_support::run_text_and_compiled(setup)) {
        // "zastaven -1" is what the last `.serddetest` shows once `.serddestop` has run.
        for (const char* row : {"start 1", "poslano 1", "stav 1", "zastaven -1"})
            EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
    }
}

TEST(Dde, TheClientKeeps254CharactersAndTheWholeTextInAPrivateFile) {
    RuntimeFolder xdg;
    auto peer = std::make_shared<std::unique_ptr<Running>>();
    std::string source = ".es\n.setddetimeout 30000\n.cliddestart Control\n" +
                         wait_until("cekej4", ".cliddetest", "$exstat < 2") + "\"stav '$exstat'\"\n" +
                         ".clidderead r\n.test r\n\"delka '$strlen'\"\n"
                         ".cliddedata \"ahoj\"\n\"poke '$exstat'\"\n"
                         ".cliddeitem \"Jiny\"\n.cliddedata \"svete\"\n"
                         ".cliddeexecute \"[open]\"\n\"execute '$exstat'\"\n"
                         ".clidderead r\n\"nic '$strlen'\"\n"
                         ".cliddestop\n.cliddetest\n\"odpojeno '$exstat'\"\n";
    TwoForms setup = test_support::procedure_t(source);
    setup.options.environment = {"XDG_RUNTIME_DIR=" + xdg.path};
    setup.options.seconds = 120;
    // Ten "abcdefghi" pieces, each ending in 0 to 9, repeated ten times make 1000 characters. That
    // is longer than the 254 the client keeps.
    std::string text;
    for (int i = 0; i < 100; ++i) text += "abcdefghi" + std::to_string(i % 10);
    setup.prepare = [peer, &xdg, text](const Workspace& dir) {
        *peer = std::make_unique<Running>(
            dir.path(), std::vector<std::string>{peer_script(), "server", dir.file("peer.log"), text},
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + xdg.path}, "/usr/bin/python3");
        // The service must be listening before the procedure starts its client, so preparation
        // waits for the peer's "ready" line.
        ASSERT_TRUE(test_support::eventually([&] { return dir.read("peer.log") == "ready\n"; }));
    };
    setup.after = [peer, text](const Workspace& dir) {
        (*peer)->finish(30);
        EXPECT_EQ(dir.read("peer.log"), "ready\npoke Command ahoj\npoke Jiny svete\nexecute [open]\nclosed\n");
        // The station's file: DDE_ and the station number in three digits.
        auto names = dir.list("DDE_");
        ASSERT_EQ(names.size(), 1u);
        // "DDE_" (4) plus three digits (3) plus ".BAK" (4) gives 11, so the extension starts at
        // index 7.
        EXPECT_EQ(names[0].size(), 11u);
        EXPECT_EQ(names[0].substr(7), ".BAK");
        EXPECT_EQ(dir.read(names[0]), text);
        struct stat info {};
        ASSERT_EQ(::stat(dir.file(names[0]).c_str(), &info), 0);
        // Only the owner may read or write the file with the whole text.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    };
    for (const ProgramRun& run : test_support::run_text_and_compiled(setup)) {
        for (const char* row : {"stav 2", "delka 254", "poke 1", "execute 1", "nic -1", "odpojeno 0"})
            EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
    }
}

TEST(Dde, TwoRuntimesAsServerAndClient) {
    RuntimeFolder xdg;
    Workspace a, b;
    a.write_text("t.cmd", ".es\n.serddestart Host\n" + wait_until("cekej1", ".serddetest", "$exstat < 1") +
                              ".serddewrite \"zprava z A\"\n\"poslano '$exstat'\"\n" +
                              wait_until("cekej3", ".testfile " + b.file("b.done"), "$exstat == 0") + "\"A hotovo\"\n");
    // The client retries its start until it connects, then retries its read while `$strlen` is
    // below 0. After that it writes b.done, which A waits for by its full path in B's workspace.
    b.write_text("t.cmd", ".es\n.setddetimeout 30000\n" +
                              wait_until("cekej5", ".cliddestart Host,Input,\"Smessage\"", "$exstat < 1") +
                              wait_until("cekej6", ".clidderead r", "$strlen < 0") +
                              "\"B precetl 'r'\"\n.open #1 b.done\n.write #1 ano\n.close #1\n");
    // Both runtimes get the same runtime folder, so the client finds the server's service there.
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + xdg.path};
    std::vector<std::string> args{"--headless", "--keys", "run.keys", "--screen-dump", "screen.txt", "t"};
    a.write_bytes("run.keys", "\"bye\" CR");
    b.write_bytes("run.keys", "\"bye\" CR");
    Running server(a.path(), args, env), client(b.path(), args, env);
    // The client is waited for first, because the server ends only after the client's b.done
    // appears.
    auto b_end = client.finish(120);
    auto a_end = server.finish(120);
    EXPECT_EQ(a_end.exit_code, 0) << a_end.err;
    EXPECT_EQ(b_end.exit_code, 0) << b_end.err;
    auto a_rows = test_support::screen_rows(a.read("screen.txt"));
    auto b_rows = test_support::screen_rows(b.read("screen.txt"));
    EXPECT_TRUE(has_row(a_rows, "poslano 1")) << joined(a_rows);
    EXPECT_TRUE(has_row(a_rows, "A hotovo")) << joined(a_rows);
    EXPECT_TRUE(has_row(b_rows, "B precetl zprava z A")) << joined(b_rows);
}

}  // namespace
}  // namespace tarvo::desktop_tests
