// `opt`'s HTML and XML pages in both encodings, read back by parsers that
// are not ours: Python's html.parser with the charset the page declares,
// and xmllint.
#include <gtest/gtest.h>

#include "tests/exports/export_run.h"

namespace tarvo::exports_e2e {
namespace {

TEST(MarkupExports, Windows1250AndUtf8PagesAreReadBackByIndependentParsers) {
    struct Case {
        const char* switches;
        const char* file;
        bool html;
        bool utf8;
    };
    const Case cases[] = {
        {"ht", "p.htm", true, false},     {"ht:12", "p.htm", true, true}, {"ht:32", "p.htm", true, true},
        {"xm", "p.xml", false, false},    {"xm:2", "p.xml", false, true}, {"xm:6", "p.xml", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        ops_e2e::ProgramDir dir;
        dir.relation("zbozi.rdf", {});
        dir.relation("zbozi.rda", {{"a<b&\"č", 3}, {"", 12}, {"Žluťák", 7}});
        auto run = dir.run(std::string("%opt\n") + c.switches + ". " + c.file +
                           "\n40\nzbozi zbozi.rda\n\n\nNAZEV N\nNázev\nPočet\n\n\n\n%\nbye\n");
        ASSERT_EQ(run.exit_code, 0) << run.screen;
        const std::string bytes = dir.read(c.file);
        // "č" is C4 8D in UTF-8 and E8 in code page 1250.
        EXPECT_EQ(bytes.find(c.utf8 ? "\xC4\x8D" : "\xE8") != std::string::npos, true);
        EXPECT_EQ(bytes.find(c.utf8 ? "\xE8" : "\xC4\x8D"), std::string::npos);
        if (c.html) {
            EXPECT_NE(bytes.find(c.utf8 ? "charset=utf-8\">" : "charset=windows-1250\">"), std::string::npos);
            // The parser decodes the page in the charset its META line names
            // and gives back the cells' texts.
            Outcome parsed = python(dir, R"(
import html.parser, re, sys
raw = open(sys.argv[1], 'rb').read()
charset = re.search(rb'charset=([-\w]+)', raw).group(1).decode()
class Cells(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(); self.cell = None; self.cells = []
    def handle_starttag(self, tag, attrs):
        if tag in ('td', 'th', 'h1', 'h3', 'title'): self.cell = ''
    def handle_data(self, data):
        if self.cell is not None: self.cell += data
    def handle_endtag(self, tag):
        if self.cell is not None: self.cells.append(self.cell); self.cell = None
p = Cells(); p.feed(raw.decode(charset)); print('|'.join(p.cells))
)", {c.file});
            ASSERT_EQ(parsed.exit_code, 0) << parsed.err;
            EXPECT_NE(parsed.out.find("Údaje z relace: zbozi|"), std::string::npos) << parsed.out;
            EXPECT_NE(parsed.out.find("|Název|Počet|a<b&\"č|3|\xC2\xA0|12|Žluťák|7"), std::string::npos) << parsed.out;
            EXPECT_NE(bytes.find(c.switches == std::string("ht:32") ? "<h3>zbozi</h3>" : "<h1>zbozi</h1>"), std::string::npos);
        } else {
            EXPECT_NE(bytes.find(c.utf8 ? "encoding=\"utf-8\"?>" : "encoding=\"windows-1250\"?>"), std::string::npos);
            Outcome lint = xmllint(dir, c.file);
            EXPECT_EQ(lint.exit_code, 0) << lint.err;
            // xmllint decodes the document and writes it out in UTF-8.
            Outcome text = run_tool(dir, "/usr/bin/xmllint", {"--encode", "utf-8", "--xpath", "string(//zbozi[1]/Název)", dir.file(c.file)});
            EXPECT_EQ(text.out, "a<b&\"č\n") << text.err;
            Outcome third = run_tool(dir, "/usr/bin/xmllint", {"--encode", "utf-8", "--xpath", "string(//zbozi[3]/Název)", dir.file(c.file)});
            EXPECT_EQ(third.out, "Žluťák\n") << third.err;
        }
    }
}

}  // namespace
}  // namespace tarvo::exports_e2e
