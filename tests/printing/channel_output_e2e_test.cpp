// The printer channel (6) of the real program run headless: a block printed
// from the editor (Alt+T) goes to the printer, and after `.setprns preview`
// or `.setprns NAME.pdf` to the print preview or to a PDF file, ended with
// the command. A wide table's condensed and landscape print.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "tests/support/plain_printer_definition.h"
#include "tests/support/program_run.h"

namespace tarvo::channel_output_e2e {
namespace {

using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

std::string definition() { return test_support::plain_printer_definition(); }

std::string command_output(const std::string& command) {
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Control bytes written as \xNN, for messages.
std::string visible(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += c < 32 ? std::string(hex) : std::string(1, static_cast<char>(c));
    }
    return out;
}

// The height of `word` on the first page of a PDF file (pdftotext's boxes), 0 when it is not there.
double word_height(const std::string& pdf, const std::string& word) {
    std::string boxes = command_output("timeout 60 pdftotext -bbox -enc UTF-8 '" + pdf + "' -");
    std::smatch m;
    std::regex box("yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">" + word + "<");
    if (!std::regex_search(boxes, m, box)) return 0;
    return std::stod(m[2]) - std::stod(m[1]);
}

bool shows(const std::vector<std::string>& rows, const std::string& text) {
    for (const auto& r : rows)
        if (r.find(text) != std::string::npos) return true;
    return false;
}

class ChannelOutput : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write_bytes("tisk1", definition());
        // Two pages: a form feed starts the second.
        dir_.write_text("blok.txt", "první řádek\ndruhý řádek\n\fdruhá strana\n");
    }
    // Edits blok.txt, marks it whole (from its start: the editor remembers the place), prints it (Alt+T) and leaves the editor (Home first: an Esc
    // waiting in the keys would cancel the print job, error 88);
    // the procedure ends after the line "po tisku", and the empty command
    // line after it ends the command: its clean-up ends channel 6's output.
    ProgramRun print_block(const std::string& destination, const std::string& keys) {
        dir_.write_text("t.cmd", ".es\n.setprn tisk1\n" + destination + "edi blok.txt\n\"po tisku\"\n");
        return test_support::run_headless(dir_, "CZA AAB CKO AAK AAT ZA ESC CR " + keys, {"t"});
    }
    Workspace dir_;
};

TEST_F(ChannelOutput, PrinterGetsTheLinesAsBefore) {
    ProgramRun r = print_block(".setprns \"blok.prn\"\n", "\"bye\" CR");
    ASSERT_EQ(r.exit_code, 0) << r.err << joined(r.rows);
    std::string bytes = dir_.read("blok.prn");
    EXPECT_EQ(bytes.rfind("\x1bn1\x1bn2" + from_utf8("první řádek\r\ndruhý řádek\r\n\f") + from_utf8("druhá strana"), 0),
              0u)
        << visible(bytes) << r.err << joined(dir_.list()) << joined(r.rows);
}

TEST_F(ChannelOutput, RunEndingBeforeTheNextCommandStillCompletesThePrintFileAndThePdf) {
    // "bye" right after the procedure: no command's clean-up ends the output, the end of the run does.
    for (const char* name : {"blok.prn", "blok.pdf"}) {
        SCOPED_TRACE(name);
        dir_.write_text("t.cmd", ".es\n.setprn tisk1\n.setprns \"" + std::string(name) + "\"\nedi blok.txt\n");
        ProgramRun r = test_support::run_headless(dir_, "CZA AAB CKO AAK AAT ZA ESC \"bye\" CR", {"t"});
        ASSERT_EQ(r.exit_code, 0) << r.err << joined(r.rows);
        ASSERT_TRUE(dir_.exists(name)) << joined(r.rows);
    }
    EXPECT_NE(dir_.read("blok.prn").find(from_utf8("druhá strana")), std::string::npos);
    EXPECT_NE(command_output("timeout 60 pdftotext -enc UTF-8 '" + dir_.file("blok.pdf") + "' -").find("druhá strana"),
              std::string::npos);
}

TEST_F(ChannelOutput, PreviewShowsTheLinesPageByPageAndEscReturns) {
    struct Case {
        const char* keys;
        const char* status;
        const char* shown;
        const char* hidden;
    } cases[] = {
        {"", "Strana 1/2", "druhý řádek", "druhá strana"},
        {"SD", "Strana 2/2", "druhá strana", "první řádek"},
        {"KO", "Strana 2/2", "druhá strana", "první řádek"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ProgramRun r = print_block(".setprns preview\n", c.keys);
        std::string screen = joined(r.rows) + r.err;
        EXPECT_TRUE(shows(r.rows, "Tiskové preview   " + std::string(c.status))) << screen;
        EXPECT_TRUE(shows(r.rows, c.shown)) << screen;
        EXPECT_FALSE(shows(r.rows, c.hidden)) << screen;
    }
    ProgramRun back = print_block(".setprns preview\n", "ESC \"bye\" CR");
    ASSERT_EQ(back.exit_code, 0) << back.err << joined(back.rows);
    EXPECT_TRUE(shows(back.rows, "po tisku")) << joined(back.rows);
    EXPECT_FALSE(shows(back.rows, "Tiskové preview")) << joined(back.rows);
    EXPECT_FALSE(dir_.exists("preview"));
}

TEST_F(ChannelOutput, PdfFileHoldsTheLinesOnTheirPages) {
    ProgramRun r = print_block(".setprns \"blok.pdf\"\n", "\"bye\" CR");
    ASSERT_EQ(r.exit_code, 0) << r.err << joined(r.rows);
    ASSERT_TRUE(dir_.exists("blok.pdf")) << joined(r.rows);
    std::string path = dir_.file("blok.pdf");
    std::string first = command_output("timeout 60 pdftotext -enc UTF-8 -f 1 -l 1 '" + path + "' -");
    std::string second = command_output("timeout 60 pdftotext -enc UTF-8 -f 2 -l 2 '" + path + "' -");
    EXPECT_NE(first.find("první řádek\ndruhý řádek"), std::string::npos) << first;
    EXPECT_EQ(first.find("druhá strana"), std::string::npos) << first;
    EXPECT_NE(second.find("druhá strana"), std::string::npos) << second;
    std::string info = command_output("timeout 60 pdfinfo '" + path + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+2\n)"))) << info;
}

// Four records: CISLO, JMENO.
const char* const kRelation =
    "_openw m (CISLO(dd:6), JMENO(re:20)) zbozi.rda\n"
    "_null m\n"
    "m.CISLO = 1\nm.JMENO = \"Novák\"\n_write m 0\n"
    "m.CISLO = 2\nm.JMENO = \"Dvořák\"\n_write m 0\n"
    "_close m\n";

std::string table(const std::string& switches, const std::string& output) {
    return "%opt\n" + switches + ". " + output + "\n40\nzbozi.rda\n\n\nCISLO, JMENO\nČíslo\nJméno\nen\nCeník\n\n%\n";
}

// A wide table: `mp:1` condensed print and `la:1` landscape. The test
// definition's second attribute table holds ESC H to ESC N: entries 4-7 are
// ESC K (condensed), ESC L (normal pitch), ESC M (landscape), ESC N (upright).
TEST_F(ChannelOutput, WideTableIsCondensedAndLandscape) {
    dir_.write_text("t.cmd", std::string(kRelation) + ".setprn tisk1\n.setprns \"siroka.prn\"\n" + table("mp:1,la:1", "prn") +
                                 ".setprns \"uzka.prn\"\n" + table("mp:0,la:2", "prn") + table("mp:1,la:1", "siroka.pdf") +
                                 table("la:2", "uzka.pdf") + table("mp:1", "husta.pdf"));
    ProgramRun r = test_support::run_headless(dir_, "\"bye\" CR", {"t"});
    ASSERT_EQ(r.exit_code, 0) << r.err << joined(r.rows);
    std::string wide = dir_.read("siroka.prn");
    EXPECT_EQ(wide.rfind("\x1bn1\x1bn2\x1bK\x1bM", 0), 0u) << visible(wide);
    EXPECT_NE(wide.find(from_utf8("Dvořák")), std::string::npos) << visible(wide);
    EXPECT_NE(wide.find("\x1bN\x1bL"), std::string::npos) << visible(wide);
    std::string narrow = dir_.read("uzka.prn");
    EXPECT_EQ(narrow.rfind("\x1bn1\x1bn2", 0), 0u) << visible(narrow);
    EXPECT_EQ(narrow.find("\x1bK"), std::string::npos) << visible(narrow);
    EXPECT_EQ(narrow.find("\x1bM"), std::string::npos) << visible(narrow);

    ASSERT_TRUE(dir_.exists("siroka.pdf")) << joined(r.rows);
    std::string info = command_output("timeout 60 pdfinfo '" + dir_.file("siroka.pdf") + "'");
    EXPECT_NE(info.find("841.89 x 595.276"), std::string::npos) << info;
    EXPECT_NE(command_output("timeout 60 pdftotext -enc UTF-8 '" + dir_.file("siroka.pdf") + "' -").find("Dvořák"),
              std::string::npos);
    std::string upright = command_output("timeout 60 pdfinfo '" + dir_.file("uzka.pdf") + "'");
    EXPECT_NE(upright.find("595.276 x 841.89"), std::string::npos) << upright;
    // Condensed type on the upright page: 10/17 of the height.
    double normal = word_height(dir_.file("uzka.pdf"), "Dvořák"), condensed = word_height(dir_.file("husta.pdf"), "Dvořák");
    ASSERT_GT(normal, 0);
    EXPECT_NEAR(condensed / normal, 10.0 / 17.0, 0.05) << normal << " " << condensed;
}

}  // namespace
}  // namespace tarvo::channel_output_e2e
