/*
 * Tests the window host's self-contained pieces, needing no open window. It covers the scroll bar
 * and offset arithmetic of ScrollState, the close decisions of CloseRules with the per-tool key
 * helpers, the toolbar's buttons, layouts, command effects and tooltip wrapping, and the popup
 * menu and version box texts. Each test builds its objects anew, so no state passes between tests.
 * ScrollState is resized before any step, because its ranges and view size come from resize.
 */
#include "host/window/close_rules.h"
#include "host/window/scroll_state.h"
#include "host/window/toolbar.h"
#include "host/window/window_texts.h"

#include <gtest/gtest.h>

namespace tarvo::window {
namespace {

// The bar thickness is taken from ScrollState itself, so the expected offsets below follow it.
constexpr int kBar = ScrollState::kBarWidth;

TEST(ScrollState, BarsShowTheHiddenPartAndGoWhenTheWindowIsLargeEnough) {
    // Each case gives the canvas size, the client area, the expected bars and the largest offsets.
    // For example, a 640-wide canvas in a 500-wide area needs a horizontal bar, and max_x is 640 -
    // 500 = 140. When both bars show, each takes kBar from the other axis, so both maxima grow by
    // kBar. In the last case, 390 < 400 forces a vertical bar, and the width left (645 - kBar) is
    // then below 640.
    struct C {
        int canvas_w, canvas_h, area_w, area_h;
        bool h, v;
        int max_x, max_y;
    } cases[] = {
        {640, 400, 640, 400, false, false, 0, 0},
        {640, 400, 800, 600, false, false, 0, 0},
        {640, 400, 500, 600, true, false, 140, 0},
        {640, 400, 800, 300, false, true, 0, 100},
        {640, 400, 500, 300, true, true, 140 + kBar, 100 + kBar},
        // A vertical bar steals width so the horizontal one is needed too.
        {640, 400, 645, 390, true, true, 640 - (645 - kBar), 400 - (390 - kBar)},
    };
    // A new ScrollState for each case keeps earlier offsets from carrying over.
    for (const C& c : cases) {
        ScrollState s;
        s.resize(c.canvas_w, c.canvas_h, c.area_w, c.area_h);
        // The area size streamed after each check names the failing case.
        EXPECT_EQ(s.horizontal_bar(), c.h) << c.area_w << "x" << c.area_h;
        EXPECT_EQ(s.vertical_bar(), c.v) << c.area_w << "x" << c.area_h;
        EXPECT_EQ(s.max_x(), c.max_x) << c.area_w << "x" << c.area_h;
        EXPECT_EQ(s.max_y(), c.max_y) << c.area_w << "x" << c.area_h;
    }
}

TEST(ScrollState, StepsClampAndFollowTheCaret) {
    ScrollState s;
    // The canvas is larger both ways, so both bars show, and the area minus kBar on each axis
    // leaves a 320 x 200 view. The ranges are then 640 - 320 = 320 and 400 - 200 = 200.
    s.resize(640, 400, 320 + kBar, 200 + kBar);  // view 320 x 200
    ASSERT_EQ(s.view_width(), 320);
    // A horizontal line step moves x by 1. The two backward steps that follow show that x stops at
    // 0 rather than going negative.
    s.line(0, 1);
    EXPECT_EQ(s.x(), 1);
    s.line(0, -1);
    s.line(0, -1);
    EXPECT_EQ(s.x(), 0);
    s.page(1, 1, 16);  // 200 / 16 = 12 cells, minus one: 11 cells
    EXPECT_EQ(s.y(), 176);
    s.page(1, 1, 16);
    EXPECT_EQ(s.y(), 200);  // clamped to the range
    // Any drag beyond the range lands on max_x, here 320.
    s.drag(0, 9999);
    EXPECT_EQ(s.x(), 320);
    // The caret cell and one more come into view.
    s.show_cell(8, 0, 8, 16);
    // The cell at x 8 lies left of the view (x was 320), so the view scrolls back to it; y is
    // already 0.
    EXPECT_EQ(s.x(), 8);
    EXPECT_EQ(s.y(), 0);
    // This cell ends at the canvas corner (632 + 8 = 640, 384 + 16 = 400), so both offsets reach
    // their maxima, 320 and 200.
    s.show_cell(632, 384, 8, 16);
    EXPECT_EQ(s.x(), 320);
    EXPECT_EQ(s.y(), 200);
    // Enlarging the window clamps the offsets with the bars gone.
    s.resize(640, 400, 700, 500);
    // A 700 x 500 area exceeds the 640 x 400 canvas, so both ranges become 0 and the offsets are
    // clamped to them.
    EXPECT_EQ(s.x(), 0);
    EXPECT_EQ(s.y(), 0);
}

// With no tool, the first request asks and an unanswered second request closes at once.
TEST(CloseRules, FirstAsksSecondClosesToolTwentyTwoGetsEscape) {
    CloseRules rules;
    EXPECT_EQ(rules.request(0), CloseAction::ask);
    EXPECT_EQ(rules.request(0), CloseAction::close_now);
    CloseRules stay;
    EXPECT_EQ(stay.request(0), CloseAction::ask);
    // Answering "no" clears the pending question, so the next request asks again instead of
    // closing.
    stay.answered(false);
    EXPECT_EQ(stay.request(0), CloseAction::ask);
    // The escape tool gets send_escape on every request, whatever the question state.
    EXPECT_EQ(stay.request(kToolTakingCloseAsEscape), CloseAction::send_escape);
    EXPECT_EQ(stay.request(kToolTakingCloseAsEscape), CloseAction::send_escape);
}

// The text editor, the grid and a procedure form take a close as BYE, each
// time, so their own questions come first; other tools leave it to the
// program's question.
TEST(CloseRules, ToolsWithTheirOwnQuestionGetTheCloseKey) {
    CloseRules rules;
    // Each of these tools gets send_close_key on both requests, and its close key is 992.
    for (int tool : {kTextEditorTool, kGridTool, kProcedureFormTool}) {
        EXPECT_EQ(rules.request(tool), CloseAction::send_close_key) << tool;
        EXPECT_EQ(rules.request(tool), CloseAction::send_close_key) << tool;
        EXPECT_EQ(close_key_of_tool(tool), 992) << tool;
    }
    // Requests answered with the close key leave no question pending.
    EXPECT_FALSE(rules.pending());
    // The record editor's close key is 27, not 992.
    EXPECT_EQ(close_key_of_tool(kRecordEditorTool), 27);
    // Tool 7 is not one of the special tools, so it follows the same ask-then-close order as tool
    // 0.
    EXPECT_EQ(rules.request(7), CloseAction::ask);
    EXPECT_EQ(rules.request(7), CloseAction::close_now);
    // The procedure's menu bar keeps F10 and Alt while a form field waits.
    EXPECT_FALSE(tool_reads_menu_keys(kProcedureFormTool));
    EXPECT_FALSE(tool_reads_menu_keys(kNoTool));
    EXPECT_TRUE(tool_reads_menu_keys(kGridTool));
}

TEST(Toolbar, ButtonsLayoutsAndCommands) {
    auto buttons = toolbar_buttons();
    // Twenty buttons, each with its index equal to its position in the list.
    ASSERT_EQ(buttons.size(), 20u);
    for (std::size_t i = 0; i < buttons.size(); ++i) EXPECT_EQ(buttons[i].index, int(i));
    // Layout entries are button indices, and 0 marks a gap between groups.
    EXPECT_EQ(toolbar_layout(ToolbarKind::main, false, false),
              (std::vector<int>{1, 0, 2, 3, 0, 6, 7, 8, 0, 9, 10, 0, 11, 15}));
    EXPECT_EQ(toolbar_layout(ToolbarKind::editor, true, true),
              (std::vector<int>{1, 0, 2, 3, 4, 0, 5, 6, 7, 8, 0, 16, 10, 0, 11, 17, 18, 19, 12, 13, 14, 15}));
    // Every kind and flag combination starts with button 1.
    for (ToolbarKind k : {ToolbarKind::main, ToolbarKind::editor})
        for (bool g : {false, true})
            for (bool l : {false, true}) EXPECT_EQ(toolbar_layout(k, g, l).front(), 1);

    CommandFlags flags;
    // Each case gives a command, whether the editor is active, and the expected effect kind and
    // key. Commands 18 to 20 send keys only in the editor. Commands 6 and 25 fall outside the
    // mapped range and have no effect.
    struct C {
        int command;
        bool editor;
        CommandEffect::Kind kind;
        int key;
    } cases[] = {
        {7, false, CommandEffect::send_key, 315},  {8, false, CommandEffect::send_key, 360},
        {9, false, CommandEffect::send_key, 350},  {10, false, CommandEffect::send_key, 316},
        {11, false, CommandEffect::send_key, 24},  {12, false, CommandEffect::send_key, 15},
        {13, false, CommandEffect::send_key, 22},  {14, false, CommandEffect::text_print_screen, 0},
        {15, false, CommandEffect::graphic_print_screen, 0}, {16, false, CommandEffect::send_key, 324},
        {17, false, CommandEffect::send_key, 27},  {18, true, CommandEffect::send_key, 288},
        {19, true, CommandEffect::send_key, 294},  {20, true, CommandEffect::send_key, 12},
        {18, false, CommandEffect::none, 0},  {19, false, CommandEffect::none, 0},
        {20, false, CommandEffect::none, 0},  {21, false, CommandEffect::picture_print_screen, 0},
        {22, false, CommandEffect::text_keyboard, 0}, {23, false, CommandEffect::numeric_keyboard, 0},
        {24, false, CommandEffect::send_key, 13},  {25, false, CommandEffect::none, 0},
        {6, false, CommandEffect::none, 0},
    };
    for (const C& c : cases) {
        // A default CommandFlags leaves every command enabled; effects other than send_key carry
        // key 0.
        CommandEffect e = toolbar_command(c.command, c.editor, flags);
        EXPECT_EQ(e.kind, c.kind) << c.command;
        EXPECT_EQ(e.key, c.key) << c.command;
    }
    // Clearing flag 7 disables command 7 alone, while command 8 still sends 360.
    flags.set(7, false);
    EXPECT_EQ(toolbar_command(7, false, flags).kind, CommandEffect::none);
    EXPECT_EQ(toolbar_command(8, false, flags).key, 360);
}

TEST(Toolbar, TooltipLinesSplitAtLineBreaksAndWrapAtSpaces) {
    // "\r\n" splits the text into two lines, and leading spaces are kept.
    EXPECT_EQ(tooltip_lines(" <F1> nápověda\r\n - příkazů", 40), (std::vector<std::string>{" <F1> nápověda", " - příkazů"}));
    // At width 12 the text wraps at the last space that fits, and the spaces where it breaks are
    // dropped.
    EXPECT_EQ(tooltip_lines("Informace o programu a tiskárnách", 12),
              (std::vector<std::string>{"Informace o", "programu a", "tiskárnách"}));
    // Width 0 leaves the text unwrapped.
    EXPECT_EQ(tooltip_lines("abc", 0), (std::vector<std::string>{"abc"}));
}

TEST(WindowTexts, PopupMenuAndVersionBox) {
    auto items = popup_menu_items();
    // Eight entries, with separators of id 0 among them, such as item 3.
    ASSERT_EQ(items.size(), 8u);
    EXPECT_STREQ(items[0].text, "&Nastavení tisku");
    EXPECT_EQ(items[3].id, 0);
    EXPECT_STREQ(items[7].text, "&Konec");
    EXPECT_EQ(items[7].id, kEnd);
    struct D {
        int depth;
        long colours;
    } depths[] = {{4, 16}, {8, 256}, {16, 65536}, {24, 16777216}, {32, 16777216}};
    for (const D& d : depths) EXPECT_EQ(colours_for_depth(d.depth), d.colours);
    // The build stamp differs from build to build, so only its label is checked.
    std::string text = system_version_text("Linux", 6, 1, 12, 32, 1920, 1080);
    EXPECT_NE(text.find("Linux (6.1.12)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Počet barev 16777216\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Rozlišení 1920x1080\n"), std::string::npos) << text;
    EXPECT_NE(text.find("KT Sestaven: "), std::string::npos) << text;
    // The "64 bit" text holds only when the test is built with 8-byte pointers.
    EXPECT_NE(about_text().find("WinTarvo(5.90/64 bit)"), std::string::npos);
}

}  // namespace
}  // namespace tarvo::window
