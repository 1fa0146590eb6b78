// The page printer's renderer read back by the real PDF readers: qpdf for the
// structure, pdftotext for the text, pdfinfo for the paper.
#include "output/pdf_printer/pdf_page_renderer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"
#include "tests/support/temp_dir.h"

namespace tarvo::pdf {
namespace {

using test_support::TempDir;

// Runs the command under `timeout 120` with its error output merged in and returns everything it
// printed; when popen itself fails the result is empty.
std::string run(const std::string& command) {
    std::string out;
    std::FILE* p = ::popen(("timeout 120 " + command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = ::pclose(p);
    // The status is the raw wait status from pclose, so a kill by signal or by the timeout also
    // counts as a failure; the "FAILED(...)" prefix keeps later find() checks from matching output
    // of a tool that did not succeed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out = "FAILED(" + std::to_string(status) + "): " + out;
    return out;
}

// Every call writes the same out.pdf in the directory, so each case of a test overwrites the
// previous document.
std::string save(const TempDir& dir, const std::string& bytes) {
    std::string path = dir / "out.pdf";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The Times record has no pitch (values[3] is 0), so style_for takes its size from the height 120,
// that is 12 points, and its face name must pick the serif family; the unstyled runs fall back to
// the monospaced family.
TEST(PdfPageRenderer, PagesOfCzechTextInTheDefinitionsFontsAndBoxLines) {
    TempDir dir("tarvo-pdfpage");
    printer::FontRecord times;
    times.values = {0, 120, 0, 0, 700, 0, 0x80};
    times.face = "Times New Roman";
    PdfPageRenderer r;
    printer::PageSetup setup;
    setup.title = "Přehled";
    r.begin_document(setup);
    r.begin_page();
    r.text(from_utf8("Příliš žluťoučký kůň"), {});
    r.new_line();
    r.text(from_utf8("┌──┐ "), {});
    r.text(from_utf8("úpěl ďábelské ódy"), {&times, false, false, true});
    r.new_line();
    r.end_page();
    r.begin_page();
    r.text(from_utf8("Strana dvě"), {});
    r.end_page();
    std::string bytes = r.end_document();
    EXPECT_EQ(r.format(), "application/pdf");
    // rfind with position 0 only matches at the start, so this checks that the bytes begin with
    // the PDF header.
    ASSERT_EQ(bytes.rfind("%PDF-1.4", 0), 0u);
    std::string path = save(dir, bytes);
    EXPECT_NE(run("qpdf --check '" + path + "'").find("No syntax or stream encoding errors"), std::string::npos);
    std::string text = run("pdftotext -enc UTF-8 -layout '" + path + "' -");
    EXPECT_NE(text.find("Příliš žluťoučký kůň"), std::string::npos) << text;
    EXPECT_NE(text.find("úpěl ďábelské ódy"), std::string::npos) << text;
    // pdftotext separates pages with a form feed, so this proves the second begin_page started a
    // new sheet.
    EXPECT_NE(text.find("\fStrana dvě"), std::string::npos) << text;
    EXPECT_EQ(text.find("┌"), std::string::npos) << "box characters are drawn, not set: " << text;
    std::string fonts = run("pdffonts '" + path + "'");
    EXPECT_NE(fonts.find("LiberationSerif-Bold"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("LiberationMono"), std::string::npos) << fonts;
    std::string info = run("pdfinfo '" + path + "'");
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    // No paper is set, and paper() turns every value other than 3 and 5 into A4.
    EXPECT_NE(info.find("A4"), std::string::npos) << info;
    // No Options are given, so begin_document copies setup.title into the document's title.
    EXPECT_NE(info.find("Přehled"), std::string::npos) << info;
}

TEST(PdfPageRenderer, ItalicFromTheFontRecordsFlagAndFromTheAttribute) {
    TempDir dir("tarvo-pdfpage");
    printer::FontRecord arial_italic;
    // Height 120 gives 12 points; the italic comes from the record alone, the attributes all being
    // false.
    arial_italic.values = {0, 120, 0, 0, 400, 0, 0x40 | 34};  // flag 0x40: italic
    arial_italic.face = "Arial";
    printer::FontRecord courier_bold;
    // A pitch of 12 characters an inch sets the size to 120 / 12 = 10 points, ignoring the height
    // 100.
    courier_bold.values = {0, 100, 0, 12, 700, 0, 49};
    courier_bold.face = "Courier New";
    PdfPageRenderer r;
    r.begin_document({});
    r.begin_page();
    r.text(from_utf8("Šikmá Arial"), {&arial_italic, false, false, false});
    r.new_line();
    r.text(from_utf8("Tučná šikmá Courier"), {&courier_bold, false, true, false});  // the italic attribute
    r.new_line();
    r.text(from_utf8("Rovná"), {&courier_bold, false, false, false});
    r.end_page();
    std::string path = save(dir, r.end_document());
    std::string text = run("pdftotext -enc UTF-8 '" + path + "' -");
    for (const char* s : {"Šikmá Arial", "Tučná šikmá Courier", "Rovná"}) EXPECT_NE(text.find(s), std::string::npos) << text;
    std::string fonts = run("pdffonts '" + path + "'");
    // Each name carries the subset prefix's '+' and a trailing space, so "LiberationMono-Bold "
    // cannot match the BoldItalic row.
    for (const char* face : {"+LiberationSans-Italic ", "+LiberationMono-BoldItalic ", "+LiberationMono-Bold "}) {
        std::size_t at = fonts.find(face);
        ASSERT_NE(at, std::string::npos) << face << "\n" << fonts;
        // The searched text is only that font's row of the pdffonts table, whose emb, sub and uni
        // columns must all read yes.
        EXPECT_NE(fonts.substr(at, fonts.find('\n', at) - at).find("yes yes yes"), std::string::npos) << fonts;
    }
}

TEST(PdfPageRenderer, PaperAndOrientationFromThePageSetup) {
    TempDir dir("tarvo-pdfpage");
    struct Case {
        int paper;
        bool landscape;
        const char* size;
    } cases[] = {{4, false, "595.276 x 841.89"}, {3, false, "841.89 x 1190.55"}, {5, false, "419.528 x 595.276"},
                 {4, true, "841.89 x 595.276"}};
    for (const Case& c : cases) {
        PdfPageRenderer r;
        printer::PageSetup setup;
        setup.paper = c.paper;
        setup.landscape = c.landscape;
        r.begin_document(setup);
        r.begin_page();
        // Plain ASCII needs no from_utf8, since the bytes go to text() as internal characters.
        r.text("A", {});
        std::string path = save(dir, r.end_document());
        std::string info = run("pdfinfo '" + path + "'");
        EXPECT_NE(info.find(c.size), std::string::npos) << c.paper << " " << c.landscape << "\n" << info;
    }
}

TEST(PdfPageRenderer, PictureAndLinesRunningOverThePaperMakeMoreSheets) {
    TempDir dir("tarvo-pdfpage");
    PdfPageRenderer r;
    printer::PageSetup setup;
    setup.lines_per_inch = 8;
    r.begin_document(setup);
    r.begin_page();
    printer::Picture picture;
    picture.width = 4, picture.height = 2;
    // Three bytes a pixel: 4 × 2 pixels of one grey.
    picture.rgb.assign(4 * 2 * 3, 0x40);
    r.picture(picture);
    // 8 lines an inch: about 85 lines fill an A4 sheet.
    for (int i = 0; i < 100; ++i) r.text("radek " + std::to_string(i), {}), r.new_line();
    std::string path = save(dir, r.end_document());
    EXPECT_NE(run("qpdf --check '" + path + "'").find("No syntax or stream encoding errors"), std::string::npos);
    EXPECT_NE(run("pdfinfo '" + path + "'").find("Pages:           2"), std::string::npos);
    EXPECT_NE(run("pdfimages -list '" + path + "'").find("rgb"), std::string::npos);
}

TEST(PdfPageRenderer, NoPlaceForTheDocumentIsError47) {
    const char* old = std::getenv("TMPDIR");
    std::string kept = old ? old : "";
    ::setenv("TMPDIR", "/nonexistent-tarvo-dir", 1);
    PdfPageRenderer r;
    int number = 0;
    try {
        r.begin_document({});
    } catch (const TarvoError& e) {
        number = e.number();
    }
    // TMPDIR is put back as it was (or removed) before the check, so a failing expectation cannot
    // leave later tests in this process without a temporary directory.
    if (old) ::setenv("TMPDIR", kept.c_str(), 1);
    else ::unsetenv("TMPDIR");
    EXPECT_EQ(number, 47);
}

}  // namespace
}  // namespace tarvo::pdf
