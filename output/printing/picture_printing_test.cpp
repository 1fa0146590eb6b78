// Picture files for the printer: a JPEG (made by poppler from a page of our
// own) and a Windows bitmap read into pixels.
#include "output/printing/picture_printing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "output/pdf/pdf_document.h"
#include "tests/support/temp_dir.h"

namespace tarvo::printing {
namespace {

using test_support::TempDir;

const std::uint8_t* pixel(const printer::Picture& p, int x, int y) {
    return &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
}

TEST(PictureFile, JpegIsDecodedIntoItsPixels) {
    if (std::system("pdftoppm -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pdftoppm";
    TempDir dir;
    std::string source = dir.file("source.pdf");
    {
        pdf::PdfDocument doc(source, {});
        doc.new_page(pdf::PageSize{508, 254});  // 2 x 1 inch (tenths of a millimetre): the left half black
        doc.fill(0, 0, 600, 600, {0, 0, 0});
        doc.finish();
    }
    std::string command = "timeout 60 pdftoppm -r 50 -jpeg -singlefile '" + source + "' '" + dir.file("picture") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    printer::Picture p;
    std::string error;
    ASSERT_TRUE(read_picture_file(dir.file("picture.jpg"), p, error)) << error;
    EXPECT_EQ(p.width, 100);
    EXPECT_EQ(p.height, 50);
    EXPECT_LT(pixel(p, 10, 25)[0], 64);
    EXPECT_GT(pixel(p, 90, 25)[0], 192);
    std::ofstream(dir.file("bad.jpg"), std::ios::binary) << "\xff\xd8\xff\xe0 not really";
    EXPECT_FALSE(read_picture_file(dir.file("bad.jpg"), p, error));
    EXPECT_FALSE(read_picture_file(dir.file("missing.bmp"), p, error));
}

}  // namespace
}  // namespace tarvo::printing
