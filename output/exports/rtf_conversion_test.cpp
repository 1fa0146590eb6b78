// Print files as RTF, read back by unrtf (an independent RTF reader).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "output/exports/rtf_conversion.h"
#include "output/printer/printer_definition.h"
#include "platform/codepages/code_page.h"
#include "tests/support/temp_dir.h"

namespace tarvo::exports {
namespace {

// The text unrtf (an independent RTF reader) reads from a document: UTF-8,
// line breaks as LF, page breaks as FF (tests/exports/rtf_text.py).
std::string unrtf_text(const std::string& rtf) {
    test_support::TempDir dir("tarvo-rtf");
    const std::string path = dir / "d.rtf";
    std::ofstream(path, std::ios::binary) << rtf;
    std::string out;
    const std::string command =
        std::string("/usr/bin/python3 '") + TARVO_SOURCE_DIR + "/tests/exports/rtf_text.py' '" + path + "' 2>&1";
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

TEST(RtfConversion, TextEscapesLinesAndPagesAsUnrtfReadsThem) {
    // Internal text: braces and a backslash, Czech letters, a tab and the
    // characters 19-24 (dropped), CR LF lines and a form feed.
    const std::string print_file = from_utf8("Účet {č. 1}\\2\r\nřádek\t2\x13\x14\x18\r\n\fstrana 2\r\n");
    const std::string rtf = print_file_to_rtf(print_file, RtfPage{}, nullptr);
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\deff4\\deflang1029{\\fonttbl{\\f1\\fmodern\\fcharset238\\fprq1 Courier New CE;}}", 0), 0u);
    EXPECT_NE(rtf.find("\\paperw11906\\paperh16838\\margl00000\\margr00000\\margt00000\\margb00000\\sl190\\f1\\fs20"),
              std::string::npos);
    EXPECT_NE(rtf.find("\\{\\'e8. 1\\}\\\\2\\par"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\page strana 2\\par"), std::string::npos) << rtf;
    for (unsigned char c : rtf) EXPECT_LT(c, 128) << rtf;  // seven-bit text throughout
    EXPECT_EQ(rtf.back(), '}');
    EXPECT_EQ(unrtf_text(rtf), "Účet {č. 1}\\2\nřádek2\n\fstrana 2\n");
}

TEST(RtfConversion, LandscapeMarginsAndCharactersOutsideTheCodePage) {
    RtfPage page;
    page.landscape = true;
    page.left = 720;
    page.right = 360;
    page.top = 1440;
    page.bottom = 99;
    // An internal four-byte control for a character outside the 8-bit set (ƒ U+0192).
    const std::string rtf = print_file_to_rtf(std::string("f=\x02\xFD\x92\x01.\r\n"), page, nullptr);
    EXPECT_NE(rtf.find("\\paperw16838\\paperh11906\\margl00720\\margr00360\\margt01440\\margb00099\\sl190\\f1\\fs20"
                       "\\viewzk2\\lndscpsxn"),
              std::string::npos)
        << rtf;
    EXPECT_NE(rtf.find("f=\\u402?.\\par"), std::string::npos) << rtf;
}

// The attribute's size follows the pitch its printer sequences select (ESC P
// 10, ESC M 12, SI condensed), ESC - 1 underlines; a page printer's default
// font gives the size and the last digit the underline.
TEST(RtfConversion, AttributesTakePitchAndUnderlineFromTheDefinition) {
    printer::PrinterDefinition text = printer::plain_definition();
    text.type = 1;
    text.attributes[0] = {"", "\x1bP", "\x1bM", "\x0f"};
    text.attributes[1] = {"", ""};
    text.attributes[2] = {"", "\x1b-1"};
    const std::string rtf = print_file_to_rtf("<010>a<020>b<030>c<001>d<000>e\r\n", RtfPage{}, attribute_look(text, 0));
    EXPECT_NE(rtf.find("\\f1\\fs24 a\\f1\\fs20 b\\f1\\fs14 c\\f1\\fs20 \\ul d\\ulnone e\\par"), std::string::npos) << rtf;
    EXPECT_EQ(unrtf_text(rtf), "abcde\n");

    printer::PrinterDefinition page = printer::plain_definition();
    page.type = 4;
    printer::FontRecord courier;
    courier.values[3] = 10;  // characters per inch
    page.fonts.push_back(courier);
    const std::string gdi = print_file_to_rtf("<001>x<000>y\r\n", RtfPage{}, attribute_look(page, 1));
    EXPECT_NE(gdi.find("\\f1\\fs24 \\ul x\\ulnone y"), std::string::npos) << gdi;
}

TEST(RtfConversion, ATemplateOpensTheDocumentAndKeepsTabs) {
    const std::string opening =
        "{\\rtf1\\ansi\\ansicpg1250\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}\\f1\\fs22 }\r\n";
    const std::string rtf = print_file_to_rtf("a\tb\r\nc\r\n", RtfPage{}, nullptr, opening);
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1250\\deff0{\\fonttbl", 0), 0u) << rtf;
    EXPECT_EQ(rtf.find("\\paperw"), std::string::npos);
    EXPECT_NE(rtf.find("a\\tab b\\par \r\nc\\par \r\n}"), std::string::npos) << rtf;
    // unrtf shows the tab as no-break spaces.
    const std::string text = unrtf_text(rtf);
    EXPECT_EQ(text.rfind("a\u00a0", 0), 0u) << text;
    EXPECT_NE(text.find("\u00a0b\nc\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace tarvo::exports
