// Print jobs that cannot be completed, run headless by the real program: a
// print file in a missing folder or named like a folder, a job the print
// server refuses, a page printer with no font to draw with. Each reaches the
// procedure as its numbered error, or the user at the end of the command or
// of the run; keys typed ahead survive the end of a job; print files follow
// the umask, keep a replaced file's mode and never write through a link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "tests/support/file_modes.h"
#include "tests/support/plain_printer_definition.h"
#include "tests/support/private_print_server.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace tarvo::print_failures_e2e {
namespace {

using test_support::mode_of;
using test_support::Umask;

using test_support::joined;
using test_support::PrivatePrintServer;
using test_support::ProgramRun;
using test_support::Workspace;

bool shows(const std::vector<std::string>& rows, const std::string& text) {
    for (const auto& r : rows)
        if (r.find(text) != std::string::npos) return true;
    return false;
}

std::string command_output(const std::string& command) {
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The same definition through the print server (the spooler flag).
std::string spooler_definition() {
    std::string d = test_support::plain_printer_definition();
    return "101" + d.substr(d.find(','));
}

// A page printer (type 4) with one Courier font.
std::string page_printer_definition() {
    std::string d = test_support::plain_printer_definition();
    return "4" + d.substr(d.find(',')) + "0,240,0,12,4,0,49 \"Courier New\"\n";
}

class PrintFailures : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write_bytes("tisk1", test_support::plain_printer_definition());
        dir_.write_bytes("fronta", spooler_definition());
        dir_.write_bytes("gdi", page_printer_definition());
        dir_.write_text("zdroj.txt", "Příliš žluťoučký kůň\r\núpěl ďábelské ódy\r\n");
        dir_.write_text("blok.txt", "první řádek\ndruhý řádek\n");
    }
    ProgramRun run(const std::string& procedure, const std::string& keys = "\"bye\" CR",
                   std::vector<std::string> environment = {}) {
        dir_.write_text("t.cmd", procedure);
        test_support::HeadlessOptions options;
        options.environment = std::move(environment);
        return test_support::run_headless(dir_, keys, {"t"}, options);
    }
    // The editor prints blok.txt on channel 6 (Alt+T) and is left; channel 6's
    // job ends with the command, after "po tisku".
    ProgramRun print_block(const std::string& setup, const std::string& keys, std::vector<std::string> environment = {}) {
        return run(".es\n" + setup + "edi blok.txt\n\"po tisku\"\n", "CZA AAB CKO AAK AAT ZA ESC " + keys,
                   std::move(environment));
    }
    // Names a print job left beside its destination.
    std::vector<std::string> leftovers(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& n : dir_.list(prefix))
            if (n != prefix) out.push_back(n);
        return out;
    }
    Workspace dir_;
};

TEST_F(PrintFailures, PrintFileThatCannotBeMadeIsItsErrorForTheProcedure) {
    ::mkdir(dir_.file("slozka").c_str(), 0755);
    // A print file is the print engine's (340); a PDF on channel 6 the PDF writer's (47).
    const std::pair<const char*, const char*> cases[] = {{"nikde/x.prn", "340"}, {"nikde/x.pdf", "47"}, {"slozka", "340"}};
    for (const auto& [name, number] : cases) {
        SCOPED_TRACE(name);
        const std::string handler = "\"nedoslo\"\n.exit\n.chyba:\n\"E='$filerr'\"\n";
        const std::string setup = ".es\n.setprn tisk1\n.onerr chyba\n.setprns \"" + std::string(name) + "\"\n";
        // A listing to the printer, and a block printed on channel 6 from the editor.
        ProgramRun listing = run(setup + "%typ\nok:0. prn\nzdroj.txt\n%\n" + handler);
        EXPECT_EQ(listing.exit_code, 0) << listing.err;
        EXPECT_TRUE(shows(listing.rows, "E=340")) << joined(listing.rows);
        EXPECT_FALSE(shows(listing.rows, "nedoslo")) << joined(listing.rows);
        ProgramRun block = run(setup + "edi blok.txt\n" + handler, "CZA AAB CKO AAK AAT \"bye\" CR");
        EXPECT_EQ(block.exit_code, 0) << block.err;
        EXPECT_TRUE(shows(block.rows, "E=" + std::string(number))) << joined(block.rows);
        EXPECT_FALSE(shows(block.rows, "nedoslo")) << joined(block.rows);
        EXPECT_TRUE(leftovers("slozka").empty()) << joined(dir_.list());
    }
    EXPECT_FALSE(dir_.exists("nikde"));
}

TEST_F(PrintFailures, JobTheServerRefusesIsReportedAtTheEndOfTheCommandAndOfTheRun) {
    if (!PrivatePrintServer::available()) GTEST_SKIP() << "no cupsd";
    // The server answers questions about its queue but takes no job.
    PrivatePrintServer server("raw1", true,
                              "DefaultPolicy tarvo\n<Policy tarvo>\n<Limit Create-Job Print-Job Print-URI Send-Document>\n"
                              "AuthType Basic\nRequire user nikdo-takovy\nOrder deny,allow\n</Limit>\n"
                              "<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");
    ASSERT_TRUE(server.ready());
    const std::vector<std::string> environment = {"CUPS_SERVER=" + server.address()};
    // A listing ends its job in the statement: the procedure's handler sees 340.
    ProgramRun listing = run(".es\n.setprn fronta\n.onerr chyba\n%typ\nok:0. prn\nzdroj.txt\n%\n\"nedoslo\"\n"
                             ".exit\n.chyba:\n\"E='$filerr'\"\n",
                             "\"bye\" CR", environment);
    EXPECT_EQ(listing.exit_code, 0) << listing.err;
    EXPECT_TRUE(shows(listing.rows, "E=340")) << joined(listing.rows);
    // Channel 6's job ends with the command: its error is shown and logged then.
    ProgramRun command = print_block(".setprn fronta\n", "CR \"bye\" CR", environment);
    EXPECT_EQ(command.exit_code, 0) << command.err;
    EXPECT_TRUE(shows(command.rows, "po tisku")) << joined(command.rows);
    EXPECT_TRUE(shows(command.rows, "340")) << joined(command.rows);
    ASSERT_TRUE(dir_.exists("chb000.his"));
    EXPECT_NE(dir_.read("chb000.his").find("340"), std::string::npos) << dir_.read("chb000.his");
    // A run that ends before the next command: on standard error and in the exit code.
    ProgramRun end = run(".es\n.setprn fronta\nedi blok.txt\nbye\n", "CZA AAB CKO AAK AAT ZA ESC", environment);
    EXPECT_EQ(end.exit_code, 5) << end.err << joined(end.rows);
    EXPECT_NE(end.err.find("340"), std::string::npos) << end.err;
    EXPECT_EQ(server.jobs_so_far(), 0u);
}

TEST_F(PrintFailures, EndingAJobLeavesTheKeysTypedAhead) {
    for (const char* destination : {"blok.prn", "blok.pdf"}) {
        SCOPED_TRACE(destination);
        // The empty command line ends the command, and with it the job; "bye" was typed ahead.
        ProgramRun r = print_block(".setprn tisk1\n.setprns \"" + std::string(destination) + "\"\n", "CR \"bye\" CR");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(dir_.exists(destination)) << joined(r.rows);
        EXPECT_TRUE(shows(r.rows, "TI:bye")) << joined(r.rows);
        EXPECT_FALSE(shows(r.rows, "068")) << joined(r.rows);
    }
}

// A private font configuration: the fonts of `fonts` only.
std::string font_configuration(const test_support::TempDir& scratch, const std::string& fonts) {
    ::mkdir((scratch / "cache").c_str(), 0700);
    std::ofstream(scratch / "fonts.conf") << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                             "<fontconfig><dir>" + fonts + "</dir><cachedir>" + (scratch / "cache") +
                                                 "</cachedir></fontconfig>\n";
    return "FONTCONFIG_FILE=" + (scratch / "fonts.conf");
}

TEST_F(PrintFailures, PagePrinterWithoutItsFontsIsError47AndTheRunGoesOn) {
    test_support::TempDir scratch("tarvo-fonts");
    ::mkdir((scratch / "prazdne").c_str(), 0755);
    ProgramRun r = run(".es\n.setprn gdi\n.onerr chyba\n.setprns \"strana.pdf\"\n%typ\nok:0. prn\nzdroj.txt\n%\n"
                       "\"nedoslo\"\n.exit\n.chyba:\n\"E='$filerr'\"\n.setprns \"\"\n\"dale\"\n",
                       "\"bye\" CR", {font_configuration(scratch, scratch / "prazdne")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(shows(r.rows, "E=47")) << joined(r.rows) << r.err;
    EXPECT_TRUE(shows(r.rows, "dale")) << joined(r.rows);
    EXPECT_FALSE(dir_.exists("strana.pdf"));
    EXPECT_TRUE(leftovers("strana.pdf").empty()) << joined(dir_.list());
}

TEST_F(PrintFailures, PagePrinterWhoseCertificateNoLongerSignsIsError47) {
    std::string dir = dir_.path() + "/";
    std::string made = command_output("timeout 120 openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "
                                      "'/CN=Pokladna 1' -keyout '" + dir + "key.pem' -out '" + dir + "cert.pem' 2>&1 && "
                                      "timeout 120 openssl pkcs12 -export -passout pass:heslo -inkey '" + dir +
                                      "key.pem' -in '" + dir + "cert.pem' -out '" + dir + "cert.p12' 2>&1 && echo hotovo");
    ASSERT_NE(made.find("hotovo"), std::string::npos) << made;
    // The certificate proves itself when chosen, then its file goes before the print.
    ProgramRun r = run(".es\n.sign_pdf cert.p12,heslo\ndel cert.p12\n.setprn gdi\n.onerr chyba\n"
                       ".setprns \"strana.pdf\"\n%typ\nok:0. prn\nzdroj.txt\n%\n\"nedoslo\"\n.exit\n.chyba:\n"
                       "\"E='$filerr'\"\n.setprns \"\"\n\"dale\"\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(shows(r.rows, "E=47")) << joined(r.rows) << r.err;
    EXPECT_TRUE(shows(r.rows, "dale")) << joined(r.rows);
    EXPECT_FALSE(dir_.exists("cert.p12"));
    EXPECT_FALSE(dir_.exists("strana.pdf"));
}

TEST_F(PrintFailures, PagePrinterTakesAnyMonospacedFontAndSaysSoOnce) {
    const std::string mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    std::ifstream in(mono, std::ios::binary);
    if (!in) GTEST_SKIP() << "no " << mono;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The face renamed in its name table (same length): no family the writer looks for is installed.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"DejaVu", "TarvoM"},
                                   {std::string("\0D\0e\0j\0a\0V\0u", 12), std::string("\0T\0a\0r\0v\0o\0M", 12)}})
        for (std::size_t at = 0; (at = bytes.find(from, at)) != std::string::npos; at += to.size())
            bytes.replace(at, from.size(), to);
    test_support::TempDir scratch("tarvo-fonts");
    ::mkdir((scratch / "jine").c_str(), 0755);
    std::ofstream(scratch / "jine/TarvoMono.ttf", std::ios::binary) << bytes;
    ProgramRun r = run(".es\n.setprn gdi\n.setprns \"strana.pdf\"\n%typ\nok:0. prn\nzdroj.txt\n%\n"
                       ".setprns \"druha.pdf\"\n%typ\nok:0. prn\nzdroj.txt\n%\n",
                       "\"bye\" CR", {font_configuration(scratch, scratch / "jine")});
    ASSERT_EQ(r.exit_code, 0) << r.err << joined(r.rows);
    for (const char* name : {"strana.pdf", "druha.pdf"}) {
        ASSERT_TRUE(dir_.exists(name)) << joined(r.rows);
        std::string text = command_output("timeout 60 pdftotext -enc UTF-8 '" + dir_.file(name) + "' -");
        EXPECT_NE(text.find("Příliš žluťoučký kůň"), std::string::npos) << text;
        EXPECT_NE(command_output("timeout 60 pdffonts '" + dir_.file(name) + "'").find("TarvoMSansMono"),
                  std::string::npos);
    }
    std::size_t first = r.err.find("no Liberation or DejaVu font");
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("TarvoMono.ttf"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no Liberation or DejaVu font", first + 1), std::string::npos) << r.err;
}

TEST_F(PrintFailures, PortOfTenOrMoreIsThePortLessTen) {
    // Port 18 of a definition is LPT9, /dev/lp8.
    std::string d = test_support::plain_printer_definition();
    dir_.write_bytes("port", "1,100,0,18." + d.substr(d.find('\n')));
    ProgramRun r = run(".es\n.setprn port\n%typ\nok:0. prn\nzdroj.txt\n%\n");
    std::string screen = joined(r.rows);
    EXPECT_NE(screen.find("/dev/lp8"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("/dev/lp18"), std::string::npos) << screen;
}

TEST_F(PrintFailures, PrintFilesFollowTheUmaskKeepTheirModeAndNeverWriteThroughALink) {
    Umask umask(027);
    dir_.write_bytes("stary.prn", "stary\r\n");
    ASSERT_EQ(::chmod(dir_.file("stary.prn").c_str(), 0604), 0);
    dir_.write_bytes("cil.txt", "cizi soubor\n");
    ASSERT_EQ(::symlink("cil.txt", dir_.file("odkaz.prn").c_str()), 0);
    ProgramRun r = run(".es\n.setprn tisk1\n.setprns \"novy.prn\"\n%typ\nok:0. prn\nzdroj.txt\n%\n"
                       ".setprns \"stary.prn\"\n%typ\nok:0. prn\nzdroj.txt\n%\n"
                       ".setprns \"odkaz.prn\"\n%typ\nok:0. prn\nzdroj.txt\n%\n");
    ASSERT_EQ(r.exit_code, 0) << r.err << joined(r.rows);
    EXPECT_EQ(mode_of(dir_.file("novy.prn")), 0640u);
    EXPECT_EQ(mode_of(dir_.file("stary.prn")), 0604u);
    EXPECT_NE(dir_.read("stary.prn").find(from_utf8("Příliš")), std::string::npos);
    EXPECT_EQ(dir_.read("cil.txt"), "cizi soubor\n");
    struct stat st {};
    ASSERT_EQ(::lstat(dir_.file("odkaz.prn").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace
}  // namespace tarvo::print_failures_e2e
