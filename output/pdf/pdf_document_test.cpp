// The writer's files checked by the real readers: qpdf for structure and
// encryption, poppler for text, fonts, pictures, rendering and signatures,
// OpenSSL for the signature itself.
#include "output/pdf/pdf_document.h"
#include "output/pdf/picture_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

#include "tests/support/temp_dir.h"

namespace tarvo::pdf {
namespace {

using test_support::TempDir;

// code stays -1 when the pipe cannot be opened or the shell did not exit normally; out collects
// the checker's standard output and standard error together.
struct Result {
    int code = -1;
    std::string out;
};

// A checker's output and exit code; every run is bounded.
Result run(const std::string& command) {
    Result r;
    // Commands go through the shell, so callers wrap paths in single quotes. timeout ends a
    // checker after 120 seconds and then exits with status 124, so a hung tool shows as a failing
    // code instead of a stuck test. 2>&1 puts error messages into out, which every assertion
    // prints.
    std::FILE* p = ::popen(("timeout 120 " + command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = ::pclose(p);
    // WEXITSTATUS means something only for a normal exit, so a child ended by a signal reports -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Binary mode keeps every byte as written. A missing file gives an empty string, which the later
// sscanf or comparison then rejects.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The value of one "Name:   value" line of pdfinfo.
std::string field(const std::string& info, const std::string& name) {
    // Anchoring on the newline before the name stops a short name from matching the tail of a
    // longer one. The first line has no newline before it.
    std::size_t at = info.find("\n" + name + ":");
    // rfind with position 0 is a starts-with test for a name on the very first line.
    if (at == std::string::npos && info.rfind(name + ":", 0) == 0) at = 0;
    else if (at == std::string::npos) return "<none>";
    else ++at;
    // at + name.size() + 1 is just past the colon. pdfinfo pads values with spaces to line them
    // up, so "Pages:          3" yields "3".
    std::size_t v = info.find_first_not_of(' ', at + name.size() + 1);
    // On a last line with no newline, npos minus v is still larger than what remains, so substr
    // takes the rest of the text.
    return info.substr(v, info.find('\n', v) - v);
}

// Requires both a zero exit code and qpdf's explicit no-errors line, and prints qpdf's whole
// report on failure.
void expect_valid(const std::string& path) {
    Result r = run("qpdf --check '" + path + "'");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("No syntax or stream encoding errors found"), std::string::npos) << r.out;
}

// Equal to the writer's default dpi, so 600 device units are 72 points, or 72 dots in the 72-dpi
// renderings below.
constexpr double kInch = 600;  // device units per inch in these tests
// Non-ASCII Latin letters, so font subsetting and the map back to Unicode must both work for the
// text to come back unchanged.
const char* const kCzech = "Příliš žluťoučký kůň úpěl ďábelské ódy";

// A grey-scale rendering of page 1 at 72 dots per inch (one dot a point).
struct Gray {
    int w = 0, h = 0;
    std::string px;
    // Row-major with one byte per pixel. The caller must keep x and y inside w by h, and
    // dark_near's ±2 search relies on points well away from the edges.
    int at(int x, int y) const { return static_cast<unsigned char>(px[static_cast<std::size_t>(y) * w + x]); }
};

Gray render(const std::string& pdf, const TempDir& dir) {
    // -singlefile names the output page.pgm, with no page-number suffix. -gray makes it a binary
    // P5 greymap.
    Result r = run("pdftoppm -r 72 -gray -f 1 -l 1 -singlefile '" + pdf + "' '" + dir.file("page") + "'");
    Gray g;
    std::string pgm = read_file(dir.file("page.pgm"));
    int maxval = 0, consumed = 0;
    // %n records the offset just after maxval. The header ends with a single whitespace byte,
    // which the +1 below skips.
    if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &g.w, &g.h, &maxval, &consumed) != 3) return g;
    g.px = pgm.substr(static_cast<std::size_t>(consumed) + 1);
    // A short or missing image leaves w and h at zero, which callers check with ASSERT_GT before
    // indexing.
    if (g.px.size() < static_cast<std::size_t>(g.w) * g.h) g.w = g.h = 0;
    return g;
}

// Three styles need three embedded faces. Getting the text back byte for byte from pdftotext shows
// that every glyph maps back to its Unicode character.
TEST(PdfDocument, CzechTextIsEmbeddedSearchableAndCopyable) {
    TempDir dir;
    std::string path = dir.file("text.pdf");
    {
        PdfDocument doc(path, {});
        doc.new_page();
        doc.text(kInch, kInch, kCzech, {});
        // Aggregate order: family, bold, size in points, colour. Line height and italic keep their
        // defaults.
        TextStyle bold{FontFamily::arial, true, 14, {0, 0, 128}};
        doc.text(kInch, 2 * kInch, "Účtenka č. 42: 1 234,50 Kč", bold);
        doc.text(kInch, 3 * kInch, "Ťažké Ňufáky", {FontFamily::times, false, 12, {}});
        doc.finish();
    }
    expect_valid(path);
    Result text = run("pdftotext -enc UTF-8 '" + path + "' -");
    // Lines an inch apart come out of pdftotext separated by a blank line, and the page ends with
    // a form feed.
    EXPECT_EQ(text.out, std::string(kCzech) + "\n\nÚčtenka č. 42: 1 234,50 Kč\n\nŤažké Ňufáky\n\n\f") << text.out;
    Result fonts = run("pdffonts '" + path + "'");
    EXPECT_EQ(fonts.code, 0) << fonts.out;
    int faces = 0;
    std::size_t at = 0;
    // Each pdffonts row of the CID TrueType type must show yes in the embedded, subset and Unicode
    // columns. The counter then checks that exactly three such rows exist.
    while ((at = fonts.out.find("CID TrueType", at)) != std::string::npos) {
        std::size_t eol = fonts.out.find('\n', at);
        EXPECT_NE(fonts.out.substr(at, eol - at).find("yes yes yes"), std::string::npos) << "embedded, subset, to Unicode:\n"
                                                                                          << fonts.out;
        ++faces;
        // Searching again from the end of the row moves on to the next row. A last row with no
        // newline gives npos, and the next find then fails and ends the loop.
        at = eol;
    }
    // The subset tag puts a "+" before each face name. Courier, bold Arial and Times resolve to
    // these three Liberation faces.
    EXPECT_EQ(faces, 3) << fonts.out;
    EXPECT_NE(fonts.out.find("+LiberationMono"), std::string::npos) << fonts.out;
    EXPECT_NE(fonts.out.find("+LiberationSans-Bold"), std::string::npos) << fonts.out;
    EXPECT_NE(fonts.out.find("+LiberationSerif"), std::string::npos) << fonts.out;
}

TEST(PdfDocument, ItalicFacesAreEmbeddedAndKeepTheirText) {
    TempDir dir;
    std::string path = dir.file("italic.pdf");
    {
        PdfDocument doc(path, {});
        doc.new_page();
        struct Line {
            FontFamily family;
            bool bold;
        } lines[] = {{FontFamily::courier, false}, {FontFamily::arial, true}, {FontFamily::times, false},
                     {FontFamily::verdana, false}, {FontFamily::verdana, true}};
        // Each line sits half an inch (300 device units, 36 points) below the previous one.
        double y = kInch;
        for (const Line& l : lines) {
            TextStyle style{l.family, l.bold, 12, {}};
            style.italic = true;
            doc.text(kInch, y, "Šikmé písmo: Ťažké Ňufáky", style);
            y += kInch / 2;
        }
        doc.finish();
    }
    expect_valid(path);
    Result text = run("pdftotext -enc UTF-8 '" + path + "' -");
    // Each hit has its first byte erased, so the next find must locate a different copy. Five
    // successful finds prove five separate lines of text.
    for (int i = 0; i < 5; ++i) {
        std::size_t at = text.out.find("Šikmé písmo: Ťažké Ňufáky");
        ASSERT_NE(at, std::string::npos) << i << "\n" << text.out;
        text.out.erase(at, 1);
    }
    Result fonts = run("pdffonts '" + path + "'");
    // The trailing space stops a face name from matching the start of a longer name, such as
    // Sans-Bold inside Sans-BoldItalic. Verdana resolves to DejaVu Sans, whose slanted faces are
    // named Oblique.
    for (const char* face : {"+LiberationMono-Italic ", "+LiberationSans-BoldItalic ", "+LiberationSerif-Italic ",
                             "+DejaVuSans-Oblique ", "+DejaVuSans-BoldOblique "}) {
        std::size_t at = fonts.out.find(face);
        ASSERT_NE(at, std::string::npos) << face << "\n" << fonts.out;
        std::string line = fonts.out.substr(at, fonts.out.find('\n', at) - at);
        EXPECT_NE(line.find("yes yes yes"), std::string::npos) << "embedded, subset, to Unicode: " << line;
    }
    std::string pdf = read_file(path);
    // A negative italic angle in a font descriptor means the glyphs lean to the right.
    EXPECT_NE(pdf.find("/ItalicAngle -"), std::string::npos) << "the descriptors say the faces lean";
}

TEST(PdfDocument, PagesKeepTheirSizesAndOrder) {
    TempDir dir;
    std::string path = dir.file("pages.pdf");
    {
        PdfDocument doc(path, {});
        doc.new_page(PageSize::a4());
        doc.text(kInch, kInch, "strana 1", {});
        doc.new_page(PageSize::a3());
        doc.text(kInch, kInch, "strana 2", {});
        doc.new_page(PageSize::a4().landscape());
        doc.text(kInch, kInch, "strana 3", {});
        EXPECT_EQ(doc.pages(), 3);
        doc.finish();
    }
    expect_valid(path);
    Result info = run("pdfinfo -f 1 -l 3 '" + path + "'");
    EXPECT_EQ(field(info.out, "Pages"), "3");
    // A4 is 2100 by 2970 tenths of a millimetre: 210 / 25.4 × 72 ≈ 595.276 points wide.
    EXPECT_EQ(field(info.out, "Page    1 size"), "595.276 x 841.89 pts (A4)");
    EXPECT_EQ(field(info.out, "Page    2 size"), "841.89 x 1190.55 pts (A3)");
    EXPECT_EQ(field(info.out, "Page    3 size"), "841.89 x 595.276 pts (A4)");
    for (int p = 1; p <= 3; ++p) {
        // -f and -l limit extraction to one page, which checks that each text run landed on its
        // own page in order.
        Result t = run("pdftotext -f " + std::to_string(p) + " -l " + std::to_string(p) + " '" + path + "' -");
        EXPECT_EQ(t.out, "strana " + std::to_string(p) + "\n\n\f");
    }
}

TEST(PdfDocument, JpegIsPassedThroughByteForByte) {
    TempDir dir;
    // A real JPEG: poppler renders a small page with a coloured area.
    std::string source = dir.file("source.pdf");
    {
        // The JPEG is made by rendering a PDF from this writer, so the test needs no binary
        // fixture file.
        PdfDocument doc(source, {});
        doc.new_page(PageSize{500, 300});
        doc.fill(0, 0, 1000, 700, {200, 30, 30});
        doc.text(100, 400, "JPEG", {FontFamily::arial, true, 20, {}});
        doc.finish();
    }
    // At 50 dpi the rendered picture stays small. The test stops here if pdftoppm cannot produce a
    // JPEG.
    ASSERT_EQ(run("pdftoppm -r 50 -jpeg -singlefile '" + source + "' '" + dir.file("picture") + "'").code, 0);
    std::string jpeg = read_file(dir.file("picture.jpg"));
    ASSERT_GT(jpeg.size(), 100u);

    std::string path = dir.file("picture.pdf");
    {
        PdfDocument doc(path, {});
        doc.new_page();
        doc.jpeg(jpeg, kInch, kInch, 3 * kInch, 2 * kInch);
        doc.finish();
    }
    expect_valid(path);
    Result r = run("pdfimages -j '" + path + "' '" + dir.file("out") + "'");
    EXPECT_EQ(r.code, 0) << r.out;
    // pdfimages -j writes DCT streams out as they are stored. Byte equality with the input
    // therefore shows the JPEG was embedded without re-encoding. out-000 is the first image found.
    EXPECT_EQ(read_file(dir.file("out-000.jpg")), jpeg);
}

TEST(PdfDocument, BitmapsAreCompressedInTrueColourAndWithPalettes) {
    TempDir dir;
    std::string path = dir.file("bitmaps.pdf");
    {
        PdfDocument doc(path, {});
        doc.new_page();
        std::string rgb;
        // Four by two pixels at three bytes each makes 24 bytes, with no row padding for true
        // colour.
        for (int i = 0; i < 4 * 2; ++i) rgb += std::string("\x00\xFF\x00", 3);  // green
        doc.rgb_image(4, 2, rgb, 0, 0, kInch, kInch);
        // At one bit per pixel an 8-pixel row is exactly one byte, and 0xFF sets all eight pixels
        // to index 1. The render at x 108 must show the palette's second triple.
        std::string black_white = "\xFF\xFF";  // 8 × 2 pixels of colour 1
        doc.indexed_image(8, 2, 1, black_white, std::string("\xFF\xFF\xFF\x00\x00\xFF", 6), kInch, 0, kInch, kInch);
        // Four pixels at four bits make two bytes per row, and 0x33 holds index 3 in both nibbles.
        std::string nibbles(2 * 2, '\x33');     // 4 × 2 pixels of colour 3
        std::string palette16(48, '\0');
        // Palette entry n starts at byte 3n, so byte 9 is the first component of entry 3.
        palette16[9] = '\xFF';                  // colour 3 is red
        doc.indexed_image(4, 2, 4, nibbles, palette16, 2 * kInch, 0, kInch, kInch);
        // At eight bits each byte is one pixel. Index 2 selects the palette's third triple, bytes
        // 6 to 8.
        std::string bytes(3 * 3, '\x02');
        doc.indexed_image(3, 3, 8, bytes, std::string("\0\0\0\0\0\0\x80\x80\x80", 9), 3 * kInch, 0, kInch, kInch);
        doc.finish();
    }
    expect_valid(path);
    Result list = run("pdfimages -list '" + path + "'");
    // pdfimages -list columns: width, height, colour space, components, bits per component, type.
    // An indexed image has one component at its own bit depth.
    EXPECT_NE(list.out.find("image       4     2  rgb     3   8  image"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("image       8     2  index   1   1  image"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("image       4     2  index   1   4  image"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("image       3     3  index   1   8  image"), std::string::npos) << list.out;
    // The crop is 288 by 20 dots, four one-inch images across the top. Their centres are at x 36,
    // 108, 180 and 252, and y 10 lies inside all four.
    Result ppm = run("pdftoppm -r 72 -f 1 -l 1 -x 0 -y 0 -W 288 -H 20 -singlefile '" + path + "' '" + dir.file("row") + "'");
    std::string img = read_file(dir.file("row.ppm"));
    int w = 0, h = 0, maxval = 0, consumed = 0;
    ASSERT_EQ(std::sscanf(img.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &consumed), 3);
    auto pixel = [&](int x, int y) {
        // A P6 image has three bytes per pixel, starting after the header and its one trailing
        // whitespace byte.
        std::size_t o = static_cast<std::size_t>(consumed) + 1 + (static_cast<std::size_t>(y) * w + x) * 3;
        return std::string(img, o, 3);
    };
    EXPECT_EQ(pixel(36, 10), std::string("\x00\xFF\x00", 3));
    EXPECT_EQ(pixel(108, 10), std::string("\x00\x00\xFF", 3));
    EXPECT_EQ(pixel(180, 10), std::string("\xFF\x00\x00", 3));
    EXPECT_EQ(pixel(252, 10), std::string("\x80\x80\x80", 3));
}

// A Windows bitmap, bottom-up, of `bits` per pixel: its rows as given
// (top row first), padded here to whole words.
std::string bitmap(int width, int height, int bits, const std::vector<std::string>& rows, const std::string& palette_bgra) {
    // Appends v as n little-endian bytes, the byte order of the bitmap header fields.
    auto le = [](std::string& s, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // Rows are padded to whole 32-bit words: 2 pixels at 24 bits is 48 bits, so (48+31)/32 = 2
    // words = 8 bytes. 2 pixels at 4 bits takes one word, 4 bytes.
    std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
    std::string pixels;
    // Walking the rows in reverse stores the bottom row first, as a bottom-up bitmap needs. Each
    // row is zero-filled up to the stride, so no row may be longer than the stride.
    for (auto r = rows.rbegin(); r != rows.rend(); ++r) pixels += *r + std::string(stride - r->size(), '\0');
    // The 14-byte file header plus the 40-byte info header make the 54 bytes before the palette.
    std::string b = "BM";
    // Total file size, four reserved zero bytes, then the offset where pixel data begins, just
    // after the palette.
    le(b, static_cast<std::uint32_t>(54 + palette_bgra.size() + pixels.size()), 4);
    le(b, 0, 4);
    le(b, static_cast<std::uint32_t>(54 + palette_bgra.size()), 4);
    le(b, 40, 4);
    le(b, static_cast<std::uint32_t>(width), 4);
    // A positive height marks the rows as stored bottom-up.
    le(b, static_cast<std::uint32_t>(height), 4);
    le(b, 1, 2);
    le(b, static_cast<std::uint32_t>(bits), 2);
    // Compression 0 means uncompressed rows, followed by the size of the pixel data.
    le(b, 0, 4);
    le(b, static_cast<std::uint32_t>(pixels.size()), 4);
    // 2835 pixels per metre × 0.0254 ≈ 72 pixels per inch, in both directions.
    le(b, 2835, 4);
    le(b, 2835, 4);
    // Palette entries are four bytes each (blue, green, red, reserved). The count of important
    // colours is left at 0.
    le(b, static_cast<std::uint32_t>(palette_bgra.size() / 4), 4);
    le(b, 0, 4);
    return b + palette_bgra + pixels;
}

TEST(PdfDocument, BitmapFilesKeepTheirFormAndTheirTopRowOnTop) {
    TempDir dir;
    // 2 x 2, top row red then green, bottom row blue then white.
    std::ofstream(dir.file("true.bmp"), std::ios::binary)
        << bitmap(2, 2, 24, {std::string("\0\0\xFF\0\xFF\0", 6), std::string("\xFF\0\0\xFF\xFF\xFF", 6)}, "");
    // 4-bit: top row colour 1 (red), bottom row colour 2 (blue).
    std::ofstream(dir.file("pal.bmp"), std::ios::binary)
        << bitmap(2, 2, 4, {std::string("\x11", 1), std::string("\x22", 1)},
                  std::string("\0\0\0\0\0\0\xFF\0\xFF\0\0\0", 12));
    std::string path = dir.file("bmp.pdf");
    {
        PdfDocument doc(path, {});
        doc.new_page(PageSize{500, 300});
        // Each picture is placed as one inch (600 units) square, the second starting an inch to
        // the right of the first.
        place_picture_file(doc, dir.file("true.bmp"), 0, 0, 600, 600);
        place_picture_file(doc, dir.file("pal.bmp"), 600, 0, 600, 600);
        // A path with no file throws PdfError. The document stays usable and finish() still
        // succeeds afterwards.
        EXPECT_THROW(place_picture_file(doc, dir.file("true.bmp") + "x", 0, 0, 1, 1), PdfError);
        doc.finish();
    }
    expect_valid(path);
    Result list = run("pdfimages -list '" + path + "'");
    // The true-colour file stays 8-bit RGB, and the 4-bit file stays an indexed image of depth 4
    // instead of being expanded.
    EXPECT_NE(list.out.find("image       2     2  rgb     3   8  image"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("image       2     2  index   1   4  image"), std::string::npos) << list.out;
    run("pdftoppm -r 72 -singlefile '" + path + "' '" + dir.file("b") + "'");
    std::string img = read_file(dir.file("b.ppm"));
    int w = 0, h = 0, maxval = 0, consumed = 0;
    ASSERT_EQ(std::sscanf(img.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &consumed), 3);
    auto pixel = [&](int x, int y) {
        std::size_t o = static_cast<std::size_t>(consumed) + 1 + (static_cast<std::size_t>(y) * w + x) * 3;
        return std::string(img, o, 3);
    };
    // An inch is 72 dots: each bitmap pixel is 36 dots square.
    EXPECT_EQ(pixel(18, 18), std::string("\xFF\0\0", 3));
    EXPECT_EQ(pixel(54, 18), std::string("\0\xFF\0", 3));
    EXPECT_EQ(pixel(18, 54), std::string("\0\0\xFF", 3));
    EXPECT_EQ(pixel(54, 54), std::string("\xFF\xFF\xFF", 3));
    // The palette picture spans dots 72 to 144, so x 90 is the centre of its left column. Its top
    // and bottom rows must show the colours of the two palette indexes in the same order.
    EXPECT_EQ(pixel(90, 18), std::string("\xFF\0\0", 3));
    EXPECT_EQ(pixel(90, 54), std::string("\0\0\xFF", 3));
}

TEST(PdfDocument, BoxCharactersAreDrawnAsLines) {
    TempDir dir;
    std::string path = dir.file("box.pdf");
    // One inch = 72 dots of the rendering; cells of a 12-point Courier are
    // 7.2 points wide, the line height 12 points.
    TextStyle style{FontFamily::courier, false, 12, {}};
    // Rows placed 100 units apart make each cell's box character meet the ones above and below it.
    style.line_height = 100;  // 12 points
    {
        PdfDocument doc(path, {});
        doc.new_page();
        // Ten cells: two corners around eight rules. The third row uses the double-line forms.
        doc.text(kInch, kInch, "┌────────┐", style);
        doc.text(kInch, kInch + 100, "│        │", style);
        doc.text(kInch, kInch + 200, "╚════════╝", style);
        doc.finish();
    }
    expect_valid(path);
    Gray g = render(path, dir);
    ASSERT_GT(g.w, 0);
    // Searches a 5 by 5 neighbourhood for any pixel darker than mid-grey, which allows for
    // anti-aliasing and rounding of line positions.
    auto dark_near = [&](int x, int y) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (g.at(x + dx, y + dy) < 128) return true;
        return false;
    };
    // The cells: x from 72 in steps of 7.2 points; line 1's cell spans about
    // y 63-75, so the top rule lies near y 69 and the left rule near x 75.6.
    for (int x = 80; x <= 140; x += 10) EXPECT_TRUE(dark_near(x, 69)) << "top rule at x " << x;
    // The first cell runs from 72 to 79.2 points, so its vertical rule lies at 75.6, checked at x
    // 76.
    for (int y = 72; y <= 90; y += 6) EXPECT_TRUE(dark_near(76, y)) << "left rule at y " << y;
    // The tenth cell starts at 72 + 9 × 7.2 = 136.8, so its rule is near 140.4, checked at x 141.
    for (int y = 72; y <= 90; y += 6) EXPECT_TRUE(dark_near(141, y)) << "right rule at y " << y;
    for (int x = 80; x <= 140; x += 10) EXPECT_TRUE(dark_near(x, 93)) << "double bottom rule at x " << x;
    // (108, 81) lies in the middle row, between both side rules and both horizontal rules.
    EXPECT_FALSE(dark_near(108, 81)) << "the inside stays white";
    // Only spaces, newlines and the form feed may come out, because the box characters produce no
    // text.
    EXPECT_EQ(run("pdftotext '" + path + "' -").out.find_first_not_of(" \n\f"), std::string::npos)
        << "lines are drawn, not written as text";
}

// A self-signed certificate and its key in a PKCS#12 file, made by OpenSSL.
std::string make_certificate(const TempDir& dir) {
    // -nodes leaves the key unencrypted. The common name is what the pdfsig check later expects.
    Result key = run("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=Zkusebni podpis/O=Tarvo' -keyout '" +
                     dir.file("key.pem") + "' -out '" + dir.file("cert.pem") + "'");
    EXPECT_EQ(key.code, 0) << key.out;
    // The exported PKCS#12 file is protected by the password that the tests pass in Signing.
    Result p12 = run("openssl pkcs12 -export -passout pass:heslo -inkey '" + dir.file("key.pem") + "' -in '" +
                     dir.file("cert.pem") + "' -out '" + dir.file("cert.p12") + "'");
    EXPECT_EQ(p12.code, 0) << p12.out;
    return dir.file("cert.p12");
}

TEST(PdfDocument, ShadedCellsAndBlockCharactersAreFilledAreas) {
    TempDir dir;
    std::string path = dir.file("shade.pdf");
    TextStyle style{FontFamily::courier, false, 12, {}};
    style.line_height = 100;
    {
        PdfDocument doc(path, {});
        doc.new_page(PageSize{500, 300});
        // 300 device units are half an inch, 36 dots, so the fill covers dots 0 to 36 from the top
        // left corner.
        doc.fill(0, 0, 300, 300, shade_colour(1));  // half an inch of the cell colour 1
        // Text at x 600 and baseline 200 starts at 72 points with its baseline at 24 points.
        doc.text(600, 200, "█▒", style);
        doc.finish();
    }
    expect_valid(path);
    Result r = run("pdftoppm -r 72 -singlefile '" + path + "' '" + dir.file("s") + "'");
    std::string img = read_file(dir.file("s.ppm"));
    int w = 0, h = 0, maxval = 0, consumed = 0;
    ASSERT_EQ(std::sscanf(img.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &consumed), 3) << r.out;
    auto pixel = [&](int x, int y) {
        std::size_t o = static_cast<std::size_t>(consumed) + 1 + (static_cast<std::size_t>(y) * w + x) * 3;
        return std::string(img, o, 3);
    };
    EXPECT_EQ(pixel(10, 10), std::string("\x55\x55\xFF", 3)) << "bright blue";
    // The cells: from x 72, 7.2 points each; the line's cell about y 15-27.
    EXPECT_EQ(pixel(75, 20), std::string("\0\0\0", 3)) << "full block";
    std::string medium = pixel(82, 20);
    EXPECT_EQ(medium[0], medium[2]);
    // Red equals blue, and the value is near 128, so the shade mixes the black colour evenly with
    // the paper.
    EXPECT_NEAR(static_cast<unsigned char>(medium[0]), 128, 2) << "medium shade: half of the colour";
    // x 95 lies past the second cell's end at 86.4.
    EXPECT_EQ(pixel(95, 20), std::string("\xFF\xFF\xFF", 3)) << "paper after the text";
}

struct Crypt {
    const char* name;
    bool aes;
};

class Encryption : public testing::TestWithParam<Crypt> {};

TEST_P(Encryption, OpensWithEitherPasswordOnly) {
    TempDir dir;
    std::string path = dir.file("secret.pdf");
    {
        DocumentOptions o;
        // Parentheses and a backslash must be escaped in a PDF string, and the accented letters
        // test the UTF-8 conversion, all under encryption.
        o.info.title = "Tajné (důvěrné) \\ výkazy";
        o.protection = {"majitel", "ctenar", GetParam().aes};
        PdfDocument doc(path, o);
        // No new_page call comes before this text, yet the expected output is one page that holds
        // it.
        doc.text(kInch, kInch, kCzech, {});
        doc.finish();
    }
    struct Opening {
        const char* password;
        const char* poppler_option;
        const char* qpdf_says;
    };
    // Each password on its own must open the file, and qpdf must report which kind of password was
    // used. Revision 2 is the 40-bit handler and revision 6 is AES-256.
    for (const Opening& o : {Opening{"ctenar", "-upw", "Supplied password is user password"},
                             Opening{"majitel", "-opw", "Supplied password is owner password"}}) {
        Result r = run(std::string("qpdf --password=") + o.password + " --check '" + path + "'");
        EXPECT_EQ(r.code, 0) << o.password << "\n" << r.out;
        EXPECT_NE(r.out.find(GetParam().aes ? "R = 6" : "R = 2"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(o.qpdf_says), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("No syntax or stream encoding errors found"), std::string::npos) << r.out;
        // poppler takes the password through the option matching its kind.
        Result t = run(std::string("pdftotext -enc UTF-8 ") + o.poppler_option + " " + o.password + " '" + path + "' -");
        EXPECT_EQ(t.out, std::string(kCzech) + "\n\n\f") << o.password;
    }
    // A third password is rejected outright.
    Result wrong = run("qpdf --password=jine --check '" + path + "'");
    EXPECT_NE(wrong.code, 0) << wrong.out;
    EXPECT_NE(wrong.out.find("invalid password"), std::string::npos) << wrong.out;
    Result info = run("pdfinfo -upw ctenar '" + path + "'");
    EXPECT_EQ(field(info.out, "Title"), "Tajné (důvěrné) \\ výkazy") << info.out;
    // The title's ASCII prefix must not appear anywhere in the raw bytes, which shows the Info
    // string is stored encrypted.
    EXPECT_EQ(read_file(path).find("Tajn"), std::string::npos) << "the title is encrypted";
}

TEST_P(Encryption, SignatureStaysValidInAnEncryptedDocument) {
    TempDir dir;
    std::string p12 = make_certificate(dir);
    std::string path = dir.file("both.pdf");
    {
        DocumentOptions o;
        o.protection = {"majitel", "ctenar", GetParam().aes};
        // A reserve of 0 makes the writer find the signature size by signing a probe.
        o.signing = Signing{p12, "heslo", 0};
        PdfDocument doc(path, o);
        doc.text(kInch, kInch, kCzech, {});
        doc.finish();
    }
    Result r = run("qpdf --password=ctenar --check '" + path + "'");
    EXPECT_EQ(r.code, 0) << r.out;
    Result sig = run("pdfsig -upw ctenar '" + path + "'");
    EXPECT_NE(sig.out.find("Signature Validation: Signature is Valid."), std::string::npos) << sig.out;
}

// The lambda names each instance after its parameter, giving Rc4 and Aes256 in the test names.
INSTANTIATE_TEST_SUITE_P(Handlers, Encryption, testing::Values(Crypt{"Rc4", false}, Crypt{"Aes256", true}),
                         [](const testing::TestParamInfo<Crypt>& i) { return std::string(i.param.name); });

TEST(PdfDocument, InformationNamesNeitherUserNorMachineUnlessConfigured) {
    TempDir dir;
    std::string path = dir.file("info.pdf");
    {
        DocumentOptions o;
        o.info.title = "Přehled (rok) 2026 \\ konec";
        PdfDocument doc(path, o);
        doc.finish();
    }
    expect_valid(path);
    Result info = run("pdfinfo '" + path + "'");
    EXPECT_EQ(field(info.out, "Title"), "Přehled (rok) 2026 \\ konec") << info.out;
    EXPECT_EQ(field(info.out, "Author"), "<none>") << info.out;
    EXPECT_EQ(field(info.out, "Creator"), "<none>") << info.out;
    EXPECT_EQ(field(info.out, "Producer"), "WinTarvo") << info.out;
}

TEST(PdfDocument, SignatureIsValidForPopplerAndOpenssl) {
    TempDir dir;
    std::string p12 = make_certificate(dir);
    std::string path = dir.file("signed.pdf");
    {
        DocumentOptions o;
        o.signing = Signing{p12, "heslo", 0};
        PdfDocument doc(path, o);
        doc.text(kInch, kInch, kCzech, {});
        doc.new_page();
        doc.text(kInch, kInch, "druhá strana", {});
        doc.finish();
    }
    expect_valid(path);
    Result sig = run("pdfsig '" + path + "'");
    EXPECT_NE(sig.out.find("Signature Validation: Signature is Valid."), std::string::npos) << sig.out;
    EXPECT_NE(sig.out.find("Signer Certificate Common Name: Zkusebni podpis"), std::string::npos) << sig.out;
    EXPECT_NE(sig.out.find("Signature Type: adbe.pkcs7.detached"), std::string::npos) << sig.out;

    // The same check by OpenSSL: the signed bytes are the file without the
    // hexadecimal contents.
    std::string pdf = read_file(path);
    // [a b c d] means the bytes from a of length b and from c of length d are signed. The gap
    // between them holds the hex Contents.
    std::size_t br = pdf.find("/ByteRange [");
    ASSERT_NE(br, std::string::npos);
    unsigned long a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(std::sscanf(pdf.c_str() + br, "/ByteRange [%lu %lu %lu %lu]", &a, &b, &c, &d), 4);
    // The second range must run to the end of the file, so no appended bytes go unsigned.
    EXPECT_EQ(c + d, pdf.size());
    // b + 1 skips the opening angle bracket, and c - b - 2 leaves out both brackets. With b = 1000
    // and c = 9002 that is 8000 hex digits.
    std::string hex = pdf.substr(b + 1, c - b - 2);
    std::string der;
    // Two hex digits per byte. Any odd trailing digit is dropped by the i + 1 bound.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) der += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    // The reservation's padding follows the signature: keep the outer DER
    // SEQUENCE by its own length (a signature may itself end in a zero byte).
    ASSERT_GE(der.size(), 2u);
    // 0x30 is the DER tag of a SEQUENCE, which is how a CMS signature begins.
    ASSERT_EQ(static_cast<unsigned char>(der[0]), 0x30u);
    std::size_t header = 2, length = static_cast<unsigned char>(der[1]);
    // Long form: the low seven bits give the count of length bytes. For example, 0x82 0x05 0xA3
    // means a length of 0x05A3 = 1443 after a 4-byte header.
    if (length & 0x80) {
        const std::size_t bytes = length & 0x7F;
        ASSERT_LE(2 + bytes, der.size());
        length = 0;
        for (std::size_t i = 0; i < bytes; ++i) length = length << 8 | static_cast<unsigned char>(der[2 + i]);
        header += bytes;
    }
    ASSERT_LE(header + length, der.size());
    der.resize(header + length);
    std::ofstream(dir.file("sig.der"), std::ios::binary) << der;
    // The signed content is the two ranges joined, with the Contents gap removed.
    std::ofstream(dir.file("signed.bin"), std::ios::binary) << pdf.substr(a, b) + pdf.substr(c, d);
    // -binary verifies the bytes exactly as given. -CAfile makes the self-signed certificate its
    // own trusted root, and -purpose any lifts the key-usage check.
    Result cms = run("openssl cms -verify -binary -inform DER -in '" + dir.file("sig.der") + "' -content '" +
                     dir.file("signed.bin") + "' -CAfile '" + dir.file("cert.pem") + "' -purpose any -out /dev/null");
    EXPECT_EQ(cms.code, 0) << cms.out;
    EXPECT_NE(cms.out.find("Verification successful"), std::string::npos) << cms.out;
}

TEST(PdfDocument, SignatureLargerThanItsReservationIsAnErrorAndWritesNothing) {
    TempDir dir;
    std::string p12 = make_certificate(dir);
    std::string path = dir.file("small.pdf");
    DocumentOptions o;
    // 100 bytes cannot hold even the 256 bytes of an RSA-2048 signature value, so the finished
    // signature overflows the reservation.
    o.signing = Signing{p12, "heslo", 100};
    PdfDocument doc(path, o);
    doc.text(kInch, kInch, "text", {});
    try {
        doc.finish();
        FAIL() << "a signature that does not fit must not be written";
    } catch (const PdfError& e) {
        EXPECT_NE(std::string(e.what()).find("does not fit the 100 bytes"), std::string::npos) << e.what();
    }
    // finish() must fail before any file exists at the path.
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST(PdfDocument, CertificateWithWrongPasswordCannotSign) {
    TempDir dir;
    std::string p12 = make_certificate(dir);
    DocumentOptions o;
    o.signing = Signing{p12, "spatne", 0};
    // The temporary is built inside EXPECT_THROW, so the constructor alone must throw, before any
    // page is written.
    EXPECT_THROW(PdfDocument(dir.file("x.pdf"), o), PdfError);
}

}  // namespace
}  // namespace tarvo::pdf
