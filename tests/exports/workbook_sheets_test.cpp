// `xls`: the sheets of workbooks written by openpyxl, listed empty
// (`$list0`) and with cells (`$list1`); archives that are no workbook,
// damaged or built to explode.
#include <gtest/gtest.h>

#include "tests/exports/export_run.h"

namespace tarvo::exports_e2e {
namespace {

// Matches only a screen line equal to the whole of `line`, so "chyba 44" is not found inside a
// longer line such as "chyba 440".
bool has_line(const std::string& screen, const std::string& line) {
    for (const std::string& l : ops_e2e::screen_lines(screen))
        if (l == line) return true;
    return false;
}

// Python script, run in the program's directory, that makes every archive the tests open.
// kniha.xlsx has four sheets: Prázdný and Konec without cells, and Data and A&B with cells.
// jiny.zip is a valid ZIP archive with no workbook part. In lzive.xlsx the uncompressed-size
// fields of the local header (offset 22) and of the central directory entry (offset 24) are
// overwritten. kus.xlsx is the first 700 bytes of kniha.xlsx, cut off before its directory.
const char* const kWorkbooks = R"(
import openpyxl, zipfile, struct
wb = openpyxl.Workbook(); wb.active.title = 'Prázdný'
d = wb.create_sheet('Data'); d['A1'] = 'x'; d['B2'] = 3
e = wb.create_sheet('A&B')
for r in range(1, 20): e.cell(row=r, column=1, value=r)
wb.create_sheet('Konec')
wb.save('kniha.xlsx')
with zipfile.ZipFile('jiny.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('xl/styles.xml', '<styleSheet/>')
# A workbook part that inflates to 100 MB.
with zipfile.ZipFile('bomba.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('xl/workbook.xml', b' ' * (100 << 20))
# The same with a directory that claims 1000 bytes: inflating must stop anyway.
raw = bytearray(open('bomba.xlsx', 'rb').read())
for sig, at in ((b'PK\x03\x04', 22), (b'PK\x01\x02', 24)):
    p = raw.find(sig)
    raw[p + at:p + at + 4] = struct.pack('<I', 1000)
open('lzive.xlsx', 'wb').write(bytes(raw))
open('kus.xlsx', 'wb').write(open('kniha.xlsx', 'rb').read()[:700])
)";

TEST(WorkbookSheets, EmptyAndFilledSheetsOfAnOpenpyxlWorkbook) {
    ops_e2e::ProgramDir dir;
    // Both tests build the archives first. If the script fails, the test stops and shows Python's
    // stderr.
    Outcome made = python(dir, kWorkbooks);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // An archive without the workbook part leaves both lists as they were.
    auto run = dir.run(".es\n%xls\nkniha.xlsx\n%\n\"L0 '$list0'\"\n\"L1 '$list1'\"\n%xls\njiny.zip\n%\n\"M0 '$list0'\"\n\"M1 '$list1'\"\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    // The sheets come in workbook order, joined by commas. The empty ones go to $list0 and the
    // ones with cells to $list1, and the sheet name A&B is shown as stored.
    EXPECT_TRUE(has_line(run.screen, "L0 Prázdný,Konec")) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "L1 Data,A&B")) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "M0 Prázdný,Konec")) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "M1 Data,A&B")) << run.screen;
}

TEST(WorkbookSheets, MissingDamagedAndExplodingArchivesAreError44) {
    ops_e2e::ProgramDir dir;
    Outcome made = python(dir, kWorkbooks);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // A null reason means only the error number is checked. For the missing file there is no
    // reason text to look for.
    struct Case {
        const char* file;
        const char* reason;
    } cases[] = {
        {"chybi.xlsx", nullptr},
        {"bomba.xlsx", "part too large: xl/workbook.xml"},
        {"lzive.xlsx", "part inflates past its limit: xl/workbook.xml"},
        {"kus.xlsx", "no ZIP archive"},
        {"t.cmd", "no ZIP archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The `.onerr` handler jumps over "hotovo" and `.exit` to the label, which prints $filerr.
        // So if "hotovo" appears, %xls went on past the bad archive.
        auto run = dir.run(std::string(".onerr chyba\n%xls\n") + c.file +
                           "\n%\n\"hotovo\"\n.exit\n.chyba:\n.es\n\"chyba '$filerr'\"\nbye\n");
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_TRUE(has_line(run.screen, "chyba 44")) << run.screen;
        EXPECT_FALSE(has_line(run.screen, "hotovo")) << run.screen;
        if (c.reason) {
            // The reason is shown with the error on an ordinary run.
            auto shown = dir.run(std::string("%xls\n") + c.file + "\n%\nbye\n");
            EXPECT_NE(shown.screen.find(c.reason), std::string::npos) << shown.screen;
        }
    }
}

}  // namespace
}  // namespace tarvo::exports_e2e
