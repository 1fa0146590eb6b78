/*
 * Tests bitmap decoding on bitmaps built in memory and the start logo on a headless host. make_bmp
 * writes a known pattern in either depth and row order, and expected gives the colour each pixel
 * must decode to. The logo tests check the painted canvas, how many keys the wait takes, the drain
 * callback, the failure path and the order of window calls.
 */
#include "host/logo/start_logo.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "host/headless/headless_host.h"
#include "host/logo/bmp_image.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "tests/support/temp_dir.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Little-endian writers that mirror the decoder's readers.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// Pixel (x, y) from the top is red x, green y, blue 7; an 8-bit picture
// uses a palette whose entry i is (i, 255 - i, 9) and index (x + y) % 256.
std::vector<uint8_t> make_bmp(int width, int height, int bpp, bool top_down) {
    // An 8-bit picture gets a full palette of 256 entries of 4 bytes each, so the pixels start at
    // 54 + 1024.
    const size_t palette = bpp == 8 ? 256 * 4 : 0;
    const size_t stride = (size_t(width) * size_t(bpp / 8) + 3) & ~size_t(3);
    const size_t offset = 54 + palette;
    std::vector<uint8_t> b(offset + stride * size_t(height), 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, uint32_t(b.size()));
    put32(b, 10, uint32_t(offset));
    put32(b, 14, 40);
    put32(b, 18, uint32_t(width));
    // A negative height asks the decoder for top-down rows.
    put32(b, 22, uint32_t(top_down ? -height : height));
    put16(b, 26, 1);
    put16(b, 28, uint32_t(bpp));
    for (size_t i = 0; i < palette / 4; ++i) {
        // Bytes are blue, green, red, so entry i decodes as red i, green 255 - i, blue 9.
        b[54 + i * 4] = 9;
        b[54 + i * 4 + 1] = uint8_t(255 - i);
        b[54 + i * 4 + 2] = uint8_t(i);
    }
    for (int y = 0; y < height; ++y) {
        // Bottom-up pictures place row y at height - 1 - y, the same mapping the decoder reverses.
        size_t row = offset + size_t(top_down ? y : height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            if (bpp == 24) {
                b[row + size_t(x) * 3] = 7;
                b[row + size_t(x) * 3 + 1] = uint8_t(y);
                // x is written as the red byte and wraps at 256 because of the uint8_t cast, as
                // the 613-pixel width does.
                b[row + size_t(x) * 3 + 2] = uint8_t(x);
            } else {
                b[row + size_t(x)] = uint8_t((x + y) % 256);
            }
        }
    }
    return b;
}

// Wraps the same way as the written bytes: at 24 bits, x = 612 gives red 100.
Rgb expected(int bpp, int x, int y) {
    if (bpp == 24) return Rgb{uint8_t(x), uint8_t(y), 7};
    int i = (x + y) % 256;
    return Rgb{uint8_t(i), uint8_t(255 - i), 9};
}

TEST(BmpImage, DecodesEightAndTwentyFourBitsBothWays) {
    struct Case {
        int width, height, bpp;
        bool top_down;
    } cases[] = {{613, 337, 24, false}, {613, 337, 8, false}, {5, 3, 24, true}, {7, 2, 8, true}};
    for (const auto& c : cases) {
        BmpImage image;
        std::string error;
        ASSERT_TRUE(decode_bmp(make_bmp(c.width, c.height, c.bpp, c.top_down), image, error)) << error;
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        // The four corners catch swapped row or column order, and (3, 1) checks an inner pixel.
        for (auto [x, y] : {std::pair{0, 0}, {c.width - 1, 0}, {0, c.height - 1}, {c.width - 1, c.height - 1}, {3, 1}})
            EXPECT_EQ(image.at(x, y), expected(c.bpp, x, y)) << c.bpp << " " << x << "," << y;
    }
}

TEST(BmpImage, RefusesWhatItCannotRead) {
    auto good = make_bmp(4, 4, 24, false);
    // Each bad case copies the good 4 x 4 bitmap and rewrites one header field, 16 or 32 bits
    // wide.
    auto with = [&](size_t at, uint32_t v, bool wide) {
        auto b = good;
        wide ? put32(b, at, v) : put16(b, at, v);
        return b;
    };
    // Each case fails at a different check. Cutting 5 bytes leaves 43 of the 48 pixel bytes, and
    // 43 / 12 gives 3 full rows where 4 are needed. 1 << 30 is above the side limit, and an offset
    // of 1 << 20 lies past the end.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"not BM", with(0, 0x4141, false)},
        {"compressed", with(30, 1, true)},
        {"4 bits", with(28, 4, false)},
        {"zero width", with(18, 0, true)},
        {"huge height", with(22, 1u << 30, true)},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 5)},
        {"offset past end", with(10, 1u << 20, true)},
    };
    for (const auto& c : cases) {
        BmpImage image;
        std::string error;
        EXPECT_FALSE(decode_bmp(c.bytes, image, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

struct TempFile {
    // The directory is held with the path so that the file lives as long as the TempFile.
    test_support::TempDir dir{"tarvo-logo"};
    std::string path;
    explicit TempFile(const std::vector<uint8_t>& bytes) {
        path = dir / "logo.bmp";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

TEST(StartLogo, PaintsTheCanvasTakesAKeyAndDrains) {
    TempFile logo(make_bmp(kLogoWidth, kLogoHeight, 24, false));
    ScreenOptions options;
    options.columns = 160;  // 640 x 360 pixels without a font
    options.rows = 60;
    options.bits_per_pixel = 24;
    // The wait polls and takes 65 and then stops, which leaves 66 for the check below.
    HeadlessHost host(KeySource::from_text("#65 #66", KeyScriptSyntax{}));
    TextScreen screen(options, &host);
    Session session;
    session.host = &host;
    session.screen = &screen;
    int drained = 0;
    ASSERT_TRUE(show_start_logo(session, logo.path, [&] { ++drained; }));
    auto canvas = screen.canvas();
    for (auto [x, y] : {std::pair{0, 0}, {612, 0}, {0, 336}, {612, 336}, {100, 200}}) {
        // At 24 bits a canvas row holds 3 bytes per pixel in blue, green, red order.
        const uint8_t* p = canvas->row(y) + x * 3;  // blue, green, red
        EXPECT_EQ((Rgb{p[2], p[1], p[0]}), expected(24, x, y)) << x << "," << y;
    }
    // Column 613 lies just right of the 613-pixel picture on the 640-pixel canvas, so its red byte
    // must still be 0.
    EXPECT_EQ(canvas->row(0)[613 * 3 + 2], 0) << "nothing right of the picture";
    EXPECT_EQ(drained, 1);
    EXPECT_EQ(host.poll_key(), 66) << "the wait takes one key";

    // No key at all: the wait runs out instead of ending the run.
    HeadlessHost silent{KeySource()};
    session.host = &silent;
    EXPECT_TRUE(show_start_logo(session, logo.path, [&] { ++drained; }));
    EXPECT_EQ(drained, 2);

    // A file that is no bitmap: nothing is waited for or drained.
    TempFile bad(std::vector<uint8_t>{'B', 'M', 0});
    std::string error;
    EXPECT_FALSE(show_start_logo(session, bad.path, [&] { ++drained; }, &error));
    EXPECT_EQ(drained, 2);
    EXPECT_FALSE(error.empty());
}

// A headless host that notes what the logo asks of the window.
struct WindowNotingHost : HeadlessHost {
    using HeadlessHost::HeadlessHost;
    std::vector<std::string> calls;
    // Records each window request by name, so the test can compare the order.
    void show_window(WindowShow how) override {
        calls.push_back(how == WindowShow::normal ? "normal" : how == WindowShow::minimized ? "minimized" : "maximized");
    }
    void present(const PixelRect&) override { calls.push_back("paint"); }
    void drain_keys() override { calls.push_back("drain"); }
};

TEST(StartLogo, ShowsTheWindowNormallyThenMinimizesItAndDrainsTheKeys) {
    TempFile logo(make_bmp(kLogoWidth, kLogoHeight, 24, false));
    ScreenOptions options;
    options.columns = 160;
    options.rows = 60;
    WindowNotingHost host(KeySource::from_text("#65", KeyScriptSyntax{}));
    TextScreen screen(options);
    Session session;
    session.host = &host;
    session.screen = &screen;
    ASSERT_TRUE(show_start_logo(session, logo.path, {}));
    // The window is shown before the paint, and it is minimized and drained only after the wait.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"normal", "paint", "minimized", "drain"}));
}

}  // namespace
}  // namespace tarvo
