/*
 * Tests the drawn message box: keys, letters and clicks against the answers, centring and clipping
 * of the layout, line wrapping, and the visible area of a window. The key cases replay a list of
 * moves, each of which must give no answer, and then check the answer of a final key. The layout
 * tests use 8 x 16 glyphs in a 640 x 400 area.
 */
#include "host/window/drawn_message_box.h"

#include <gtest/gtest.h>

namespace tarvo::window {
namespace {

using A = MessageAnswer;

TEST(DrawnMessageBox, KeysChooseTheFocusedOrTheNamedButton) {
    struct Case {
        MessageButtons set;
        int default_button;
        std::vector<BoxKey> moves;
        BoxKey last;
        std::optional<A> answer;
    };
    // Default 9 is out of range, so focus starts at Přerušit, and two moves reach Ignorovat. OK's
    // Esc answer is OK itself.
    const Case cases[] = {
        {MessageButtons::yes_no, 2, {}, BoxKey::enter, A::no},          // the default button
        {MessageButtons::yes_no, 1, {}, BoxKey::enter, A::yes},
        {MessageButtons::yes_no, 2, {BoxKey::previous}, BoxKey::enter, A::yes},
        {MessageButtons::yes_no, 2, {BoxKey::next}, BoxKey::enter, A::yes},  // wraps round
        {MessageButtons::yes_no, 2, {}, BoxKey::escape, std::nullopt},      // no cancel in Yes/No
        {MessageButtons::yes_no_cancel, 1, {}, BoxKey::escape, A::cancel},
        {MessageButtons::ok, 1, {}, BoxKey::escape, A::ok},
        {MessageButtons::abort_retry_ignore, 9, {BoxKey::next, BoxKey::next}, BoxKey::enter, A::ignore},
        {MessageButtons::ok_cancel, 1, {}, BoxKey::other, std::nullopt},
    };
    for (const Case& c : cases) {
        DrawnMessageBox box("Titulek", "Text", c.set, c.default_button);
        for (BoxKey k : c.moves) EXPECT_FALSE(box.key(k).has_value());
        // The message names the button set and default that failed.
        EXPECT_EQ(box.key(c.last), c.answer) << int(c.set) << " default " << c.default_button;
    }
    struct Letter {
        MessageButtons set;
        char32_t c;
        std::optional<A> answer;
    };
    // Letters match the first letter of the Czech labels: 'a' for Ano, 's' for Storno, and no
    // Storno in Yes/No.
    const Letter letters[] = {
        {MessageButtons::yes_no, 'a', A::yes},   {MessageButtons::yes_no, 'N', A::no},
        {MessageButtons::yes_no, 's', std::nullopt}, {MessageButtons::retry_cancel, 's', A::cancel},
        {MessageButtons::abort_retry_ignore, 'p', A::abort}, {MessageButtons::abort_retry_ignore, 'i', A::ignore},
    };
    for (const Letter& l : letters) {
        DrawnMessageBox box("", "", l.set, 1);
        EXPECT_EQ(box.letter(l.c), l.answer) << char(l.c);
    }
}

TEST(DrawnMessageBox, LayoutIsCentredAndClicksHitOnlyButtons) {
    DrawnMessageBox box("Konec", "Ukončit program?\nDruhý řádek", MessageButtons::yes_no_cancel, 1);
    ASSERT_EQ(box.lines().size(), 2u);
    auto l = box.layout(8, 16, 640, 400);
    // Centring with integer division: twice the offset plus the width is the area size, less 1
    // when the leftover is odd.
    EXPECT_EQ(l.frame.x * 2 + l.frame.w, 640 - (640 - l.frame.w) % 2);
    EXPECT_EQ(l.frame.y * 2 + l.frame.h, 400 - (400 - l.frame.h) % 2);
    ASSERT_EQ(l.buttons.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const BoxRect& b = l.buttons[i];
        EXPECT_TRUE(l.frame.contains(b.x, b.y) && l.frame.contains(b.x + b.w - 1, b.y + b.h - 1));
        // The buttons must start below the second line of text, which begins at text_y +
        // line_height.
        EXPECT_GT(b.y, l.text_y + l.line_height) << "below both text lines";
        if (i) {
            // Each button must start to the right of the previous one's end, so the gap keeps them
            // apart.
            EXPECT_GT(b.x, l.buttons[i - 1].x + l.buttons[i - 1].w);
        }
    }
    // A click on a button both answers and moves the focus to that button.
    EXPECT_EQ(box.click(l, l.buttons[1].x + 1, l.buttons[1].y + 1), A::no);
    EXPECT_EQ(box.focus(), 1);
    EXPECT_EQ(box.click(l, l.buttons[2].x + l.buttons[2].w - 1, l.buttons[2].y), A::cancel);
    // A click on the text or just left of the first button hits nothing.
    EXPECT_EQ(box.click(l, l.text_x, l.text_y), std::nullopt);
    EXPECT_EQ(box.click(l, l.buttons[0].x - 1, l.buttons[0].y), std::nullopt);
    // A window smaller than the box: the box starts at the corner, never off the window.
    auto small = box.layout(8, 16, 50, 40);
    // Both offsets are clamped to 0 rather than going negative.
    EXPECT_EQ(small.frame.x, 0);
    EXPECT_EQ(small.frame.y, 0);
}

TEST(DrawnMessageBox, LongTextWrapsAtSpacesAndATallOneIsCut) {
    struct Case {
        std::string line;
        int cells;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"krátký", 10, {"krátký"}},
        {"jedna dva tři čtyři", 8, {"jedna", "dva tři", "čtyři"}},
        {"jedna dva tři čtyři", 9, {"jedna dva", "tři čtyři"}},  // a space right at the limit
        {"žluťoučkýkůň", 5, {"žluťo", "učkýk", "ůň"}},  // no space: cut by characters, not bytes
        {"", 5, {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrap_line(c.line, c.cells), c.pieces) << c.line;

    std::string word_soup;
    // 400 words of 6 characters wrap to far more than the 18 rows that fit, so the last shown line
    // becomes "...".
    for (int i = 0; i < 400; ++i) word_soup += "slovo ";
    DrawnMessageBox box("Chyba", word_soup, MessageButtons::ok, 1);
    auto l = box.layout(8, 16, 640, 400);
    EXPECT_LE(l.frame.w, 640);
    EXPECT_LE(l.frame.h, 400);
    EXPECT_EQ(l.lines.back(), "...");
    ASSERT_EQ(l.buttons.size(), 1u);
    // Even after the cut, the button must lie inside the frame.
    EXPECT_LE(l.buttons[0].y + l.buttons[0].h, l.frame.y + l.frame.h);
}

}  // namespace

// The part of a window's canvas area on the desktop, in window pixels; a window wholly off it keeps its area.
TEST(DrawnMessageBox, VisibleAreaIsThePartOfTheCanvasOnTheDesktop) {
    const BoxRect desk{0, 0, 1024, 768};
    auto same = [](BoxRect a, BoxRect b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; };
    // A window wholly on the desktop keeps its whole area below the 24-pixel top.
    EXPECT_TRUE(same(visible_area(320, 300, 640, 424, 24, desk), {0, 24, 640, 400}));
    // At (630, 500) the desktop ends 394 pixels right of the window and 268 pixels below it. That
    // leaves 394 x (268 - 24).
    EXPECT_TRUE(same(visible_area(630, 500, 640, 424, 24, desk), {0, 24, 394, 244}));
    // At (-100, -50) the first 100 columns and 50 rows are off the desktop. The cut top is 50,
    // below the 24-pixel top.
    EXPECT_TRUE(same(visible_area(-100, -50, 640, 424, 24, desk), {100, 50, 540, 374}));
    // At x 2000 nothing is on the desktop, so the whole area comes back.
    EXPECT_TRUE(same(visible_area(2000, 0, 640, 424, 24, desk), {0, 24, 640, 400}));
    // A box laid out in it stands inside it.
    DrawnMessageBox box("RUŠENÍ VĚTY", "Zrušit větu?", MessageButtons::yes_no, 1);
    // Lays out in the area from the second case, so the frame must fit within 394 x 244 from (0,
    // 24).
    auto l = box.layout_in(8, 16, {0, 24, 394, 244});
    EXPECT_GE(l.frame.x, 0);
    EXPECT_GE(l.frame.y, 24);
    EXPECT_LE(l.frame.x + l.frame.w, 394);
    EXPECT_LE(l.frame.y + l.frame.h, 24 + 244);
}

}  // namespace tarvo::window
