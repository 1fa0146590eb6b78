// The command line's history across runs, and what the error report leaves
// in the working directory, with the real program run headless.
#include "tests/e2e/run_program.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

namespace tarvo::e2e {
namespace {

std::vector<std::string> screen_rows(const std::string& dump) {
    std::vector<std::string> rows;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

TEST(CommandHistory, ALineTypedInOneRunIsRecalledInTheNext) {
    TempDir dir;
    dir.write("first.keys", "\"faktury 2024\" CR \"bye\" CR");
    Outcome first = run(dir.path(), {"--headless", "--keys", "first.keys"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    std::string saved = dir.read("atp000.his");
    EXPECT_EQ(saved.substr(0, 19), "faktury 2024\r\nbye\r\n");

    // Up twice passes "bye" and brings back "faktury 2024".
    dir.write("second.keys", "NA NA CR");
    Outcome second = run(dir.path(), {"--headless", "--keys", "second.keys", "--screen-dump", "screen.txt"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(screen_rows(dir.read("screen.txt")),
              (std::vector<std::string>{"TI:faktury 2024", "Chyba číslo 068: faktury 2024", "TI:"}));
    std::string history = dir.read("atp000.his");
    EXPECT_EQ(history.substr(0, 33), "faktury 2024\r\nbye\r\nfaktury 2024\r\n");
}

TEST(CommandHistory, ErrorsAreLoggedAndSecretsNeverStored) {
    TempDir dir;
    dir.write("run.keys", "\".openftp ftp.firma.cz,jan,tajneheslo\" CR \"bye\" CR");
    Outcome o = run(dir.path(), {"--headless", "--keys", "run.keys"});
    ASSERT_EQ(o.exit_code, 0) << o.err;
    std::string log = dir.read("chb000.his");
    EXPECT_EQ(log.substr(0, 4), "Dne ");
    EXPECT_NE(log.find(".openftp ftp.firma.cz,jan,********"), std::string::npos) << log;
    EXPECT_EQ(log.find("tajneheslo"), std::string::npos) << log;
    EXPECT_EQ(dir.read("atp000.his").find("tajneheslo"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("chb000.his").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace tarvo::e2e
