// The command line's history across runs, and what the error report leaves
// in the working directory, with the real program run headless.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

namespace tarvo::e2e {
namespace {

using namespace test_support;

TEST(CommandHistory, ALineTypedInOneRunIsRecalledInTheNext) {
    Workspace dir;
    dir.write_bytes("first.keys", "\"faktury 2024\" CR \"bye\" CR");
    Outcome first = run(dir.path(), {"--headless", "--keys", "first.keys"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    std::string saved = dir.read("atp000.his");
    EXPECT_EQ(saved.substr(0, 19), "faktury 2024\r\nbye\r\n");

    // Up twice passes "bye" and brings back "faktury 2024".
    dir.write_bytes("second.keys", "NA NA CR");
    Outcome second = run(dir.path(), {"--headless", "--keys", "second.keys", "--screen-dump", "screen.txt"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(screen_rows(dir.read("screen.txt")),
              (std::vector<std::string>{"TI:faktury 2024", "Chyba číslo 068: faktury 2024", "TI:"}));
    std::string history = dir.read("atp000.his");
    EXPECT_EQ(history.substr(0, 33), "faktury 2024\r\nbye\r\nfaktury 2024\r\n");
}

TEST(CommandHistory, ErrorsAreLoggedAndSecretsNeverStored) {
    Workspace dir;
    // A refused connection on loopback: the statement fails without leaving the machine.
    dir.write_bytes("run.keys", "\".opensftp 127.0.0.1:1,jan,tajneheslo\" CR \"bye\" CR");
    Outcome o = run(dir.path(), {"--headless", "--keys", "run.keys"});
    ASSERT_EQ(o.exit_code, 0) << o.err;
    std::string log = dir.read("chb000.his");
    EXPECT_EQ(log.substr(0, 4), "Dne ");
    EXPECT_NE(log.find(".opensftp 127.0.0.1:1,jan,********"), std::string::npos) << log;
    EXPECT_EQ(log.find("tajneheslo"), std::string::npos) << log;
    EXPECT_EQ(dir.read("atp000.his").find("tajneheslo"), std::string::npos);
    // Both files hold what the user typed: only the owner may read them.
    for (const char* name : {"chb000.his", "atp000.his"}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

}  // namespace
}  // namespace tarvo::e2e
