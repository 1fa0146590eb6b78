/*
 * Builds definition texts from the test-support helpers and runs them through
 * parse_printer_definition. The tests check the fields read from each section, the decoding of the
 * header code's digits, font records, settings columns and download records. They also check that
 * each faulty text gives its code and leaves the target unchanged, that DOS line ends and the
 * end-of-file mark are read, and how status_line is formatted.
 */
#include "output/printer/printer_definition.h"

#include <gtest/gtest.h>

#include "output/printer/definition_test_support.h"

namespace tarvo::printer {
namespace {

using namespace test;

// Default header: type 1, data size 100, no line area, port 1. The table maps 0x8a to 0x9a in the
// alternative set, and the sizes 0,0,0 allow no extra block and no records.
std::string text_printer(const std::string& header = "1,100,0,1.\n") {
    return header + table_lines({{0x8a, {0x9a, 1}}}) + attribute_lines() + control_lines() + "0,0,0.\n";
}

TEST(PrinterDefinition, TextPrinterIsReadWithItsTables) {
    PrinterDefinition d;
    // Code 21 gives type 1 with print-screen mode 2; the ':' puts the mask 128 after the port, and
    // 100 + 1700 gives a data size of 1800.
    ASSERT_EQ(parse_printer_definition(text_printer("21,100,0,1:128.\n"), d), 0);
    EXPECT_EQ(d.type, 1);
    EXPECT_EQ(d.print_screen_mode, 2);
    EXPECT_FALSE(d.spooler);
    EXPECT_EQ(d.data_size, 1800);
    EXPECT_EQ(d.port, 1);
    EXPECT_EQ(d.status_mask, 128);
    EXPECT_EQ(d.table['A'].byte, 'A');
    EXPECT_EQ(d.table[0x8a].byte, 0x9a);
    EXPECT_EQ(d.table[0x8a].cls, kAlternativeSet);
    EXPECT_EQ(d.table[255].byte, 255);
    EXPECT_EQ(d.attributes[0][1], "\x1b" "A");
    EXPECT_EQ(d.attributes[2][4], "\x1b" "4");
    EXPECT_EQ(d.attributes[0][0], "");
    EXPECT_EQ(d.control[12], "\x1bn12");
    EXPECT_TRUE(d.has_alternative_characters());
}

TEST(PrinterDefinition, HeaderDigitsGiveTypeModeAndSpooler) {
    PrinterDefinition d;
    // The header code 105 gives type 5, read as GDI with the spooler on; the fonts follow the
    // sizes line.
    std::string gdi = "105,100,0,0.\n" + table_lines() + attribute_lines() + control_lines() + "0,0,0.\n" +
                      "0,240,0,0,7,0,49 \"Courier New\"\n1,120,0,0,-1,0,0x \"Arial\"\n";
    // The second font line has a malformed number: a format error.
    EXPECT_EQ(parse_printer_definition(gdi, d), kErrorFormat);
    gdi = "105,100,0,0.\n" + table_lines() + attribute_lines() + control_lines() + "0,0,0.\n" +
          "0,240,0,12,4,0,49 \"Courier New\"\n1,120,0,0,-1,7,0xC0 \"Arial\"\n";
    // The hex flags "0xC0" are rejected as well, because only decimal digits are read.
    EXPECT_EQ(parse_printer_definition(gdi, d), kErrorFormat);
    // 192 sets both 0x40 and 0x80, so the second font is italic and underlined.
    gdi = "105,100,0,0.\n" + table_lines() + attribute_lines() + control_lines() + "0,0,0.\n" +
          "0,240,0,12,4,0,49 \"Courier New\"\n1,120,0,0,-1,7,192 \"Arial\"\n";
    ASSERT_EQ(parse_printer_definition(gdi, d), 0);
    EXPECT_EQ(d.type, 4);
    EXPECT_TRUE(d.gdi_variant);
    EXPECT_TRUE(d.spooler);
    ASSERT_EQ(d.fonts.size(), 2u);
    EXPECT_EQ(d.fonts[0].face, "Courier New");
    EXPECT_EQ(d.fonts[0].values[0], 14 + 11);
    // The weight 4 is scaled to 400, the -1 weight stays as written, and the second weight 7
    // becomes 700.
    EXPECT_EQ(d.fonts[0].values[4], 400);
    EXPECT_EQ(d.fonts[1].values[4], -1);
    EXPECT_EQ(d.fonts[1].values[5], 700);
    EXPECT_TRUE(d.fonts[1].italic());
    EXPECT_TRUE(d.fonts[1].underline());
}

TEST(PrinterDefinition, LaserPrinterCarriesSoftFontCountAndExtraBlock) {
    PrinterDefinition d;
    // Type 3 with 2 soft fonts and a '-' settings line. Sizes 4,0,0 ask for an extra block of
    // exactly the four bytes on the last line.
    std::string laser = "3,900,4520,0,2.\n-LI+BA021+RP058+CP096\n" + table_lines() + attribute_lines() + control_lines() +
                        "4,0,0.\n27,69,27,38.\n";
    ASSERT_EQ(parse_printer_definition(laser, d), 0);
    EXPECT_EQ(d.type, 3);
    EXPECT_EQ(d.soft_fonts, 2);
    EXPECT_EQ(d.settings_line, "-LI+BA021+RP058+CP096");
    EXPECT_FALSE(d.defaults.li);
    EXPECT_TRUE(d.defaults.cp);
    EXPECT_EQ(d.defaults.style, 21);
    EXPECT_EQ(d.defaults.lines_per_page, 58);
    EXPECT_EQ(d.defaults.characters_per_line, 96);
    // The settings line ends before column 21, so the default wait stays.
    EXPECT_EQ(d.defaults.busy_wait_seconds, 120);
    EXPECT_EQ(d.extra, "\x1b" "E\x1b&");
}

// The settings line is read as the configuration's print defaults are,
// column 21 included: '-' waits 1800 seconds for a busy printer.
TEST(PrinterDefinition, SettingsLineCarriesTheBusyPrinterWait) {
    // Column 21 holds '-' here; with a '+' there, or a line too short to reach it, the wait stays
    // 120.
    EXPECT_EQ(print_defaults("+LI+BA021+RP060+CP072-FO01").busy_wait_seconds, 1800);
    EXPECT_EQ(print_defaults("+LI+BA021+RP060+CP072+").busy_wait_seconds, 120);
    EXPECT_EQ(print_defaults("+LI+BA021").busy_wait_seconds, 120);
}

TEST(PrinterDefinition, DownloadRecordsAreCounted) {
    PrinterDefinition d;
    // Sizes 2,3,5: a 2-byte extra block, then records of 3 bytes each; the unit length 5 outweighs
    // the extra length in bytes_used.
    std::string t = "1,200,0,0.\n" + table_lines({{200, {65, 1}}}) + attribute_lines() + control_lines() +
                    "2,3,5.\n27,38.\n1,2,3.\n4,5,6.\n";
    ASSERT_EQ(parse_printer_definition(t, d), 0);
    ASSERT_EQ(d.records.size(), 2u);
    EXPECT_EQ(d.records[1], "\x04\x05\x06");
}

TEST(PrinterDefinition, SmallDataSizeLeavesAttributeTablesOut) {
    PrinterDefinition d;
    // A data size of 37 is not above 37, so no attribute lines are read. Type 0 reads no control
    // lines either, and "0." gives all sizes as 0.
    ASSERT_EQ(parse_printer_definition("0,37,0,0.\n" + table_lines() + "0.\n", d), 0);
    EXPECT_EQ(d.type, 0);
    // The skipped tables still have their 8 empty entries.
    EXPECT_EQ(d.attributes[0].size(), 8u);
    EXPECT_EQ(d.attributes[0][3], "");
}

struct Faulty {
    const char* name;
    std::string text;
    int code;
};

TEST(PrinterDefinition, FaultsAreRejectedWithTheirCodes) {
    std::string nine_pairs = table_lines();
    // Shortens the line holding "8,0,9,0." by one pair, leaving it 9 pairs.
    nine_pairs.replace(nine_pairs.find("8,0,9,0.\n"), 9, "8,0.\n");
    // The record length is 3, but the one record holds only two bytes.
    std::string bad_record = "1,200,0,0.\n" + table_lines() + attribute_lines() + control_lines() + "0,3,0.\n1,2.\n";
    // Header size 38 gives a data area of 1738. The 1700-byte extra block on its own exceeds that,
    // so the result is 141, not a format error.
    std::string huge = "1,38,0,0.\n" + table_lines() + attribute_lines() + control_lines() + "1700,0,0.\n";
    std::vector<int> block(1700, 7);
    huge += byte_line(block);
    const Faulty cases[] = {
        {"translation line with 9 pairs", "1,100,0,0.\n" + nine_pairs + attribute_lines() + control_lines() + "0.\n", kErrorFormat},
        {"list without its dot", "1,100,0,0\n" + table_lines(), kErrorFormat},
        {"byte above 255", "1,100,0,0.\n" + table_lines({{65, {256, 0}}}), kErrorFormat},
        {"missing control sequences", "1,100,0,0.\n" + table_lines() + attribute_lines(), kErrorFormat},
        {"record of the wrong length", bad_record, kErrorFormat},
        {"type 3 without soft-font count", "3,100,0,0.\n" + table_lines(), kErrorFormat},
        {"does not fit the data area", huge, kErrorDoesNotFit},
        {"empty file", "", kErrorFormat},
    };
    for (const Faulty& c : cases) {
        PrinterDefinition d;
        // An impossible type marks the target so the check below can see that a failed parse left
        // it alone.
        d.type = 9;
        EXPECT_EQ(parse_printer_definition(c.text, d), c.code) << c.name;
        EXPECT_EQ(d.type, 9) << c.name << ": a rejected definition changes nothing";
    }
}

TEST(PrinterDefinition, DosLineEndsAndTheEndOfFileMarkAreRead) {
    std::string text = text_printer();
    std::string dos;
    // Each '\n' becomes "\r\n" and a 0x1a mark is appended; the trimming in Lines must remove both
    // for the text to parse as before.
    for (char c : text) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    PrinterDefinition d;
    EXPECT_EQ(parse_printer_definition(dos + "\x1a", d), 0);
    EXPECT_EQ(d.table[0x8a].byte, 0x9a);
}

TEST(PrinterDefinition, StatusLineShowsWhatWasFound) {
    EXPECT_EQ(status_line('5', true, false, 3, 640), "PRN5W ano INIT5W  ne VIDEO 03 XMS 0640");
    EXPECT_EQ(status_line('4', false, true, 12, 4096), "PRN4W  ne INIT5W ano VIDEO 12 XMS 4096");
}

}  // namespace
}  // namespace tarvo::printer
