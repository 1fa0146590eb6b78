// The toolbar's pictures as files, the look of a disabled button, the sizes
// on the bar, and where the canvas goes in a window of any size.
#include "host/window/canvas_placement.h"
#include "host/window/toolbar.h"
#include "host/window/toolbar_pictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tarvo::window {
namespace {

const std::string kPictures = std::string(TARVO_SOURCE_DIR) + "/host/window/toolbar/";

TEST(ToolbarPictures, EveryButtonHasItsPictureAtBothSizesAndTheAlternativeSet) {
    for (const std::string& folder : {kPictures, kPictures + "alt/"}) {
        for (bool large : {false, true}) {
            auto pictures = load_toolbar_pictures({folder}, large);
            for (const ToolbarButton& b : toolbar_buttons()) {
                SCOPED_TRACE(folder + picture_name(b, large));
                auto it = pictures.find(picture_name(b, large));
                ASSERT_NE(it, pictures.end());
                PictureSize size = picture_size(b, large);
                EXPECT_EQ(it->second.width, size.width);
                EXPECT_EQ(it->second.height, size.height);
                // The keyboards' buttons stand on the large bar only.
                if (large || (b.index != 17 && b.index != 18))
                    EXPECT_LE(size.height + 4, toolbar_height(large)) << "fits the bar with its frame";
            }
        }
    }
    // The sizes the buttons have on the bar: 18 pixels high, the product button 42 wide,
    // the keyboards 38 x 36 at both sizes, the rest doubled on the large bar.
    const ToolbarButton& tarvo = toolbar_buttons()[1];
    EXPECT_EQ(picture_size(tarvo, false).width, 42);
    EXPECT_EQ(picture_size(tarvo, true).width, 84);
    EXPECT_EQ(picture_size(toolbar_buttons()[17], true).width, 38);
    EXPECT_EQ(picture_name(toolbar_buttons()[5], true), "F22");
    EXPECT_EQ(picture_name(toolbar_buttons()[9], true), "TPSCR");
    EXPECT_EQ(toolbar_height(false), 24);
}

TEST(ToolbarPictures, XpmColoursTransparencyAndDamage) {
    const char* good =
        "/* XPM */\nstatic char *x[] = {\n\"3 2 3 1\",\n\"  c None\",\n\"r c #FF0000\",\n\". c #00ff80\",\n"
        "\"r .\",\n\" r \"\n};\n";
    auto p = read_xpm(good);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 3);
    EXPECT_EQ(p->argb, (std::vector<std::uint32_t>{0xFFFF0000u, 0u, 0xFF00FF80u, 0u, 0xFFFF0000u, 0u}));
    const char* two_per_pixel = "\"2 1 2 2\",\"aa c #000000\",\"bb c None\",\"aabb\"";
    ASSERT_TRUE(read_xpm(two_per_pixel));
    EXPECT_EQ(read_xpm(two_per_pixel)->argb, (std::vector<std::uint32_t>{0xFF000000u, 0u}));
    for (const char* bad : {"", "\"3 2\"", "\"2 1 1 1\",\"r c #FF0000\",\"rrr\"", "\"2 1 1 1\",\"r c red\",\"rr\"",
                            "\"2 1 1 1\",\"r c #FF0000\",\"rx\"", "\"2 2 1 1\",\"r c #FF0000\",\"rr\"",
                            "\"99999 1 1 1\",\"r c #FF0000\",\"r\""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(read_xpm(bad));
    }
}

TEST(ToolbarPictures, ADisabledButtonKeepsItsShapeInGrey) {
    Picture p;
    p.width = 3, p.height = 2;
    p.argb = {0xFF000080u, 0u, 0u, 0u, 0u, 0xFFFFFF00u};  // a dark pixel, a light one
    Picture d = disabled_look(p);
    EXPECT_EQ(d.argb, (std::vector<std::uint32_t>{0xFF808080u, 0u, 0u, 0u, 0xFFFFFFFFu, 0u}));
}

TEST(CanvasPlacement, LargestWholeMultipleCentredAtEverySize) {
    struct Case {
        int view_w, view_h;
        int scale, x, y;
    } cases[] = {
        {640, 400, 1, 0, 0},      // fitted
        {700, 430, 1, 30, 15},    // a little larger: centred at its own size
        {1279, 799, 1, 319, 199}, // just short of twice
        {1280, 800, 2, 0, 0},     // twice
        {1300, 1000, 2, 10, 100}, // twice, centred
        {2000, 820, 2, 360, 10},  // the height decides
        {500, 400, 1, 0, 0},      // narrower: scrolls, no centring across
        {500, 600, 1, 0, 100},    // narrower but taller: centred up and down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.view_w) + "x" + std::to_string(c.view_h));
        CanvasPlacement p = place_canvas(640, 400, c.view_w, c.view_h);
        EXPECT_EQ(p.scale, c.scale);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        // A point of the window maps back to the canvas pixel drawn there.
        EXPECT_EQ(p.canvas_x(p.x + 5 * p.scale, 0), 5);
        EXPECT_EQ(p.canvas_y(p.y + 7 * p.scale + p.scale - 1, 0), 7);
        if (p.x > 0) {
            EXPECT_EQ(p.canvas_x(p.x - 1, 0), -1);
        }
    }
}

}  // namespace
}  // namespace tarvo::window
