// Listings written to a PDF file by the real program: a list file whose name
// ends in ".pdf" gets PDF pages, and `.encrypt_pdf` and `.sign_pdf` protect
// and sign what the listings write after them. The files are checked by qpdf,
// poppler and OpenSSL.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

// Outcome of one external check: code is the command's exit status, or -1 when the pipe could not
// be opened or the shell did not exit normally; out holds stdout and stderr together, in the order
// they were written.
struct Result {
    int code = -1;
    std::string out;
};

// Runs the command through the shell under a 120-second timeout, merging stderr into stdout, reads
// everything until end of stream, then decodes the pclose status with WIFEXITED and WEXITSTATUS.
Result check(const std::string& command) {
    Result r;
    // The command goes to the shell as it is, so callers put single quotes around file paths
    // themselves.
    std::FILE* p = ::popen(("timeout 120 " + command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A framed table with box-drawing characters, Czech letters and CRLF line ends; the first test
// expects the letters to come back as text and the frame to be drawn as lines.
const char* const kSource =
    "┌──────────────┬──────────┐\r\n"
    "│ Město        │   Částka │\r\n"
    "├──────────────┼──────────┤\r\n"
    "│ Ústí nad Orl │ 1 234,50 │\r\n"
    "│ Třebíč       │   987,00 │\r\n"
    "└──────────────┴──────────┘\r\n";

// Statements in `before` run ahead of the listing, so `.encrypt_pdf` or `.sign_pdf` lines affect
// it. The trailing "hotovo" shows on screen only when the procedure got past the operation.
std::string listing_procedure(const std::string& before) {
    return before + "%lst\nfo:66. vypis.pdf\nzdroj.txt\n%\n\"hotovo\"\n";
}

TEST(PdfListings, SourceListingToPdfKeepsCzechTextAndDrawsTheFrame) {
    ProgramDir d;
    d.write("zdroj.txt", kSource);
    ProgramDir::Run r = d.run(listing_procedure(""));
    EXPECT_NE(r.screen.find("hotovo"), std::string::npos) << r.screen;
    ASSERT_TRUE(d.exists("vypis.pdf")) << r.screen;
    std::string pdf = d.file("vypis.pdf");
    Result q = check("qpdf --check '" + pdf + "'");
    EXPECT_EQ(q.code, 0) << q.out;
    Result text = check("pdftotext -enc UTF-8 -layout '" + pdf + "' -");
    // With -layout, pdftotext keeps the column spacing, so the expected strings include the blanks
    // between the two cells of a row.
    for (const char* s : {"Město", "Částka", "Ústí nad Orl   1 234,50", "Třebíč           987,00"})
        EXPECT_NE(text.out.find(s), std::string::npos) << s << "\n" << text.out;
    EXPECT_EQ(text.out.find("─"), std::string::npos) << "frames are lines, not characters\n" << text.out;
    Result fonts = check("pdffonts '" + pdf + "'");
    EXPECT_NE(fonts.out.find("LiberationMono"), std::string::npos) << fonts.out;
    // pdffonts prints the emb, sub and uni columns as yes or no, so this asks for an embedded
    // subset font with a Unicode map.
    EXPECT_NE(fonts.out.find("yes yes yes"), std::string::npos) << fonts.out;
}

TEST(PdfListings, TableListingToPdfHasItsHeadingsAndTotals) {
    ProgramDir d;
    d.relation("sklad.rda", {{"šroub", 120}, {"matice", 80}, {"podložka", 0}});
    // The selection N > 0 leaves out "podložka", whose N is 0; the check at 168 holds it to that.
    ProgramDir::Run r = d.run("%opt\nfo:66. tabulka.pdf\n40\nsklad.rda\n\n\nNAZEV, N+\nNázev\nPočet kusů\nen\n"
                              "Stav skladu\nN > 0\n%\n\"hotovo\"\n");
    ASSERT_TRUE(d.exists("tabulka.pdf")) << r.screen;
    EXPECT_EQ(check("qpdf --check '" + d.file("tabulka.pdf") + "'").code, 0);
    Result text = check("pdftotext -enc UTF-8 -layout '" + d.file("tabulka.pdf") + "' -");
    for (const char* s : {"Stav skladu", "Počet kusů", "šroub", "matice", "Celkem"})
        EXPECT_NE(text.out.find(s), std::string::npos) << s << "\n" << text.out;
    EXPECT_EQ(text.out.find("podložka"), std::string::npos) << "the selection holds\n" << text.out;
}

TEST(PdfListings, ReportListingToPdf) {
    ProgramDir d;
    d.relation("sklad.rda", {{"šroub", 120}, {"matice", 80}});
    // Twelve empty answer lines separate the earlier answers from the `.pr` line that prints each
    // record.
    ProgramDir::Run r = d.run("%tbn\nfo:66. sestava.pdf\nsklad.rda\n0\nStav skladu\n\n30\n\n1.2027\n" +
                              std::string(12, '\n') + ".pr(\"Zboží:\" NAZEV N)\n%\n\"hotovo\"\n");
    ASSERT_TRUE(d.exists("sestava.pdf")) << r.screen;
    EXPECT_EQ(check("qpdf --check '" + d.file("sestava.pdf") + "'").code, 0);
    Result text = check("pdftotext -enc UTF-8 -layout '" + d.file("sestava.pdf") + "' -");
    for (const char* s : {"Stav skladu", "Zboží: šroub", "Zboží: matice"})
        EXPECT_NE(text.out.find(s), std::string::npos) << s << "\n" << text.out;
}

TEST(PdfListings, ListingPagesStayOneSheetEachAndWideListingsTurnThePaper) {
    struct Case {
        int lines, width;
        const char* pages;
        const char* size;
    };
    const Case cases[] = {
        {150, 20, "3", "595.276 x 841.89 pts (A4)"},   // 66 + 66 + 18 lines, heading included
        {10, 200, "1", "841.89 x 595.276 pts (A4)"},   // 200 columns: landscape
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        ProgramDir d;
        std::string source;
        for (int i = 1; i <= c.lines; ++i) {
            std::string l = "řádek " + std::to_string(i);
            // Pads each line to c.width + 1 bytes of UTF-8. For example, "řádek 1" is 9 bytes, so
            // with width 20 it gets 20 - 9 + 1 = 12 'x'.
            source += l + std::string(static_cast<std::size_t>(c.width) - l.size() + 1, 'x') + "\r\n";
        }
        d.write("zdroj.txt", source);
        // Gives the list file a width of c.width + 1, for example "fo:66:21." when the width is
        // 20.
        ProgramDir::Run r = d.run(std::string("%lst\nfo:66:") + std::to_string(c.width + 1) + ". vypis.pdf\nzdroj.txt\n%\n");
        ASSERT_TRUE(d.exists("vypis.pdf")) << r.screen;
        Result info = check("pdfinfo '" + d.file("vypis.pdf") + "'");
        // The "\n" after the page count stops "3" from also matching "30" or "31".
        EXPECT_NE(info.out.find(std::string("Pages:           ") + c.pages + "\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(std::string("Page size:       ") + c.size), std::string::npos) << info.out;
        Result last = check("pdftotext -enc UTF-8 '" + d.file("vypis.pdf") + "' -");
        // The last line's number followed directly by 'x' shows that the final source line reached
        // the PDF.
        EXPECT_NE(last.out.find("řádek " + std::to_string(c.lines) + "x"), std::string::npos) << "no line is lost";
    }
}

TEST(PdfListings, EncryptPdfProtectsWhatFollowsAndNoPasswordsSwitchItOff) {
    struct Case {
        const char* statement;
        const char* open_with;  // nullptr: not encrypted
        const char* revision;
    };
    // A case with nullptr expects an unencrypted file: the fourth turns encryption on, then off
    // again with an empty password, before the listing runs.
    const Case cases[] = {
        {".encrypt_pdf majitel,ctenar\n", "ctenar", "R = 2"},
        {".encrypt_pdf heslo\n", "heslo", "R = 2"},
        {".encrypt_pdf majitel,ctenar,aes\n", "ctenar", "R = 6"},
        {".encrypt_pdf majitel\n.encrypt_pdf \"\"\n", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        ProgramDir d;
        d.write("zdroj.txt", kSource);
        ProgramDir::Run r = d.run(listing_procedure(c.statement));
        ASSERT_TRUE(d.exists("vypis.pdf")) << r.screen;
        std::string pdf = d.file("vypis.pdf");
        Result plain = check("qpdf --check '" + pdf + "'");
        // Unencrypted: qpdf must pass and say so, and `continue` skips the password checks.
        if (!c.open_with) {
            EXPECT_EQ(plain.code, 0) << plain.out;
            EXPECT_NE(plain.out.find("File is not encrypted"), std::string::npos) << plain.out;
            continue;
        }
        // Without a password qpdf must fail, so even the reading password is needed to open the
        // file.
        EXPECT_NE(plain.code, 0) << "no password, no document\n" << plain.out;
        Result opened = check(std::string("qpdf --password=") + c.open_with + " --check '" + pdf + "'");
        EXPECT_EQ(opened.code, 0) << opened.out;
        EXPECT_NE(opened.out.find(c.revision), std::string::npos) << opened.out;
        // -upw passes the user password to pdftotext.
        Result text = check(std::string("pdftotext -enc UTF-8 -upw ") + c.open_with + " '" + pdf + "' -");
        EXPECT_NE(text.out.find("Třebíč"), std::string::npos) << text.out;
    }
}

TEST(PdfListings, SignPdfSignsUntilSwitchedOffAndRefusesAWrongPassword) {
    ProgramDir d;
    d.write("zdroj.txt", kSource);
    // Paths are built by appending file names directly to this string, so it is expected to end
    // with a separator.
    std::string dir = d.file("");
    // Makes a self-signed certificate with an unencrypted key and the common name "Pokladna 1",
    // which the check at 261 looks for in the pdfsig output.
    Result key = check("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=Pokladna 1' -keyout '" + dir +
                       "key.pem' -out '" + dir + "cert.pem'");
    ASSERT_EQ(key.code, 0) << key.out;
    // Packs the key and certificate into cert.p12 under the password "heslo", the one `.sign_pdf`
    // is given below.
    Result p12 = check("openssl pkcs12 -export -passout pass:heslo -inkey '" + dir + "key.pem' -in '" + dir +
                       "cert.pem' -out '" + dir + "cert.p12'");
    ASSERT_EQ(p12.code, 0) << p12.out;

    ProgramDir::Run r = d.run(listing_procedure(".sign_pdf cert.p12,heslo\n"));
    ASSERT_TRUE(d.exists("vypis.pdf")) << r.screen;
    Result sig = check("pdfsig '" + d.file("vypis.pdf") + "'");
    EXPECT_NE(sig.out.find("Signature Validation: Signature is Valid."), std::string::npos) << sig.out;
    EXPECT_NE(sig.out.find("Pokladna 1"), std::string::npos) << sig.out;
    EXPECT_EQ(check("qpdf --check '" + d.file("vypis.pdf") + "'").code, 0);

    // Reruns in the same directory, so vypis.pdf is written again. Here `.sign_pdf -` follows the
    // first statement, and the new file must carry no signature.
    r = d.run(listing_procedure(".sign_pdf cert.p12,heslo\n.sign_pdf -\n"));
    EXPECT_NE(check("pdfsig '" + d.file("vypis.pdf") + "'").out.find("does not contain any signatures"), std::string::npos);

    // A wrong PKCS#12 password and then `.sign_pdf +` each have to produce their own message on
    // screen.
    r = d.run(".sign_pdf cert.p12,spatne\n\"dal\"\n");
    EXPECT_NE(r.screen.find("Zadaný platný certifikát nenalezen!"), std::string::npos) << r.screen;
    r = d.run(".sign_pdf +\n\"dal\"\n");
    EXPECT_NE(r.screen.find("Žádný platný certifikát nevybrán!"), std::string::npos) << r.screen;
}

}  // namespace
}  // namespace tarvo::ops_e2e
