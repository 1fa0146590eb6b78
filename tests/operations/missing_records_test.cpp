// A relation whose header counts more records than the file holds, used by
// the real program: its records are read up to the end, the first missing one
// is error 58, and a pass over it stops there without replacing its target.
#include <gtest/gtest.h>

#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

TEST(MissingRecords, ThoseInTheFileAreReadAndTheFirstMissingIsError58) {
    ProgramDir dir;
    dir.relation("t.rda", {{"PRVNI", 1}, {"DRUHA", 2}, {"TRETI", 3}});
    dir.relation("d.rda", {{"STARA", 9}});
    std::string bytes = dir.read("t.rda");
    bytes[16] = 5;  // the record count: two more than the file holds
    dir.workspace().write_bytes("t.rda", bytes);
    const std::string procedure =
        ".es\n.onerr chyba\n_openr r t.rda\n_read r 3\n\"treti 'r.NAZEV'\"\n_read r 4\n\"ctvrta 'r.NAZEV'\"\n.exit\n"
        ".chyba:\n\"chyba '$filerr'\"\n.onerr\n_close r\n"
        "%zuz\nt.rda\nd.rda\n\n\n%\n\"konec\"\nbye\n";
    ProgramDir::Run run = dir.run(procedure);
    EXPECT_NE(run.screen.find("treti TRETI"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("chyba 58"), std::string::npos) << run.screen;
    EXPECT_EQ(run.screen.find("ctvrta"), std::string::npos) << run.screen;
    // The restriction read three records, then stopped: the old target stays.
    EXPECT_EQ(dir.rows("d.rda"), (std::vector<ProgramDir::Row>{{"STARA", 9}})) << run.screen;
    EXPECT_EQ(dir.read("t.rda"), bytes) << "nothing written to the damaged relation";
}

}  // namespace
}  // namespace tarvo::ops_e2e
