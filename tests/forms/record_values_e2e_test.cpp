// Values of records that the record editor wrote, as procedures see them:
// the real program runs headless, the editor writes a record, and the
// procedure substitutes its fields into a file or tests them in conditions.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepages/code_page.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"

namespace tarvo::forms_e2e {
namespace {

using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

// Invoices as the form tests know them: town, name, amount with two decimals, count.
const char* kDefinition =
    "20 6\nMESTO 2 2 0 12 32 12 0\nJMENO 2 8 0 16 32 16 0\nCASTKA 4 16 200 2 32 10 0\nPOCET 4 18 0 2 32 8 0\n$\n";

// A new record typed in the record editor (the editor leaves zeros after a
// text): substituted into a file, each text field ends where its padding
// begins, and a negative amount meets the conditions it should.
TEST(RecordValues, TypedRecordSubstitutedAndTestedByProcedures) {
    Workspace dir;
    dir.write_bytes("zak.rdf", kDefinition);
    dir.write_bytes("zak.rvf", "zak\nJMENO\nMESTO\nCASTKA\nPOCET\n? CASTKA < 1000\n");
    dir.write_bytes("t.cmd",
                    ".es\n_openw a zak.rda\n.setn a.castka = 5000\n.sets a.jmeno = \"Velky\"\n_write a 0\n_close a\n"
                    "%vst\nzak\n%\n_openr a zak.rda\n_read a 2\n.open #1 out.txt\n"
                    ".data #1 'a.jmeno'|'a.mesto'|'a.castka'|\n"
                    ".if(a.castka < 1000) .data #1 \"mensi\"\n"
                    ".if(a.castka > -10) .data #1 \"vetsi\"\n"
                    ".close #1\n_list a CASTKA < 1000\n_list a CASTKA < 0 && CASTKA >= -5\n_close a\nbye\n");
    ProgramRun run = test_support::run_headless(dir, "F3 \"Nova\" TAB \"Brno\" TAB \"-5\" F2 ESC", {"t"});
    ASSERT_EQ(run.exit_code, 0) << run.err << joined(run.rows);
    EXPECT_EQ(test_support::slurp(dir.file("out.txt")), "Nova|Brno|-5.00|\r\n\"mensi\"\r\n\"vetsi\"\r\n");
    // Both selections list the new record alone.
    int listed = 0;
    for (const auto& row : run.rows) listed += row.rfind("2: Brno Nova -5.00", 0) == 0;
    EXPECT_EQ(listed, 2) << joined(run.rows);
    EXPECT_EQ(joined(run.rows).find("1: "), std::string::npos) << joined(run.rows);
}

}  // namespace
}  // namespace tarvo::forms_e2e
