// Printing from procedures, run headless by the real program: a listing sent
// to the printer ("prn") through a private print server's raw queue reaches
// the printer byte for byte as the same listing written to a print file, with
// the definition's translation and sequences; definition errors; the printer
// statements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>

#include "platform/codepages/code_page.h"
#include "tests/support/private_print_server.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace tarvo::printing_e2e {
namespace {

using test_support::PrivatePrintServer;
using test_support::Workspace;

// Type 1 through the print server (spooler flag 1): 'š' (internal page) is
// printed as byte 0xE7 of the alternative set, every other code as itself.
std::string definition() {
    // Builds a type 1 printer definition routed through the print server: a header line, then 26
    // translation lines covering codes 0 to 255 (25 lines of ten code,set pairs plus one of six),
    // then 18 ESC-letter lines, twelve ESC n digit lines and a closing 0,0,0 line. Each code maps
    // to itself in set 0, except the internal-page byte of 'š', which maps to 231 (0xE7) in set 1.
    std::string internal = from_utf8("š");
    int code = static_cast<unsigned char>(internal[0]);
    std::string out = "101,100,0,0.\n";
    for (int line = 0; line < 26; ++line) {
        int pairs = line < 25 ? 10 : 6;
        for (int p = 0; p < pairs; ++p) {
            int c = line * 10 + p;
            // Only the byte that from_utf8 gives for 'š' switches sets. The tests then expect it
            // wrapped as ESC n3, 0xE7, ESC n4.
            out += c == code ? "231,1" : std::to_string(c) + ",0";
            out += p + 1 < pairs ? "," : ".\n";
        }
    }
    for (int n = 0; n < 18; ++n) out += "27," + std::to_string('A' + n) + ".\n";
    // n % 10 makes the tenth to twelfth lines ESC n0, ESC n1 and ESC n2. The first two lines give
    // the ESC n1 ESC n2 that every expected print starts with.
    for (int n = 1; n <= 12; ++n) out += "27,110," + std::to_string('0' + n % 10) + ".\n";  // ESC 'n' digit
    out += "0,0,0.\n";
    return out;
}

// Date and time stamps (dd.mm.yyyy hh:mm) in headings differ between runs. unstamped() turns each
// into DATUM so two outputs can be compared byte for byte.
const std::regex kStamp(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d)");
std::string unstamped(const std::string& s) { return std::regex_replace(s, kStamp, "DATUM"); }

class Printing : public ::testing::Test {
protected:
    // Each test gets the definition as tisk1 and a two-line source with CR LF endings whose first
    // word holds 'š'.
    void SetUp() override {
        dir_.write_bytes("tisk1", definition());
        dir_.write_text("zdroj.txt", "Příliš žluťoučký kůň\r\núpěl ďábelské ódy\r\n");
    }
    // Writes the procedure as tisk.cmd and runs it headless under the name "tisk". By default the
    // keys type bye and Enter to end the program once the procedure is done.
    test_support::ProgramRun run(const std::string& procedure, const std::vector<std::string>& environment = {},
                                 const std::string& keys = "\"bye\" CR") {
        dir_.write_text("tisk.cmd", procedure);
        test_support::HeadlessOptions options;
        options.environment = environment;
        // TMPDIR is appended after the caller's variables, so job files the print engine makes
        // land in spool_ and waiting_jobs() can see them.
        options.environment.push_back("TMPDIR=" + spool_.path);
        return test_support::run_headless(dir_, keys, {"tisk"}, options);
    }
    // Lists the spool directory entries that start with "tarvo-print-". rfind(prefix, 0) == 0 is a
    // starts-with test.
    std::vector<std::string> waiting_jobs() const {
        std::vector<std::string> out;
        for (const std::string& n : spool_.names())
            if (n.rfind("tarvo-print-", 0) == 0) out.push_back(n);
        return out;
    }
    Workspace dir_;
    test_support::TempDir spool_{"tarvo-spool"};
};

TEST_F(Printing, RawJobThroughThePrintServerEqualsThePrintFile) {
    if (!PrivatePrintServer::available()) GTEST_SKIP() << "no cupsd";
    PrivatePrintServer server;
    ASSERT_TRUE(server.ready());
    // The same listing runs twice: once into vystup.prn, then to the printer after .setprns ""
    // empties the print file. this-> is needed because the local name run already hides the member
    // inside its own initializer.
    auto run = this->run(".setprn tisk1\n"
                         ".setprns \"vystup.prn\"\n"
                         "%lst\nfo:3. prn\nzdroj.txt\n%\n"
                         ".setprns \"\"\n"
                         "%lst\nfo:3. prn\nzdroj.txt\n%\n",
                         {"CUPS_SERVER=" + server.address()});
    ASSERT_EQ(run.exit_code, 0) << run.err << test_support::joined(run.rows);
    ASSERT_TRUE(dir_.exists("vystup.prn")) << test_support::joined(run.rows);
    std::string file = dir_.read("vystup.prn");
    // job(0) is the first job the private server received, and it holds the bytes sent to the raw
    // queue.
    std::string printed = server.job(0);
    EXPECT_EQ(unstamped(printed), unstamped(file));
    // The definition's start sequences, the translated letter from the
    // alternative set and back, lines ended by CR LF and pages by CR FF.
    std::string text = unstamped(file);
    // rfind at position 0 only matches a prefix, so the start sequences must open the file.
    EXPECT_EQ(text.rfind("\x1bn1\x1bn2", 0), 0u) << text;
    // In the source, 'š' is followed by a space. So the set switch, the byte 0xE7 and the switch
    // back sit between "Příli" and " ".
    EXPECT_NE(text.find(from_utf8("Příli") + "\x1bn3\xE7\x1bn4 "), std::string::npos) << text;
    // CR LF ends the last line and CR FF ends the page, so the page end shows as \r\n\r\f.
    EXPECT_NE(text.find("\r\n\r\f"), std::string::npos) << text;
    EXPECT_TRUE(waiting_jobs().empty());  // the private job file is gone
}

// Pages of three lines: the heading (name, blank) and one line of the text.
const char* const kTwoPages = "%lst\nfo:3,SWITCH. prn\nzdroj.txt\n%\n";

// Swaps the six-letter placeholder for the switches. For example, "ss" gives "fo:3,ss. prn", with
// pages of three lines over the two-line source.
std::string listing(const std::string& switches) {
    std::string s = kTwoPages;
    s.replace(s.find("SWITCH"), 6, switches);
    return s;
}

TEST_F(Printing, EvenPagesAndSingleSheetsWithTheSheetPrompt) {
    // The one CR in the keys answers the sheet prompt of the "sp" listing. The screen then shows
    // the prompt's number, 114.
    auto run = this->run(".setprn tisk1\n.setprns \"sude.prn\"\n" + listing("ss") + ".setprns \"listy.prn\"\n" +
                             listing("sp"),
                         {}, "CR \"bye\" CR");
    ASSERT_EQ(run.exit_code, 0) << run.err << test_support::joined(run.rows);
    std::string even = dir_.read("sude.prn");
    // With "ss", only even pages are printed, so page 1's heading never reaches sude.prn.
    EXPECT_EQ(even.find("Strana 1"), std::string::npos) << even;
    EXPECT_NE(even.find("Strana 2"), std::string::npos) << even;
    std::string sheets = dir_.read("listy.prn");
    EXPECT_NE(sheets.find("Strana 1"), std::string::npos) << sheets;
    EXPECT_NE(sheets.find("Strana 2"), std::string::npos) << sheets;
    EXPECT_NE(test_support::joined(run.rows).find("114"), std::string::npos) << test_support::joined(run.rows);
}

TEST_F(Printing, EscAtTheSheetPromptCancelsWithError88AndLeavesNoFile) {
    // Esc instead of CR at the sheet prompt cancels the job with error 88, and the unfinished
    // print file is removed.
    auto run = this->run(".setprn tisk1\n.setprns \"listy.prn\"\n" + listing("sp"), {}, "ESC \"bye\" CR");
    ASSERT_EQ(run.exit_code, 0) << run.err << test_support::joined(run.rows);
    EXPECT_FALSE(dir_.exists("listy.prn"));
    EXPECT_NE(test_support::joined(run.rows).find("088"), std::string::npos) << test_support::joined(run.rows);
}

TEST_F(Printing, ParametersBoxAndTestPage) {
    // The box waits for a key: a run without keys ends there and names it.
    auto none = this->run(".setprnp\n", {}, "");
    EXPECT_NE(none.err.find("PRN4 se nenašel nebo je prázdný"), std::string::npos) << none.err;
    // .setprnnum 2 moves printing to the second channel, which the box names as LPT2.
    auto text = this->run(".setprn tisk1\n.setprnnum 2\n.setprnp\n", {}, "");
    EXPECT_NE(text.err.find("Souborový tisk na kanál: 1 - LPT2"), std::string::npos) << text.err;
    auto test = this->run(".setprn tisk1\n.setprns \"test.prn\"\n.enable prntest\n");
    ASSERT_EQ(test.exit_code, 0) << test.err << test_support::joined(test.rows);
    std::string page = dir_.read("test.prn");
    EXPECT_EQ(page.rfind("\x1bn1\x1bn2" + from_utf8("Příli") + "\x1bn3\xE7\x1bn4 ", 0), 0u) << page;
    // The literal is split so that \x1b does not swallow the B as a further hex digit. ESC B is
    // the second ESC-letter line of the definition.
    EXPECT_NE(page.find("\x1b" "BAtribut 020"), std::string::npos) << page;
}

TEST_F(Printing, TypedFilesGoToThePrinterToo) {
    // %typ copies the file as it is, with no heading. The expected bytes are the start sequences,
    // the translated 'š' and the source's own CR LF line ends.
    auto run = this->run(".setprn tisk1\n.setprns \"typ.prn\"\n%typ\nok:0. prn\nzdroj.txt\n%\n");
    ASSERT_EQ(run.exit_code, 0) << run.err << test_support::joined(run.rows);
    EXPECT_EQ(dir_.read("typ.prn"), "\x1bn1\x1bn2" + from_utf8("Příli") + "\x1bn3\xE7\x1bn4 " +
                                        from_utf8("žluťoučký kůň\r\núpěl ďábelské ódy\r\n"));
}

TEST_F(Printing, PickListChoosesTheQueueThatPrnNames) {
    if (!PrivatePrintServer::available()) GTEST_SKIP() << "no cupsd";
    PrivatePrintServer server("zasobnik");
    ASSERT_TRUE(server.ready());
    // .setprnd opens the queue pick list, and CR takes its first line. The server has the one
    // queue "zasobnik", and $prn must name it after "T=".
    auto run = this->run(".es\n.setprnd\n$prn\n\"T='$prn'\"\n", {"CUPS_SERVER=" + server.address()}, "CR \"bye\" CR");
    ASSERT_EQ(run.exit_code, 0) << run.err << test_support::joined(run.rows);
    std::string screen = test_support::joined(run.rows);
    std::size_t shown = screen.find("T=");
    ASSERT_NE(shown, std::string::npos) << screen;
    EXPECT_NE(screen.find("zasobnik", shown), std::string::npos) << screen;
}

// The checkers' output for a PDF that arrived at the printer.
std::string checked(const Workspace& dir, const std::string& name, const std::string& pdf, const std::string& tool) {
    // Writes the received PDF under `name`, overwriting any earlier copy, and runs `tool` on it
    // with a 60-second limit and stderr merged into the output. It returns an empty string if
    // popen fails.
    std::ofstream(dir.file(name), std::ios::binary) << pdf;
    std::string command = "timeout 60 " + tool + " '" + dir.file(name) + "' 2>&1";
    // pdftotext needs "-" to write to stdout. -layout keeps each source line on one text line for
    // the find() checks.
    if (tool == "pdftotext") command = "timeout 60 pdftotext -enc UTF-8 -layout '" + dir.file(name) + "' - 2>&1";
    std::string out;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
}

// The font line a page printer (type 4) needs, appended after the definition's closing line.
const std::string kGdiFont = "0,240,0,12,4,0,49 \"Liberation Mono\"\n";

TEST_F(Printing, PagePrinterSendsItsPagesToTheQueueAsPdf) {
    if (!PrivatePrintServer::available()) GTEST_SKIP() << "no cupsd";
    PrivatePrintServer server;
    ASSERT_TRUE(server.ready());
    // The type 4 header replaces the definition's first line, and the translation and sequences
    // are reused. Pages are drawn as PDF and sent to the queue.
    dir_.write_bytes("gdi", "4,100,0,0.\n" + definition().substr(definition().find('\n') + 1) + kGdiFont);
    auto run = this->run(".setprn gdi\n%lst\nfo:3. prn\nzdroj.txt\n%\n", {"CUPS_SERVER=" + server.address()});
    ASSERT_EQ(run.exit_code, 0) << run.err << test_support::joined(run.rows);
    std::string pdf = server.job(0);
    ASSERT_EQ(pdf.rfind("%PDF-1.4", 0), 0u) << pdf.substr(0, 200);
    EXPECT_NE(checked(dir_, "prijato.pdf", pdf, "qpdf --check").find("No syntax or stream encoding errors"),
              std::string::npos);
    std::string text = checked(dir_, "prijato.pdf", pdf, "pdftotext");
    EXPECT_NE(text.find("Příliš žluťoučký kůň"), std::string::npos) << text;
    EXPECT_NE(text.find("úpěl ďábelské ódy"), std::string::npos) << text;
    // pdftotext separates pages with a form feed, so one \f proves the three-line pages split the
    // listing.
    EXPECT_NE(text.find("\f"), std::string::npos) << "pages of three lines: " << text;
    EXPECT_TRUE(waiting_jobs().empty());  // neither the job file nor the document is left behind
    // Every spool entry is checked so that no temporary PDF named "tarvo-pdf-..." remains.
    for (const std::string& n : spool_.names()) EXPECT_NE(n.rfind("tarvo-pdf-", 0), 0u) << n;
}

TEST_F(Printing, PagePrinterWithTheTextDriverSendsUtf8Text) {
    if (!PrivatePrintServer::available()) GTEST_SKIP() << "no cupsd";
    PrivatePrintServer server;
    ASSERT_TRUE(server.ready());
    dir_.write_bytes("gdi", "4,100,0,0.\n" + definition().substr(definition().find('\n') + 1) + kGdiFont);
    auto run = this->run(".setprn gdi\n.setlpdriver text\n%typ\nok:0. prn\nzdroj.txt\n%\n"
                         ".setlpdriver pdf\n%typ\nok:0. prn\nzdroj.txt\n%\n",
                         {"CUPS_SERVER=" + server.address()});
    ASSERT_EQ(run.exit_code, 0) << run.err << test_support::joined(run.rows);
    // The text driver sends UTF-8 with CR LF turned into LF and a form feed after the page.
    // Switching back to pdf makes the second job a PDF again.
    EXPECT_EQ(server.job(0), "Příliš žluťoučký kůň\núpěl ďábelské ódy\n\f");
    EXPECT_EQ(server.job(1).rfind("%PDF-1.4", 0), 0u);
}

TEST_F(Printing, PagePrinterWithoutAnyQueueSaysNoPrinterIsInstalled) {
    dir_.write_bytes("gdi", "4,100,0,0.\n" + definition().substr(definition().find('\n') + 1));
    // No print server answers on this address.
    auto run = this->run(".setprn gdi\n.enable prntest\n", {"CUPS_SERVER=127.0.0.1:9"}, "");
    EXPECT_NE(run.err.find("Není nainstalována žádná tiskárna"), std::string::npos) << run.err;
}

TEST_F(Printing, PortThatCannotBeOpenedIsError340) {
    // Type 1 on the port: LPT9 (/dev/lp8) is no device here.
    dir_.write_bytes("port", "1,100,0,8.\n" + definition().substr(definition().find('\n') + 1));
    auto run = this->run(".es\n.onerr chyba\n.setprn port\n%typ\nok:0. prn\nzdroj.txt\n%\n.exit\n.chyba:\n\"E='$filerr'\"\n");
    std::string screen = test_support::joined(run.rows);
    EXPECT_NE(screen.find("E=340"), std::string::npos) << screen;
    // Reported, the error names the device and says in Czech what the system said.
    auto reported = this->run(".setprn port\n%typ\nok:0. prn\nzdroj.txt\n%\n");
    std::string shown = test_support::joined(reported.rows);
    EXPECT_NE(shown.find("/dev/lp8: Soubor nebo adresář neexistuje"), std::string::npos) << shown;
}

TEST_F(Printing, DefinitionErrorsAreReportedByNumber) {
    dir_.write_bytes("spatna", "1,100,0,0.\n1,0,2,0.\n");  // a translation line with 2 pairs
    // A missing definition jumps to .chyba, which prints E1 and then arms .chyba2 before loading
    // the broken one. So both numbers show in one run: 148 for the missing file, 142 for the bad
    // translation line.
    auto run = this->run(".es\n.onerr chyba\n.setprn nenitu\n.exit\n.chyba:\n\"E1='$filerr'\"\n"
                         ".onerr chyba2\n.setprn spatna\n.exit\n.chyba2:\n\"E2='$filerr'\"\n");
    std::string screen = test_support::joined(run.rows);
    EXPECT_NE(screen.find("E1=148"), std::string::npos) << screen;
    EXPECT_NE(screen.find("E2=142"), std::string::npos) << screen;
}

TEST_F(Printing, StatusLineShowsTheScreenBufferAndTheFreeMemory) {
    // No definition anywhere: the parameters box loads none and the status line says so.
    auto run = this->run(".setprnp\n", {}, "");
    std::string all = run.err + test_support::joined(run.rows);
    std::smatch m;
    // Group 1 is whether INIT5W was found, group 2 the two-digit VIDEO figure and group 3 the
    // four-digit XMS figure.
    ASSERT_TRUE(std::regex_search(all, m, std::regex(R"(PRN4W  ne INIT5W (ano| ne) VIDEO (\d\d) XMS (\d{4}))"))) << all;
    EXPECT_NE(m[2].str(), "00");  // the headless screen has a canvas too
    EXPECT_NE(m[3].str(), "0000");
}

// A 3 x 2 Windows bitmap (24 bits, bottom-up): black, white, black over white, black, white.
std::string checker_bitmap() {
    // Appends the n low bytes of v, least significant first, as the bitmap headers require.
    auto le = [](std::string& s, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    std::string pixels;
    // Rows are stored bottom-up, so y = 1 is written first. At y = 1, (x + y) % 2 makes the row
    // white, black, white, and at y = 0 it is black, white, black.
    for (int y = 1; y >= 0; --y) {
        for (int x = 0; x < 3; ++x) pixels += std::string(3, (x + y) % 2 == 0 ? '\0' : '\xff');
        // Each row is 9 pixel bytes plus 3 padding bytes, giving 12. Two rows make 24 bytes, so
        // the file is 54 + 24 = 78 bytes.
        pixels += std::string(3, '\0');  // rows end on four bytes
    }
    // 14-byte file header: size, reserved, pixel offset 54. Then the 40-byte info header: width 3,
    // height 2 (positive means bottom-up), 1 plane, 24 bits, no compression, image size, 2835 dots
    // per metre on each axis, and no palette counts.
    std::string b = "BM";
    le(b, 54 + static_cast<std::uint32_t>(pixels.size()), 4);
    le(b, 0, 4);
    le(b, 54, 4);
    le(b, 40, 4);
    le(b, 3, 4);
    le(b, 2, 4);
    le(b, 1, 2);
    le(b, 24, 2);
    le(b, 0, 4);
    le(b, static_cast<std::uint32_t>(pixels.size()), 4);
    le(b, 2835, 4);
    le(b, 2835, 4);
    le(b, 0, 4);
    le(b, 0, 4);
    return b + pixels;
}

// Makes a byte string from integers, so zero bytes and counts can be written without escape
// sequences.
std::string bytes_of(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

TEST_F(Printing, PictureFileOnEachTypeOfTextPrinterInItsGraphicMode) {
    dir_.write_bytes("obr.bmp", checker_bitmap());
    std::string body = definition().substr(definition().find('\n') + 1);
    const std::string start = "\x1bn1\x1bn2";
    struct Case {
        const char* header;  // type in the last digit, graphic mode in the tens
        std::string want;
    } cases[] = {
        {"21,100,0,0.\n", start + "\x1b" "3\x17\x1bK" + bytes_of({3, 0, 0x80, 0x40, 0x80}) + "\r\n"},
        {"32,100,0,0.\n", start + "\x1bZ" + bytes_of({3, 0, 0x80, 0, 0x80}) + "\r\x1b" "3" + bytes_of({1}) + "\n\x1bZ" +
                              bytes_of({3, 0, 0, 0x80, 0}) + "\r\x1b" "3" + bytes_of({22}) + "\n\x1b" "3\x24"},
        {"43,100,0,0,0.\n", start + "\x1b&a0000C\x1b*t300R\x1b*r2Q\x1b*r1A\x1b*b0001W" + bytes_of({0xA0}) +
                                "\x1b*b0001W" + bytes_of({0x40}) + "\x1b*rB"},
        {"53,100,0,0,0.\n", start + "\x1b&a0000C\x1b*t300R\x1b*r2Q\x1b*r-3U\x1b*r1A\x1b*b0001V" + bytes_of({0xA0}) +
                                "\x1b*b0001V" + bytes_of({0xA0}) + "\x1b*b0001W" + bytes_of({0xA0}) + "\x1b*b0001V" +
                                bytes_of({0x40}) + "\x1b*b0001V" + bytes_of({0x40}) + "\x1b*b0001W" +
                                bytes_of({0x40}) + "\x1b*rB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        dir_.write_bytes("grafika", c.header + body);
        // The old output is removed so the exists() check is about this case's run.
        std::remove(dir_.file("vystup.prn").c_str());
        auto run = this->run(".setprn grafika\n.setprns \"vystup.prn\"\n#printf 0,0,0,0,obr.bmp\n", {}, "");
        ASSERT_TRUE(dir_.exists("vystup.prn")) << run.err << test_support::joined(run.rows);
        EXPECT_EQ(dir_.read("vystup.prn"), c.want);
    }
    // The mode named by the statement: PCL at 150 dpi on the ESC/P printer.
    dir_.write_bytes("grafika", "21,100,0,0.\n" + body);
    // The statement's last argument overrides the definition's graphic mode, so the type 21
    // printer gets the PCL sequence at 150 instead of 300.
    auto run = this->run(".setprn grafika\n.setprns \"vystup.prn\"\n#printf 0,0,0,54,obr.bmp\n", {}, "");
    EXPECT_EQ(dir_.read("vystup.prn"), start + "\x1b&a0000C\x1b*t150R\x1b*r2Q\x1b*r1A\x1b*b0001W" + bytes_of({0xA0}) +
                                           "\x1b*b0001W" + bytes_of({0x40}) + "\x1b*rB");
}

TEST_F(Printing, AreaOfTheScreenPrintsAPixelADot) {
    dir_.write_bytes("grafika", "21,100,0,0.\n" + definition().substr(definition().find('\n') + 1));
    // Prints an 8 × 16 area of the screen, one dot per pixel. Its pixel bytes depend on the
    // headless screen, so only the framing is checked.
    auto run = this->run(".setprn grafika\n.setprns \"vystup.prn\"\n#print 0,0,8,16,0\n", {}, "");
    ASSERT_TRUE(dir_.exists("vystup.prn")) << run.err;
    std::string got = dir_.read("vystup.prn");
    // Two bands of 8 rows, 8 columns each.
    std::string band = "\x1bK" + bytes_of({8, 0});
    // 6 bytes of start sequences + 3 of line spacing + 2 bands × (4-byte ESC K header + 8 column
    // bytes + CR LF) = 37 bytes.
    ASSERT_EQ(got.size(), 6u + 3 + 2 * (band.size() + 8 + 2)) << got;
    EXPECT_EQ(got.substr(0, 9), "\x1bn1\x1bn2\x1b" "3\x17");
    EXPECT_EQ(got.substr(9, 4), band);
    // The second band begins after the first band's 4 header and 8 data bytes, and is preceded by
    // CR LF.
    EXPECT_EQ(got.substr(9 + 4 + 8, 2 + 4), "\r\n" + band);
}

TEST_F(Printing, PictureWiderThanThePaperIsLeftOutWithItsMessage) {
    dir_.write_bytes("obr.bmp", checker_bitmap());
    dir_.write_bytes("grafika", "21,100,0,0.\n" + definition().substr(definition().find('\n') + 1));
    // The horizontal offset 2286 pushes the picture past the paper width, so it is dropped with
    // its message and no print file is made.
    auto run = this->run(".setprn grafika\n.setprns \"vystup.prn\"\n#printf 0,2286,0,0,obr.bmp\n", {}, "");
    EXPECT_NE((run.err + test_support::joined(run.rows)).find("Obrázek je příliš velký"), std::string::npos) << run.err;
    EXPECT_FALSE(dir_.exists("vystup.prn")) << "nothing is printed";
}

TEST_F(Printing, PictureOnAPagePrinterIsAnImageOfItsPdfPage) {
    if (std::system("pdfimages -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pdfimages";
    dir_.write_bytes("obr.bmp", checker_bitmap());
    dir_.write_bytes("gdi", "4,100,0,0.\n" + definition().substr(definition().find('\n') + 1));
    auto run = this->run(".setprn gdi\n.setprns \"vystup.pdf\"\n#printf 0,0,0,0,obr.bmp\n", {}, "");
    ASSERT_TRUE(dir_.exists("vystup.pdf")) << run.err;
    std::string list = checked(dir_, "kontrola.pdf", dir_.read("vystup.pdf"), "pdfimages -list");
    // pdfimages -list reports the embedded picture at its own size, 3 by 2 in RGB, so the bitmap
    // goes into the PDF unscaled.
    EXPECT_NE(list.find("     3     2  rgb"), std::string::npos) << list;
}

TEST_F(Printing, PrinterListNamesTheServersQueues) {
    if (!PrivatePrintServer::available()) GTEST_SKIP() << "no cupsd";
    PrivatePrintServer server("zasobnik");
    ASSERT_TRUE(server.ready());
    // Each .prnnext moves to the next queue. The first returns zasobnik with $eof "n", and the
    // second, past the only queue, returns an empty name with $eof "y".
    auto run = this->run(".es\n.prnfirst\n.prnnext jm\n\"P=['jm'] '$eof'\"\n.prnnext jm\n\"P=['jm'] '$eof'\"\n",
                         {"CUPS_SERVER=" + server.address()});
    std::string screen = test_support::joined(run.rows);
    EXPECT_NE(screen.find("P=[zasobnik] n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("P=[] y"), std::string::npos) << screen;  // the end of the list: $eof
}

// The page printer's paper and orientation come from the print style: the
// configuration's BA number (option line 2), or the definition's settings
// line; its two low bits 1 portrait, 2 landscape, then A4 (4), A3 (8), else A5.
TEST_F(Printing, PaperAndOrientationFollowThePrintStyle) {
    struct Case {
        const char* name;
        const char* configuration_line;  // nullptr: no configuration file
        const char* settings_line;       // nullptr: the definition has none
        // The media box is compared after rounding, because PDF sizes such as 595.276 are
        // fractional.
        int width, height;               // of the media box, in whole points
    };
    // The BA numbers are decimal. For example, 22 has low bits 2 (landscape) and bit 4 set (A4),
    // giving 842 × 595. 9 has low bits 1 and bit 8, giving A3 upright. 1 has neither size bit,
    // giving A5. 10 has low bits 2 and bit 8, giving A3 landscape.
    const Case cases[] = {
        {"no configuration: A4 upright", nullptr, nullptr, 595, 842},
        {"BA022: A4 landscape", "+LI+BA022+RP060+CP072", nullptr, 842, 595},
        {"BA009: A3 upright", "+LI+BA009+RP060+CP072", nullptr, 842, 1191},
        {"BA001: neither bit, A5", "+LI+BA001+RP060+CP072", nullptr, 420, 595},
        {"the definition's BA010 wins: A3 landscape", "+LI+BA022+RP060+CP072", "+LI+BA010+RP060+CP072", 1191, 842},
    };
    std::string rest = definition().substr(definition().find('\n') + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own workspace, so an init5w from an earlier case cannot affect a later
        // one.
        Workspace dir;
        // When given, the settings line goes right after the header, ahead of the translation
        // lines.
        dir.write_bytes("gdi", "4,100,0,0.\n" + std::string(c.settings_line ? c.settings_line + std::string("\n") : "") +
                                   rest + kGdiFont);
        dir.write_text("zdroj.txt", "Strana\r\n");
        if (c.configuration_line) dir.write_text("init5w", "/\n\n" + std::string(c.configuration_line) + "\n\n");
        dir.write_text("tisk.cmd", ".setprn gdi\n.setprns \"strana.pdf\"\n%typ\nok:0. prn\nzdroj.txt\n%\n");
        test_support::HeadlessOptions options;
        // The unreachable server address leaves no queue, so the page goes only to strana.pdf.
        options.environment = {"CUPS_SERVER=127.0.0.1:9", "TMPDIR=" + spool_.path};
        auto run = test_support::run_headless(dir, "\"bye\" CR", {"tisk"}, options);
        ASSERT_EQ(run.exit_code, 0) << run.err << test_support::joined(run.rows);
        ASSERT_TRUE(dir.exists("strana.pdf")) << run.err << test_support::joined(run.rows);
        std::string pdf = dir.read("strana.pdf");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(pdf, m, std::regex(R"(/MediaBox \[0 0 ([\d.]+) ([\d.]+)\])"))) << pdf.substr(0, 400);
        EXPECT_EQ(std::lround(std::stod(m[1].str())), c.width);
        EXPECT_EQ(std::lround(std::stod(m[2].str())), c.height);
    }
}

// A page printer whose queue rejects jobs: the box names the queue, the job
// is abandoned with 340 and the server gets nothing.
TEST_F(Printing, PagePrinterWhoseQueueRejectsJobsIsReportedDefective) {
    if (!PrivatePrintServer::available()) GTEST_SKIP() << "no cupsd";
    // The server is made with the queue "vadna", and the second argument is false.
    PrivatePrintServer server("vadna", false);
    ASSERT_TRUE(server.ready());
    dir_.write_bytes("gdi", "4,100,0,0.\n" + definition().substr(definition().find('\n') + 1) + kGdiFont);
    std::string procedure = ".es\n.onerr chyba\n.setprn gdi\n%typ\nok:0. prn\nzdroj.txt\n%\n.exit\n.chyba:\n\"E='$filerr'\"\n";
    // The box waits for a key: a run without keys ends there and names it.
    auto box = this->run(procedure, {"CUPS_SERVER=" + server.address()}, "");
    EXPECT_NE(box.err.find("Default tiskarna je defektni"), std::string::npos) << box.err;
    EXPECT_NE(box.err.find("vadna"), std::string::npos) << box.err;
    // CR dismisses the box. The job is then abandoned, and the handler prints 340.
    auto run = this->run(procedure, {"CUPS_SERVER=" + server.address()}, "CR \"bye\" CR");
    EXPECT_NE(test_support::joined(run.rows).find("E=340"), std::string::npos) << test_support::joined(run.rows);
    EXPECT_TRUE(waiting_jobs().empty());
}

// The parameters box of a page printer: the page of the print style (here
// A4 landscape from the configuration) at the page description's 72 dots an inch.
TEST_F(Printing, ParametersBoxOfAPagePrinterShowsThePageOfThePrintStyle) {
    dir_.write_bytes("gdi", "4,100,0,0.\n" + definition().substr(definition().find('\n') + 1) + kGdiFont);
    dir_.write_text("init5w", "/\n\n+LI+BA022+RP060+CP072\n\n");
    // The unreachable server keeps the box from depending on a real queue.
    auto box = this->run(".setprn gdi\n.setprnp\n", {"CUPS_SERVER=127.0.0.1:9"}, "");
    // A4 landscape makes the page 210 mm (8.267") long. At 6 lines an inch that is 49 lines, since
    // 49.6 is cut to 49, and at 8 lines an inch it is 66.
    EXPECT_NE(box.err.find("DPI vodorovně/svisle: 0072/0072 délka strany: 08.267\", 0210 mm, počet řádků: 049 1/6\", "
                           "066 1/8\" počet barevných rovin: 01"),
              std::string::npos)
        << box.err;
}

}  // namespace
}  // namespace tarvo::printing_e2e
