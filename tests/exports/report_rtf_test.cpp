// `.reportrtf`: a listing's print file as an RTF document that unrtf reads,
// with the page it is given; a template "tarvortf" on the search path opens
// it. A missing print file is error 44, an output that cannot be made 100.
#include <gtest/gtest.h>

#include "platform/codepages/code_page.h"
#include "tests/exports/export_run.h"

namespace tarvo::exports_e2e {
namespace {

bool has_line(const std::string& screen, const std::string& line) {
    for (const std::string& l : ops_e2e::screen_lines(screen))
        if (l == line) return true;
    return false;
}

// The text unrtf reads from a file of the directory (tests/exports/rtf_text.py).
std::string unrtf_text(const ops_e2e::ProgramDir& dir, const std::string& name) {
    return python(dir, read_source("tests/exports/rtf_text.py"), {dir.file(name)}).out;
}

TEST(ReportRtf, AListingsPrintFileBecomesRtfThatUnrtfReads) {
    ops_e2e::ProgramDir dir;
    dir.relation("zbozi.rdf", {});
    dir.relation("zbozi.rda", {{"Čaj {x}", 3}, {"C:\\káva", 12}});
    auto run = dir.run(
        "%opt\nok:0. sestava.lst\n40\nzbozi zbozi.rda\n\n\nNAZEV N+\nZboží\nKusů\n\nPřehled\n\n%\n"
        ".reportrtf sestava.lst,sestava.rtf\n.reportrtf \"sestava.lst\",na_sirku.rtf,1,720,720,1440,1440\nbye\n");
    ASSERT_EQ(run.exit_code, 0) << run.screen;
    const std::string rtf = dir.read("sestava.rtf");
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\deff4\\deflang1029{\\fonttbl{\\f1\\fmodern\\fcharset238\\fprq1 Courier New CE;}}", 0), 0u)
        << rtf;
    EXPECT_NE(rtf.find("\\\\k\\'e1va"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\'c8aj \\{x\\}"), std::string::npos) << rtf;
    const std::string text = unrtf_text(dir, "sestava.rtf");
    EXPECT_NE(text.find("Přehled\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Čaj {x}"), std::string::npos) << text;
    EXPECT_NE(text.find("C:\\káva"), std::string::npos) << text;
    EXPECT_NE(text.find("Celkem"), std::string::npos) << text;
    const std::string landscape = dir.read("na_sirku.rtf");
    EXPECT_NE(landscape.find("\\margl00720\\margr00720\\margt01440\\margb01440\\sl190\\f1\\fs20\\viewzk2\\lndscpsxn"),
              std::string::npos)
        << landscape;
    EXPECT_EQ(unrtf_text(dir, "na_sirku.rtf"), text);

    // A template of 50 bytes or more opens the document instead.
    dir.workspace().write_bytes("tarvortf",
                                "{\\rtf1\\ansi\\ansicpg1250\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}\\f0\\fs18 }\r\n");
    run = dir.run(".reportrtf sestava.lst,sablona.rtf\nbye\n");
    ASSERT_EQ(run.exit_code, 0) << run.screen;
    const std::string templated = dir.read("sablona.rtf");
    EXPECT_EQ(templated.rfind("{\\rtf1\\ansi\\ansicpg1250\\deff0", 0), 0u) << templated;
    EXPECT_NE(unrtf_text(dir, "sablona.rtf").find("Čaj {x}"), std::string::npos);
}

TEST(ReportRtf, MissingPrintFileIs44AndAnOutputThatCannotBeMadeIs100) {
    ops_e2e::ProgramDir dir;
    dir.workspace().write_bytes("p.lst", "radek\r\n");
    struct Case {
        const char* statement;
        const char* line;
    } cases[] = {
        {".reportrtf chybi.lst,x.rtf", "chyba 44"},
        {".reportrtf p.lst,neni/x.rtf", "chyba 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        auto run = dir.run_caught(c.statement + std::string("\n"));
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_TRUE(has_line(run.screen, c.line)) << run.screen;
        EXPECT_FALSE(dir.exists("x.rtf"));
    }
}

}  // namespace
}  // namespace tarvo::exports_e2e
