// The sample application's forms (demo/zakaznik*.rvf): customers of one town
// in the record editor, and a new invoice whose negative amount is refused.
#include <gtest/gtest.h>

#include <string>

#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"

namespace tarvo::demo_forms_e2e {
namespace {

using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

// Copies both demo procedures, both forms and init5w from the source tree, so the tests run the
// demo's own files. The relations they use are not copied by the test.
void copy_demo(const Workspace& dir) {
    for (const char* name : {"zakaznik.cmd", "zakfakt.cmd", "zakaznik.rvf", "zakaznik_faktura.rvf", "init5w"})
        dir.write_bytes(name, test_support::slurp(std::string(TARVO_SOURCE_DIR) + "/demo/" + name));
}

// CASTKA of each record of doklady.rda in hundredths, so 1250.50 reads as 125050. A field that
// holds no number gives -1.
std::vector<std::int64_t> amounts(const Workspace& dir) {
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file("doklady.rda"), ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    std::vector<std::int64_t> out;
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        f->read(n, rec.data());
        out.push_back(rel::get_number(*f->structure().find("CASTKA"), rec.data()).value_or(-1));
    }
    return out;
}

// Looks for the text anywhere in the joined screen rows, so it also matches part of a row.
bool shows(const ProgramRun& r, const std::string& utf8) { return joined(r.rows).find(utf8) != std::string::npos; }

TEST(DemoForms, CustomersOfOneTown) {
    Workspace dir;
    copy_demo(dir);
    // Brno's customers are records 2, 4 and 6: PgDn twice reaches the last.
    ProgramRun r = test_support::run_headless(dir, "SD SD SD", {"zakaznik"});
    EXPECT_TRUE(shows(r, "Podmínka: MESTO == \"Brno\"")) << joined(r.rows);
    EXPECT_TRUE(shows(r, "JMENO : Kučerová")) << joined(r.rows);
    EXPECT_TRUE(shows(r, " Pro 000006 ")) << joined(r.rows);
}

TEST(DemoForms, ANewInvoiceWithANegativeAmountIsRefused) {
    Workspace dir;
    copy_demo(dir);
    // 8 and 4 go into the first two fields and -5 into the amount, then F2 writes and Enter
    // answers the refusal. The two runs differ only in the amount, -5 against 99.90.
    ProgramRun refused = test_support::run_headless(dir, "\"8\" TAB \"4\" TAB \"-5\" F2 CR", {"zakfakt"});
    EXPECT_TRUE(shows(refused, "Odmítnuto! doklady")) << joined(refused.rows);
    // The refused invoice is not written: doklady.rda still holds only its one existing record.
    EXPECT_EQ(amounts(dir), (std::vector<std::int64_t>{125050}));
    ProgramRun written = test_support::run_headless(dir, "\"8\" TAB \"4\" TAB \"99.90\" F2 ESC \"bye\" CR", {"zakfakt"});
    EXPECT_EQ(written.exit_code, 0) << written.err;
    // 99.90 is stored as 9990 hundredths and appended after the existing record, which shows that
    // the write condition rejects only the negative amount.
    EXPECT_EQ(amounts(dir), (std::vector<std::int64_t>{125050, 9990}));
}

}  // namespace
}  // namespace tarvo::demo_forms_e2e
