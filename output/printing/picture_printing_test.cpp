// Picture files for the printer: a JPEG (made by poppler from a page of our
// own) and a Windows bitmap read into pixels.
#include "output/printing/picture_printing.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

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
    // The same picture whose header claims 30000 x 30000 pixels (2.7 GB as
    // RGB) is refused before anything is allocated, within a small address space.
    std::string bytes;
    {
        std::ifstream in(dir.file("picture.jpg"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::size_t frame = bytes.find("\xff\xc0");
    ASSERT_NE(frame, std::string::npos);
    for (int i = 5; i <= 8; i += 2) bytes[frame + i] = '\x75', bytes[frame + i + 1] = '\x30';  // 30000
    std::ofstream(dir.file("huge.jpg"), std::ios::binary) << bytes;
    auto refused_in_small_memory = [&] {
        rlimit limit{512u << 20, 512u << 20};
        ::setrlimit(RLIMIT_AS, &limit);
        printer::Picture huge;
        std::string why;
        bool read = read_picture_file(dir.file("huge.jpg"), huge, why);
        std::_Exit(!read && why.find("too large") != std::string::npos ? 0 : 1);
    };
    EXPECT_EXIT(refused_in_small_memory(), ::testing::ExitedWithCode(0), "");
    std::ofstream(dir.file("bad.jpg"), std::ios::binary) << "\xff\xd8\xff\xe0 not really";
    EXPECT_FALSE(read_picture_file(dir.file("bad.jpg"), p, error));
    EXPECT_FALSE(read_picture_file(dir.file("missing.bmp"), p, error));
}

}  // namespace
}  // namespace tarvo::printing
