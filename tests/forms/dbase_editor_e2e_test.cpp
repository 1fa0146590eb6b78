// The record editor over a dBase table written by the `dbf` library: records
// whose names begin with Czech letters are valid and can be corrected, a
// record is deleted with its `*`, and `dbfread` reads the table back.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "tests/support/program_run.h"

namespace tarvo::forms_e2e {
namespace {

using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

std::string peer() { return std::string("/usr/bin/python3 ") + TARVO_SOURCE_DIR + "/relations/foreign/testdata/dbase_peer.py"; }

std::vector<std::string> shell_lines(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return {};
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << command;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST(DbaseEditor, CorrectsAndDeletesRecordsOfATable) {
    Workspace dir;
    shell_lines(peer() + " czech db3 " + dir.file("c.dbf"));
    dir.write_bytes("k.rvf", "c.dbf\nNAZEV\nCENA\n");
    dir.write_bytes("t.cmd", from_utf8("%vst\nk\n%\n\"konec editace\"\nbye\n"));
    // Record 1 ("Čaj") shown valid, its name typed anew and written; two
    // records on ("Žluťoučký"), deleted.
    ProgramRun shown = test_support::run_headless(dir, "", {"t"});
    EXPECT_NE(joined(shown.rows).find(" Pro 000001 Platí"), std::string::npos) << joined(shown.rows);
    ProgramRun run = test_support::run_headless(dir, "CDE \"Čajík\" F2 SD SD F8 CR ESC", {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    EXPECT_NE(joined(run.rows).find("konec editace"), std::string::npos) << joined(run.rows);
    EXPECT_EQ(shell_lines(peer() + " dump " + dir.file("c.dbf")),
              (std::vector<std::string>{" |Čajík|10.00|20240501|čaj zelený", "*|Šunka|20.00|20240501|smazaná",
                                        "*|Žluťoučký|30.00|20240501|kůň", "*|Řepa|40.00|20240501|",
                                        " |mouka|50.00|20240501|hladká"}));
}

// `edk` and `edd` change the valid records of a table under its lock; the
// deleted ones are never selected.
TEST(DbaseEditor, EdkAndEddChangeTheValidRecords) {
    Workspace dir;
    shell_lines(peer() + " czech db3 " + dir.file("c.dbf"));
    dir.write_bytes("opravy.txt", from_utf8("c.dbf\n?CENA > 55\nCENA = 1\n"));
    dir.write_bytes("t.cmd", from_utf8(".es\n%edk\nc.dbf\nCENA < 35\nCENA = CENA * 2\na\n%\n\"opraveno '$strlen'\"\n"
                                       "%edd\nopravy.txt\n%\n\"dle souboru '$strlen'\"\nbye\n"));
    ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    EXPECT_NE(joined(run.rows).find("opraveno 2"), std::string::npos) << joined(run.rows);
    EXPECT_NE(joined(run.rows).find("dle souboru 1"), std::string::npos) << joined(run.rows);
    EXPECT_EQ(shell_lines(peer() + " dump " + dir.file("c.dbf")),
              (std::vector<std::string>{" |Čaj|20.00|20240501|čaj zelený", "*|Šunka|20.00|20240501|smazaná",
                                        " |Žluťoučký|1.00|20240501|kůň", "*|Řepa|40.00|20240501|",
                                        " |mouka|50.00|20240501|hladká"}));
}

}  // namespace
}  // namespace tarvo::forms_e2e
