// Window pieces that need no display: the 8-bit logical palette, replacing
// the canvas through the host port, and the layout of a runtime menu bar.
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "host/window/canvas_swap.h"
#include "host/window/menu_bar_view.h"
#include "host/window/popup_menu_view.h"
#include "host/window/system_palette.h"

#include <gtest/gtest.h>

namespace tarvo::window {
namespace {

// Indices 16 and 31 get distinctive colours so their nearest kept entries can be checked. In the
// kept cases, 17 moves down by one, 32 by two, and 237 is the last index kept, on entry 235.
TEST(SystemPalette, DropsIndices16And31AndKeeps236Entries) {
    std::vector<Rgb> canvas = default_palette(256);
    canvas[16] = {1, 2, 3};
    canvas[31] = {4, 5, 6};
    SystemPalette p = make_system_palette(canvas);
    ASSERT_EQ(p.colours.size(), 236u);
    struct Case {
        int index, entry;
    } kept[] = {{0, 0}, {15, 15}, {17, 16}, {30, 29}, {32, 30}, {237, 235}};
    for (const Case& c : kept) {
        EXPECT_EQ(p.of_index[std::size_t(c.index)], c.entry) << c.index;
        EXPECT_EQ(p.colours[std::size_t(c.entry)], canvas[std::size_t(c.index)]) << c.index;
    }
    // The dropped and the cut-off indices paint with the nearest kept colour.
    for (int i : {16, 31, 238, 255}) {
        // Compares the distance against every kept colour rather than naming the expected entry,
        // so an equally near tie also passes.
        Rgb want = canvas[std::size_t(i)], got = p.colours[p.of_index[std::size_t(i)]];
        int d = (want.r - got.r) * (want.r - got.r) + (want.g - got.g) * (want.g - got.g) + (want.b - got.b) * (want.b - got.b);
        for (const Rgb& c : p.colours) {
            int e = (want.r - c.r) * (want.r - c.r) + (want.g - c.g) * (want.g - c.g) + (want.b - c.b) * (want.b - c.b);
            EXPECT_LE(d, e) << i;
        }
    }
    // A 16-colour canvas loses nothing, because indices 16 and 31 lie beyond it.
    SystemPalette small = make_system_palette(default_palette(16));
    EXPECT_EQ(small.colours.size(), 16u);
}

// A host that records what the swap asks of it.
struct RecordingHost : HostPort {
    int stopped = 0;
    std::vector<PixelRect> presented;
    void present(const PixelRect& r) override { presented.push_back(r); }
    void set_caret(int, int) override {}
    void set_caret_shape(int) override {}
    void set_title(std::string_view) override {}
    void beep() override {}
    KeyCode wait_key(std::string_view, bool) override { return 27; }
    KeyCode poll_key() override { return 0; }
    MessageAnswer message_box(std::string_view, std::string_view, MessageButtons, MessageIcon, int) override {
        return MessageAnswer::ok;
    }
    // Counts each swap and runs the change at once, so the test sees the new canvas right after
    // the call returns.
    void with_painting_stopped(const std::function<void()>& change) override {
        ++stopped;
        change();
    }
};

TEST(CanvasSwap, ReplacesWithAFilledPageAndPutsTheScreenBack) {
    // Runs the same checks for 4-bit and 8-bit screens.
    for (bool sixteen : {false, true}) {
        RecordingHost host;
        ScreenOptions options;
        options.bits_per_pixel = sixteen ? 4 : 8;
        TextScreen screen(options, &host);
        Session session;
        session.host = &host;
        session.screen = &screen;
        std::shared_ptr<Canvas> own = screen.canvas();
        screen.set_palette_entry(5, {9, 8, 7});
        // own is read again after the palette change, so the later comparisons use the canvas in
        // place at swap time.
        own = screen.canvas();

        // A 100-row, 301-column page is expected to come back 100 high, at least 301 wide with a
        // width that is a multiple of 4, and filled with index 15.
        ASSERT_TRUE(replace_canvas(session, 100, 301, false));
        auto page = screen.canvas();
        EXPECT_NE(page, own);
        EXPECT_EQ(page->height(), 100);
        EXPECT_GE(page->width(), 301);
        EXPECT_EQ(page->width() % 4, 0);
        EXPECT_EQ(page->palette(), own->palette());
        EXPECT_EQ(page->index_at(0, 0), 15);
        EXPECT_EQ(page->index_at(300, 99), 15);
        EXPECT_EQ(host.stopped, 1) << "swapped with painting stopped";
        EXPECT_TRUE(canvas_replaced(session));

        // A second page replaces the first; the screen's own canvas is kept once.
        ASSERT_TRUE(replace_canvas(session, 50, 40, true));
        // With the last argument true, the fill is 255 on the 8-bit screen and 15 on the 4-bit
        // one.
        EXPECT_EQ(screen.canvas()->index_at(0, 0), sixteen ? 15 : 255);
        restore_canvas(session);
        EXPECT_EQ(screen.canvas(), own);
        EXPECT_FALSE(canvas_replaced(session));
        // The two replaces and the restore each stop painting once.
        EXPECT_EQ(host.stopped, 3);
        ASSERT_FALSE(host.presented.empty());
        // The last presented rectangle reaching the canvas's full width shows that the restore
        // repaints the whole screen.
        EXPECT_EQ(host.presented.back().right, own->width()) << "the whole screen repainted";
        restore_canvas(session);
        EXPECT_EQ(screen.canvas(), own) << "a second restore does nothing";

        // A zero height, a negative width and an oversized page are each refused, and the screen
        // keeps its own canvas.
        for (auto [h, w] : {std::pair{0, 10}, {10, -1}, {100000, 100000}}) {
            EXPECT_FALSE(replace_canvas(session, h, w, false)) << h << "x" << w;
            EXPECT_EQ(screen.canvas(), own);
        }
    }
    // A session with no screen cannot swap.
    Session no_screen;
    EXPECT_FALSE(replace_canvas(no_screen, 10, 10, false));
}

TEST(MenuBarView, TopItemsDropDownsAndTheirKeys) {
    std::vector<HostMenuItem> items = {{0, "Soubor", ""}, {1, "Otevřít", "otevře"}, {2, "Nedávné", ""},
                                       {1, "Konec", ""},  {0, "Tisk", "tiskne"},   {0, "Nápověda", ""},
                                       {1, "O programu", ""}};
    // Items at level 0 are the top items.
    EXPECT_EQ(menu_bar_tops(items), (std::vector<int>{0, 4, 5}));
    // A drop-down gathers every following item, including the level-2 one, up to the next top
    // item.
    EXPECT_EQ(menu_bar_dropdown(items, 0), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(menu_bar_dropdown(items, 4).empty());
    EXPECT_EQ(menu_bar_dropdown(items, 5), (std::vector<int>{6}));
    // An index past the end gives an empty drop-down.
    EXPECT_TRUE(menu_bar_dropdown(items, 9).empty());
    // Item i has the command identifier 25 + i; the runtime gets identifier - 24.
    EXPECT_EQ(menu_item_key(0), 5001);
    EXPECT_EQ(menu_item_key(4), 5005);
}

TEST(PopupMenuView, RowsFollowEntriesAndTheFrameStaysInTheWindow) {
    const std::vector<std::string> menu = {"&Otevřít", "", "Konec"};
    PopupMenuLayout l = popup_menu_layout(menu, 100, 50, 7, 20, 640, 480);
    EXPECT_EQ(l.frame.x, 100);
    EXPECT_EQ(l.frame.y, 50);
    // The frame's height is 4 plus two rows of 20 plus one separator row.
    EXPECT_EQ(l.frame.h, 4 + 20 + kPopupSeparatorHeight + 20);
    ASSERT_EQ(l.rows.size(), 3u);
    // Rows start two pixels below the frame's top, at y 52.
    EXPECT_EQ(l.entry_at(110, 52 + 5), 0);
    EXPECT_EQ(l.entry_at(110, 52 + 20 + 2), 1) << "the separator's own row";
    EXPECT_EQ(l.entry_at(110, 52 + 26 + 19), 2);
    // A point one pixel left of the frame, or one below the last row (next check), hits no entry.
    EXPECT_EQ(l.entry_at(99, 60), -1);
    EXPECT_EQ(l.entry_at(110, 52 + 46), -1) << "below the last row";
    // Near the bottom right corner the frame moves in; a window too small pins it at 0.
    PopupMenuLayout corner = popup_menu_layout(menu, 630, 470, 7, 20, 640, 480);
    // Near the corner the frame shifts so that its right and bottom edges meet the window's edges.
    EXPECT_EQ(corner.frame.x + corner.frame.w, 640);
    EXPECT_EQ(corner.frame.y + corner.frame.h, 480);
    PopupMenuLayout tiny = popup_menu_layout(menu, 5, 5, 7, 20, 10, 10);
    // In a 10-by-10 window, smaller than the frame, the frame is pinned to the top left corner.
    EXPECT_EQ(tiny.frame.x, 0);
    EXPECT_EQ(tiny.frame.y, 0);
}

}  // namespace
}  // namespace tarvo::window
