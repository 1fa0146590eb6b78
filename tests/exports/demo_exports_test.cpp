// The demo's batch job writes its report as an HTML page and an XML document
// in UTF-8 and its listing as RTF; each is read back by a reader that is not
// ours.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/codepages/code_page.h"
#include "tests/exports/export_run.h"

namespace tarvo::exports_e2e {
namespace {

TEST(DemoExports, TheBatchJobsReportAsHtmlXmlAndRtf) {
    ops_e2e::ProgramDir dir;
    for (const char* name : {"davka.cmd", "prehled_pdf.cmd", "prehled_html.cmd", "zakaznici.csv"})
        std::filesystem::copy_file(std::string(TARVO_SOURCE_DIR) + "/demo/" + name, dir.file(name));
    test_support::HeadlessOptions options;
    options.seconds = 180;
    test_support::ProgramRun run = test_support::run_headless(dir.workspace(), "\"bye\" CR", {"davka"}, options);
    ASSERT_EQ(run.exit_code, 0) << run.err << test_support::joined(run.rows);

    Outcome page = python(dir, R"(
import html.parser, sys
class Cells(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(); self.cell = None; self.cells = []
    def handle_starttag(self, tag, attrs):
        if tag in ('td', 'th'): self.cell = ''
    def handle_data(self, data):
        if self.cell is not None: self.cell += data
    def handle_endtag(self, tag):
        if self.cell is not None: self.cells.append(self.cell.strip()); self.cell = None
p = Cells(); p.feed(open(sys.argv[1], encoding='utf-8').read()); print('|'.join(p.cells))
)", {"prehled.htm"});
    ASSERT_EQ(page.exit_code, 0) << page.err;
    EXPECT_EQ(page.out.rfind("Město|Počet faktur|Částka v Kč|Praha|", 0), 0u) << page.out;
    for (const char* town : {"|Brno|", "|Ostrava|", "|Plzeň|", "|Olomouc|"}) EXPECT_NE(page.out.find(town), std::string::npos) << town;

    EXPECT_EQ(xmllint(dir, "prehled.xml").exit_code, 0);
    Outcome towns = run_tool(dir, "/usr/bin/xmllint", {"--xpath", "count(//souhrn/Město)", dir.file("prehled.xml")});
    EXPECT_EQ(towns.out, "5\n") << towns.err;

    Outcome rtf = python(dir, read_source("tests/exports/rtf_text.py"), {dir.file("prehled.rtf")});
    EXPECT_NE(rtf.out.find("Velké faktury podle měst"), std::string::npos) << rtf.out << rtf.err;
}

}  // namespace
}  // namespace tarvo::exports_e2e
