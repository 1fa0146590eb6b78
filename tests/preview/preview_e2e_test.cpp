// The print preview run by the real program headless with key scripts: a
// listing shown page by page, the caller's screen back after Esc, wide lines
// scrolled, printing from the preview giving the printer the bytes of a
// direct print, `opt` in the grid's preview mode (`tt:2:-1`), the grid's
// "Tiskové preview", and the data displays on the printer, in a PDF file and
// in the preview.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "tests/support/plain_printer_definition.h"
#include "tests/support/program_run.h"

namespace tarvo::preview_e2e {
namespace {

using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

std::string definition() { return test_support::plain_printer_definition(); }

const std::regex kStamp(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d)");
std::string unstamped(const std::string& s) { return std::regex_replace(s, kStamp, "DATUM"); }

// Four records: CISLO, JMENO, CENA.
const char* const kRelation =
    "_openw m (CISLO(dd:6), JMENO(re:20), CENA(dd:8:2)) zbozi.rda\n"
    "_null m\n"
    "m.CISLO = 1\nm.JMENO = \"Novák\"\nm.CENA = 10.5\n_write m 0\n"
    "m.CISLO = 2\nm.JMENO = \"Dvořák\"\nm.CENA = 50\n_write m 0\n"
    "m.CISLO = 3\nm.JMENO = \"Svoboda\"\nm.CENA = 70\n_write m 0\n"
    "m.CISLO = 4\nm.JMENO = \"Horák\"\nm.CENA = 30\n_write m 0\n"
    "_close m\n";

class Preview : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write_bytes("tisk1", definition());
        // Pages of three lines (the listing's heading, a blank, one line): three pages.
        dir_.write_text("zdroj.txt", "první řádek\r\ndruhý řádek\r\ntřetí " + std::string(90, 'x') + " KONEC\r\n");
    }
    ProgramRun run(const std::string& procedure, const std::string& keys) {
        dir_.write_text("t.cmd", procedure);
        return test_support::run_headless(dir_, keys, {"t"});
    }
    static bool shows(const std::vector<std::string>& rows, const std::string& text) {
        for (const auto& r : rows)
            if (r.find(text) != std::string::npos) return true;
        return false;
    }
    Workspace dir_;
};

const std::string kListing = "\"před náhledem\"\n%lst\nfo:3. preview\nzdroj.txt\n%\n\"po náhledu\"\n";

TEST_F(Preview, ListingShownPageByPage) {
    struct Case {
        const char* keys;
        const char* status;
        const char* shown;
        const char* hidden;
    } cases[] = {
        {"", "Strana 1/3", "první řádek", "druhý řádek"},
        {"SD", "Strana 2/3", "druhý řádek", "první řádek"},
        {"SD SD SN", "Strana 2/3", "druhý řádek", "třetí"},
        {"KO", "Strana 3/3", "třetí xxx", "KONEC"},
        {"KO VP VP VP", "Strana 3/3", "xxx KONEC", "třetí"},  // a wide line scrolled to its end
        {"KO VP VP VP VL VL VL", "Strana 3/3", "třetí xxx", "KONEC"},
        {"KO ZA", "Strana 1/3", "první řádek", "třetí"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ProgramRun r = run(kListing, c.keys);
        std::string screen = joined(r.rows);
        EXPECT_TRUE(shows(r.rows, "Tiskové preview   " + std::string(c.status))) << screen;
        EXPECT_TRUE(shows(r.rows, c.shown)) << screen;
        EXPECT_FALSE(shows(r.rows, c.hidden)) << screen;
        // The caller's screen lies under the preview.
        EXPECT_FALSE(shows(r.rows, "před náhledem")) << screen;
    }
}

TEST_F(Preview, EscGivesTheCallersScreenBack) {
    ProgramRun r = run(kListing, "SD ESC \"bye\" CR");
    ASSERT_EQ(r.exit_code, 0) << r.err << joined(r.rows);
    std::string screen = joined(r.rows);
    EXPECT_TRUE(shows(r.rows, "před náhledem")) << screen;
    EXPECT_TRUE(shows(r.rows, "po náhledu")) << screen;
    EXPECT_FALSE(shows(r.rows, "Tiskové preview")) << screen;
    EXPECT_FALSE(shows(r.rows, "druhý řádek")) << screen;
    EXPECT_FALSE(dir_.exists("preview"));  // the preview is no list file
}

TEST_F(Preview, PrintingFromThePreviewGivesTheBytesOfADirectPrint) {
    // The listing printed directly into one print file; in a second run
    // previewed, paged and printed from the preview ("T") into another.
    // (Two runs: the print job's Esc poll takes the script's keys.)
    ProgramRun direct_run = run(".setprn tisk1\n.setprns \"prima.prn\"\n%lst\nfo:3. prn\nzdroj.txt\n%\n", "\"bye\" CR");
    ASSERT_EQ(direct_run.exit_code, 0) << direct_run.err << joined(direct_run.rows);
    ProgramRun r = run(".setprn tisk1\n.setprns \"nahled.prn\"\n%lst\nfo:3. preview\nzdroj.txt\n%\n", "SD \"T\"");
    ASSERT_TRUE(dir_.exists("prima.prn")) << direct_run.err << joined(direct_run.rows);
    ASSERT_TRUE(dir_.exists("nahled.prn")) << r.err << joined(r.rows);
    std::string direct = dir_.read("prima.prn");
    EXPECT_EQ(unstamped(dir_.read("nahled.prn")), unstamped(direct));
    EXPECT_NE(direct.find("\x1bn1\x1bn2"), std::string::npos) << "the definition's start sequences";
    EXPECT_NE(direct.find("\r\f"), std::string::npos) << "page ends";
    EXPECT_TRUE(shows(r.rows, "Vytištěno")) << joined(r.rows);
    EXPECT_TRUE(shows(r.rows, "Strana 2/3")) << "the preview stays open";
}

TEST_F(Preview, TableInTheGridsPreviewModeIsShownAndKeptInItsListFile) {
    // The option line as the grid writes it for its preview.
    ProgramRun r = run(std::string(kRelation) +
                           "%opt\nmp:0,fo:010:040,la:2,tt:2:-1,et:0,lp,id,ok:0,tf,vm:0. grd.lst\n40\nzbozi.rda\n\n\n"
                           "CISLO, JMENO, CENA+\nČíslo\nJméno\nCena\nen\nCeník\nCENA > 20\n%\n",
                       "");
    std::string screen = joined(r.rows);
    EXPECT_TRUE(shows(r.rows, "Tiskové preview   Strana 1/1")) << screen;
    EXPECT_TRUE(shows(r.rows, "Ceník")) << screen;
    EXPECT_TRUE(shows(r.rows, "Svoboda")) << screen;
    EXPECT_FALSE(shows(r.rows, "Novák")) << screen;
    ASSERT_TRUE(dir_.exists("grd.lst")) << r.err << screen;
    EXPECT_NE(dir_.read("grd.lst").find(from_utf8("Dvořák")), std::string::npos);
}

TEST_F(Preview, TableInPreviewModeForThePrinterIsOnlyShown) {
    ProgramRun r = run(std::string(kRelation) + ".setprn tisk1\n.setprns \"tabulka.prn\"\n"
                           "%opt\ntt:2:-1. prn\n40\nzbozi.rda\n\n\nCISLO, JMENO\nČíslo\nJméno\nen\nCeník\n\n%\n",
                       "\"T\"");
    EXPECT_TRUE(shows(r.rows, "Horák")) << joined(r.rows);
    // Nothing went to the printer before "T" in the preview; then the table did.
    ASSERT_TRUE(dir_.exists("tabulka.prn")) << r.err << joined(r.rows);
    EXPECT_NE(dir_.read("tabulka.prn").find(from_utf8("Horák")), std::string::npos);
}

TEST_F(Preview, GridsPrintPreviewShowsItsRows) {
    // The grid menu (right click outside the columns, #366) and its item 5 "Tiskové preview".
    ProgramRun r = run(std::string(kRelation) + "%grd\nzbozi.rda\n%\n", "#366 DO DO DO DO CR");
    std::string screen = joined(r.rows);
    EXPECT_TRUE(shows(r.rows, "Tiskové preview   Strana 1/1")) << screen;
    EXPECT_TRUE(shows(r.rows, "CISLO JMENO")) << screen;
    for (const char* name : {"Novák", "Dvořák", "Svoboda", "Horák"}) EXPECT_TRUE(shows(r.rows, name)) << name << screen;
    EXPECT_TRUE(dir_.exists("grd.lst"));
    // Esc: the grid again, as it was.
    ProgramRun back = run(std::string(kRelation) + "%grd\nzbozi.rda\n%\n", "#366 DO DO DO DO CR ESC");
    EXPECT_FALSE(shows(back.rows, "Tiskové preview")) << joined(back.rows);
    EXPECT_TRUE(shows(back.rows, "Horák")) << joined(back.rows);
    EXPECT_NE(back.err.find("the grid"), std::string::npos) << back.err;
}

TEST_F(Preview, GridsTablePrintedFromThePreviewEqualsItsPrint) {
    // "Tisk" (item 6) into one print file; "Tiskové preview" (item 5) and "T" into another.
    // (The relation is made by the first run only.)
    auto grid = [](const std::string& file) { return ".setprn tisk1\n.setprns \"" + file + "\"\n%grd\nzbozi.rda\n%\n"; };
    run(kRelation + grid("tisk.prn"), "#366 DO DO DO DO DO CR");
    run(grid("nahled.prn"), "#366 DO DO DO DO CR \"T\"");
    ASSERT_TRUE(dir_.exists("tisk.prn"));
    ASSERT_TRUE(dir_.exists("nahled.prn"));
    EXPECT_EQ(dir_.read("nahled.prn"), dir_.read("tisk.prn"));
    EXPECT_NE(dir_.read("tisk.prn").find(from_utf8("Svoboda")), std::string::npos);
}

TEST_F(Preview, DataDisplaysGoToThePrinterAndToThePreview) {
    ProgramRun printed = run(std::string(kRelation) + ".setprn tisk1\n.setprns \"inf.prn\"\n"
                                 "%inf\nok:0. prn\nzbozi.rda\nCENA > 20:\n%\n",
                             "\"bye\" CR");
    ASSERT_EQ(printed.exit_code, 0) << printed.err << joined(printed.rows);
    std::string text = dir_.read("inf.prn");
    EXPECT_EQ(text.rfind("\x1bn1\x1bn2" "Informace z relace ", 0), 0u) << text;
    EXPECT_NE(text.find(from_utf8("Svoboda")), std::string::npos) << text;
    EXPECT_EQ(text.find(from_utf8("Novák")), std::string::npos) << text;
    EXPECT_NE(text.find(from_utf8("Relace má 3 řádků\r\n")), std::string::npos) << text;
    EXPECT_FALSE(shows(printed.rows, "Informace z relace")) << "printed, not shown";

    // To a PDF file, through the PDF writer (the relation is there already).
    ProgramRun pdf = run("%inf\nfo:60. informace.pdf\nzbozi.rda\nCENA > 20:\n%\n", "\"bye\" CR");
    ASSERT_EQ(pdf.exit_code, 0) << pdf.err << joined(pdf.rows);
    ASSERT_TRUE(dir_.exists("informace.pdf")) << joined(pdf.rows);
    std::string pdf_text;
    if (std::FILE* p = ::popen(("timeout 60 pdftotext -enc UTF-8 '" + dir_.file("informace.pdf") + "' -").c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) pdf_text.append(buf, n);
        ::pclose(p);
    }
    EXPECT_NE(pdf_text.find("Informace z relace"), std::string::npos) << pdf_text;
    EXPECT_NE(pdf_text.find("Dvořák"), std::string::npos) << pdf_text;
    EXPECT_NE(pdf_text.find("Relace má 3 řádků"), std::string::npos) << pdf_text;

    ProgramRun shown = run("%tst\ntt:2.\nzbozi.rda\nCENA > 20:\n%\n", "");
    EXPECT_TRUE(shows(shown.rows, "Tiskové preview   Strana 1/1")) << joined(shown.rows);
    EXPECT_TRUE(shows(shown.rows, "Informace z relace zbozi")) << joined(shown.rows);
}

TEST(DemoPreview, TheReportOfTheBatchJobInThePrintPreview) {
    // Log in, run the batch job (it writes prehled.lst), then Nástroje >
    // "Přehled v tiskovém preview" (item 15 of the menu bar).
    Workspace dir;
    for (const char* name : {"login.cmd", "davka.cmd", "init5w", "napoveda.cmd", "napoveda.hlp", "prehled_pdf.cmd", "prehled_html.cmd",
                             "prehled_nahled.cmd"})
        std::filesystem::copy_file(std::string(TARVO_SOURCE_DIR) + "/demo/" + name, dir.file(name));
    const std::string login = "#5002 \"Novák\" CR \"tajne\" CR #5005 CR CR ";
    ProgramRun shown = test_support::run_headless(dir, login + "#5015", {});
    EXPECT_NE(shown.err.find("the print preview"), std::string::npos) << shown.err;
    std::string screen = joined(shown.rows);
    EXPECT_NE(screen.find("Tiskové preview   Strana 1/1"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Velké faktury podle měst"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Celkem"), std::string::npos) << screen;
    // Esc: back in the application, its menu bar works on (Soubor > Konec ends it).
    ProgramRun back = test_support::run_headless(dir, login + "#5015 ESC #5003", {});
    EXPECT_EQ(back.exit_code, 0) << back.err << joined(back.rows);
}

}  // namespace
}  // namespace tarvo::preview_e2e
