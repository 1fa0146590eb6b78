// The print screen of the session's screen on the session's printer, in each
// mode, written to a print file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "output/pdf_printer/pdf_page_renderer.h"
#include "output/printer/definition_test_support.h"
#include "output/printing/printer_setup.h"
#include "tests/support/temp_dir.h"

namespace tarvo::printing {
namespace {

using test_support::TempDir;

// Reads a print file whole, as bytes.
std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Counts the pictures a page printer is given.
class PictureRenderer final : public printer::PageRenderer {
public:
    // Records the size of every picture the job hands to the renderer in the caller's vector.
    explicit PictureRenderer(std::vector<std::pair<int, int>>& sizes) : sizes_(sizes) {}
    void begin_document(const printer::PageSetup&) override {}
    void begin_page() override {}
    void text(std::string_view, const printer::TextStyle&) override {}
    void new_line() override {}
    void picture(const printer::Picture& p) override { sizes_.push_back({p.width, p.height}); }
    void end_page() override {}
    // The string end_document returns is what ends up in the print file, so the tests can tell
    // which renderer wrote it.
    std::string end_document() override { return "%picture"; }
    std::string format() const override { return "application/pdf"; }

private:
    std::vector<std::pair<int, int>>& sizes_;
};

// Keeps the text a page printer is given.
class TextRenderer final : public printer::PageRenderer {
public:
    // Appends all text and line ends the job passes through to the caller's string.
    explicit TextRenderer(std::string& text) : text_(text) {}
    void begin_document(const printer::PageSetup&) override {}
    void begin_page() override {}
    void text(std::string_view t, const printer::TextStyle&) override { text_ += t; }
    void new_line() override { text_ += '\n'; }
    void picture(const printer::Picture&) override {}
    void end_page() override {}
    std::string end_document() override { return "%text"; }
    std::string format() const override { return "application/pdf"; }

private:
    std::string& text_;
};

// A 10 x 3 screen without fonts (cells of 4 x 6 pixels): white, its first pixel column black.
struct ScreenToPrint {
    TempDir dir;
    Session session;
    TextScreen screen;

    static ScreenOptions options(int columns = 10, int rows = 3) {
        ScreenOptions o;
        o.columns = columns;
        o.rows = rows;
        o.bits_per_pixel = 24;
        return o;
    }
    // Paints the screen so that only the first pixel column is dark. Type 3 definitions take one
    // more field on their first line, and type 4 adds a font line.
    explicit ScreenToPrint(int type, int columns = 10, int rows = 3) : screen(options(columns, rows)) {
        session.screen = &screen;
        screen.set_palette_entry(15, Rgb{255, 255, 255});
        screen.set_palette_entry(0, Rgb{0, 0, 0});
        screen.put_text(0, 0, 0xF0, "Ahoj");  // no glyphs: white cells
        screen.fill_pixels(PixelRect{4 * 4, 0, 40, 18}, 15);
        screen.fill_pixels(PixelRect{0, 6, 16, 18}, 15);
        screen.fill_pixels(PixelRect{0, 0, 1, 18}, 0);
        PrinterSetup& p = session.part<PrinterSetup>();
        p.tried = p.loaded = true;
        std::string text = std::to_string(type) + (type == 3 ? ",100,0,0,0.\n" : ",100,0,0.\n") + printer::test::table_lines() +
                           printer::test::attribute_lines() + printer::test::control_lines() + "0,0,0.\n";
        if (type == 4) text += "0,240,0,12,4,0,49 \"Courier New\"\n";
        EXPECT_EQ(printer::parse_printer_definition(text, p.definition), 0);
        p.target.kind = SinkKind::file;
        p.target.name = dir / "obrazovka.prn";
        p.target_set = true;
    }
    // Every print file made here starts with the same prefix. printed checks it and strips it, so
    // each test compares only what print_screen added.
    std::string printed(int mode) {
        print_screen(session, mode);
        std::string bytes = read(dir / "obrazovka.prn");
        const std::string start = "\x1bn1\x1bn2";
        EXPECT_EQ(bytes.rfind(start, 0), 0u);
        return bytes.substr(start.size());
    }
};

// Mode 1 reads the cells as text and trims trailing spaces, so the two empty rows become bare line
// ends.
TEST(PrintScreen, TextModeSendsTheCellsLineByLine) {
    ScreenToPrint s(1);
    EXPECT_EQ(s.printed(1), "Ahoj\r\n\r\n\r\n");
}

// The expected stream has three bands of 40 column bytes each, and only the first column byte
// carries dots. Mode 3 is checked only at its start and its end.
TEST(PrintScreen, EscPModesPrintTheDarkPixels) {
    ScreenToPrint s(1);
    std::string band = std::string("\x1bK\x28\x00", 4);
    std::string want = "\x1b" "3\x17" + band + "\xff" + std::string(39, '\0') + "\r\n" + band + "\xff" +
                       std::string(39, '\0') + "\r\n" + band + "\xc0" + std::string(39, '\0') + "\r\n";
    EXPECT_EQ(s.printed(2), want);
    std::string two_pass = s.printed(3);
    EXPECT_EQ(two_pass.substr(0, 5), std::string("\x1bZ\x28\x00\xff", 5));
    EXPECT_EQ(two_pass.substr(two_pass.size() - 3), "\x1b" "3\x24");
}

// Each mode value is paired with the resolution its header must name. Each of the 18 pixel rows is
// 40 pixels packed into 5 bytes, and only the first bit is set.
TEST(PrintScreen, PclModesAtEachResolution) {
    ScreenToPrint s(3);
    for (auto [mode, dpi] : {std::pair{54, 150}, {104, 300}, {154, 600}, {4, 300}}) {
        std::string out = s.printed(mode);
        std::string head = "\x1b&a0000C\x1b*t" + std::to_string(dpi) + "R\x1b*r2Q\x1b*r1A";
        EXPECT_EQ(out.substr(0, head.size()), head) << mode;
        // 18 rows of 5 bytes, the first pixel dark.
        std::string row = std::string("\x1b*b0005W\x80\0\0\0\0", 13);
        std::string rows;
        for (int i = 0; i < 18; ++i) rows += row;
        EXPECT_EQ(out.substr(head.size()), rows + "\x1b*rB") << mode;
    }
    EXPECT_NE(s.printed(5).find("\x1b*r-3U"), std::string::npos);
}

// Mode 6 on a type 4 printer hands the whole 40 x 18 canvas to the renderer as one picture.
TEST(PrintScreen, WindowsModeHandsThePictureToThePageRenderer) {
    ScreenToPrint s(4);
    std::vector<std::pair<int, int>> sizes;
    s.session.part<PrinterSetup>().page_renderer = [&sizes] { return std::make_unique<PictureRenderer>(sizes); };
    print_screen(s.session, 6);
    EXPECT_EQ(read(s.dir / "obrazovka.prn"), "%picture");
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{40, 18}}));
}

// A 40 x 6 screen printed in text mode through a page renderer. The text starts with the screen's
// first line and has no texts of the progress box, because the screen is read before open_job
// shows the box.
TEST(PrintScreen, ScreenIsTakenBeforeThePagePrintersProgressBoxShows) {
    ScreenToPrint s(4, 40, 6);
    std::string text;
    s.session.part<PrinterSetup>().page_renderer = [&text] { return std::make_unique<TextRenderer>(text); };
    print_screen(s.session, 1);
    EXPECT_EQ(text.rfind("Ahoj\n", 0), 0u) << text;
    EXPECT_EQ(text.find("Esc"), std::string::npos) << text;
    EXPECT_EQ(text.find("Tisk"), std::string::npos) << text;
}

// The PDF renderer's output is checked with pdfimages, which must list one 40 x 18 RGB image.
TEST(PrintScreen, WindowsModeThroughThePdfWriterGivesAPdfWithThePicture) {
    ScreenToPrint s(4);
    s.session.part<PrinterSetup>().page_renderer = [] { return std::make_unique<pdf::PdfPageRenderer>(); };
    print_screen(s.session, 6);
    std::string path = s.dir / "obrazovka.prn";
    ASSERT_EQ(read(path).rfind("%PDF-1.4", 0), 0u);
    std::string command = "timeout 60 pdfimages -list '" + path + "' 2>&1";
    std::FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string list;
    char buf[1024];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) list.append(buf, n);
    ::pclose(p);
    // The screen's 40 x 18 pixels as one true-colour picture.
    EXPECT_NE(list.find("    40    18  rgb"), std::string::npos) << list;
}

}  // namespace
}  // namespace tarvo::printing
