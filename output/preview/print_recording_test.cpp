/*
 * Tests the print recording: how it splits pages, that it replays every call in order, how print
 * attributes carry over lines and pages, how attribute digits map to styles and screen attributes,
 * and how controls and wide characters become cells. Transcript writes each call it gets as text,
 * so a whole replay can be checked as one string.
 */
#include "output/preview/print_recording.h"

#include <gtest/gtest.h>

#include "output/preview/preview_window.h"

namespace tarvo::preview {
namespace {

// The calls a print output got, written out.
class Transcript final : public print::PrintOutput {
public:
    void line(std::string_view text) override { calls += "L:" + std::string(text) + "|"; }
    void page_break() override { calls += "P|"; }
    void finish() override { calls += "F"; }
    std::string calls;
};

std::string text_of(const std::vector<PageCell>& cells) {
    std::string s;
    for (const PageCell& c : cells) s += static_cast<char>(c.character);
    return s;
}

TEST(PrintRecording, KeepsPagesAndReplaysEveryCallInOrder) {
    PrintRecording r;
    r.line("one");
    r.line("two");
    r.page_break();
    r.page_break();  // an empty page is no page of the preview, but the printer gets both ends
    r.line("three");
    r.page_break();
    EXPECT_EQ(r.page_count(), 2);
    ASSERT_EQ(r.page(0).size(), 2u);
    EXPECT_EQ(text_of(r.page(0)[1]), "two");
    ASSERT_EQ(r.page(1).size(), 1u);
    EXPECT_EQ(text_of(r.page(1)[0]), "three");
    // A page number past the last gives an empty list of lines, not a failure.
    EXPECT_TRUE(r.page(2).empty());
    Transcript t;
    r.replay(t);
    // The trailing "F" shows that replay ends with finish(), and both page ends around the empty
    // page reach the printer.
    EXPECT_EQ(t.calls, "L:one|L:two|P|P|L:three|P|F");
}

TEST(PrintRecording, AttributesCarryOverLinesAndPages) {
    PrintRecording r;
    // The explicit length keeps the embedded zero byte: "a", byte 1, attribute octal 010 (8), font
    // 0, then "b".
    r.line(std::string("a\x01\x08\x00" "b", 5));  // 010: bold from "b" on
    r.page_break();
    r.line(std::string("c\x01\x80\x00" "d\x01\x00\x00" "e", 9));  // 200: underline, then plain
    auto first = r.page(0)[0];
    ASSERT_EQ(text_of(first), "ab");
    EXPECT_FALSE(first[0].style.bold);
    EXPECT_TRUE(first[1].style.bold);
    auto second = r.page(1)[0];
    ASSERT_EQ(text_of(second), "cde");
    EXPECT_TRUE(second[0].style.bold) << "the attribute of the previous page goes on";
    EXPECT_TRUE(second[1].style.underline);
    EXPECT_EQ(second[2].style, PrintStyle{});
    // The widest line counts cells, not bytes: the second line has 9 bytes, but its two attribute
    // changes leave only 3 cells.
    EXPECT_EQ(r.widest_line(), 3);
}

TEST(PrintRecording, AttributeDigitsAsThePagePrintersReadThem) {
    struct Case {
        int attribute;
        PrintStyle style;
        std::uint16_t screen;
    } cases[] = {
        {0000, {}, 0x70},
        {0010, {true, false, false}, 0x71},
        {0100, {false, true, false}, 0x72},
        {0200, {false, false, true}, 0x74},
        {0001, {false, false, true}, 0x74},
        {0310, {true, true, true}, 0x74},
    };
    // Octal literals give the digits d1 d2 d3 directly; for example, 0310 has d1 = 3 (italic and
    // underline) and d2 = 1 (bold).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        EXPECT_EQ(style_of_attribute(static_cast<std::uint8_t>(c.attribute)), c.style);
        EXPECT_EQ(screen_attribute(c.style), c.screen);
    }
}

TEST(PrintRecording, ControlsAndWideCharactersTakeOneCell) {
    PrintStyle style;
    // Eight bytes give five cells: the tab becomes one blank, and the four bytes between "b" and
    // "c" become a single "?".
    auto cells = line_cells(std::string("a\tb\x02\xFD\x41\x20" "c", 8), style);
    EXPECT_EQ(text_of(cells), "a b?c");
}

}  // namespace
}  // namespace tarvo::preview
