// The graphics statements run by the real program headless: procedures draw
// into the canvas that --canvas-dump writes, and an independent reader
// (python3 with PIL) reports the pixels and the picture files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

#include "tests/support/program_run.h"

namespace tarvo::graphics {
namespace {

using test_support::joined;
using test_support::ProgramRun;
using test_support::run_headless;
using test_support::Workspace;
using Points = std::set<std::pair<int, int>>;

// The default palette's colours by index.
constexpr const char* kColour[16] = {"000000", "0000b4", "00b400", "00b4b4", "b40000", "b400b4", "b4b400", "787878",
                                     "dcdcdc", "0000ff", "00ff00", "00ffff", "ff0000", "ff00ff", "ffff00", "ffffff"};

const char* kPixelsScript = R"(import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
want = bytes.fromhex(sys.argv[2])
w, h = im.size
data = im.tobytes()
for i in range(w * h):
    if data[3 * i:3 * i + 3] == want:
        print(i % w, i // w)
)";

// Opens a picture file and the canvas dump and tells the size of the file's
// picture (or of its part sx, sy, w, h) and the largest difference of a
// colour channel against the canvas at (x, y).
const char* kCompareScript = R"(import sys
from PIL import Image
pic = Image.open(sys.argv[1]).convert('RGB')
canvas = Image.open(sys.argv[2]).convert('RGB')
x0, y0 = int(sys.argv[3]), int(sys.argv[4])
if len(sys.argv) > 5:
    sx, sy, sw, sh = (int(a) for a in sys.argv[5:9])
    pic = pic.crop((sx, sy, sx + sw, sy + sh))
w, h = pic.size
worst = 0
for y in range(h):
    for x in range(w):
        a = pic.getpixel((x, y)); b = canvas.getpixel((x0 + x, y0 + y))
        worst = max(worst, max(abs(a[i] - b[i]) for i in range(3)))
print(w, h, worst)
)";

// As above for a lossy picture: the mean difference of the colour channels.
const char* kMeanScript = R"(import sys
from PIL import Image
pic = Image.open(sys.argv[1]).convert('RGB')
canvas = Image.open(sys.argv[2]).convert('RGB')
x0, y0 = int(sys.argv[3]), int(sys.argv[4])
w, h = pic.size
total = 0
for y in range(h):
    for x in range(w):
        a = pic.getpixel((x, y)); b = canvas.getpixel((x0 + x, y0 + y))
        total += sum(abs(a[i] - b[i]) for i in range(3))
print(w, h, total / (3 * w * h))
)";

std::string python(const Workspace& dir, const std::string& script, const std::string& args) {
    std::string path = dir.file("check.py");
    std::ofstream(path) << script;
    std::string command = "/usr/bin/python3 " + path + " " + args + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// Runs `body` in a graphic screen cleared to black; `prefix` goes first.
ProgramRun draw(Workspace& dir, const std::string& body, const std::string& prefix = ".enable graphics\n") {
    dir.write_text("t.cmd", ".es\n" + prefix + "#cls 0,0,640,400,0\n" + body + "bye\n");
    return run_headless(dir, "", {"--canvas-dump", "canvas.png", "t"});
}

Points lit(const Workspace& dir, int colour) {
    std::istringstream in(python(dir, kPixelsScript, dir.file("canvas.png") + " " + kColour[colour]));
    Points out;
    int x, y;
    while (in >> x >> y) out.insert({x, y});
    return out;
}

Points horizontal(int x1, int x2, int y) {
    Points p;
    for (int x = x1; x <= x2; ++x) p.insert({x, y});
    return p;
}

TEST(GraphicsDrawing, PixelsBlocksAndBoxes) {
    Workspace dir;
    ProgramRun r = draw(dir, "#wpixl 10,10,4\n#wpixl 100,10,2,2,2,5,3\n#cls 10,50,5,3,14\n#wpixl 7,7,-12\n");
    ASSERT_EQ(r.exit_code, 0) << r.err << joined(r.rows);
    EXPECT_EQ(lit(dir, 4), (Points{{10, 10}}));
    EXPECT_EQ(lit(dir, 2), (Points{{100, 10}, {101, 10}, {100, 11}, {101, 11}, {105, 10}, {106, 10}, {105, 11},
                                   {106, 11}, {110, 10}, {111, 10}, {110, 11}, {111, 11}}));
    Points box;
    for (int y = 50; y < 53; ++y)
        for (int x = 10; x < 15; ++x) box.insert({x, y});
    EXPECT_EQ(lit(dir, 14), box);
    EXPECT_EQ(lit(dir, 12), (Points{{7, 7}}));  // a negative colour by its absolute value
}

TEST(GraphicsDrawing, ThickLinesStackAcrossTheirDirection) {
    Workspace dir;
    ASSERT_EQ(draw(dir, "#line 0,0,100,10,1,3\n#line 200,0,210,100,2,3\n#line 300,300,310,300,4,1,0,5,2\n"
                        "#line 400,200,410,210,14,2\n")
                  .exit_code,
              0);
    // A line as steep as it is flat is not more horizontal: stacked in x.
    EXPECT_TRUE(lit(dir, 14).count({401, 200}));
    EXPECT_FALSE(lit(dir, 14).count({400, 201}));
    Points flat = lit(dir, 1);
    EXPECT_EQ(flat.size(), 3u * 101u);
    for (auto p : Points{{0, 0}, {0, 1}, {0, 2}, {100, 10}, {100, 11}, {100, 12}}) EXPECT_TRUE(flat.count(p)) << p.first;
    EXPECT_FALSE(flat.count({0, 3}));
    Points steep = lit(dir, 2);
    EXPECT_EQ(steep.size(), 3u * 101u);
    for (auto p : Points{{200, 0}, {201, 0}, {202, 0}, {210, 100}, {211, 100}, {212, 100}}) EXPECT_TRUE(steep.count(p));
    Points repeated = horizontal(300, 310, 300);  // count 2 shifted by (0, 5)
    repeated.merge(horizontal(300, 310, 305));
    EXPECT_EQ(lit(dir, 4), repeated);
}

TEST(GraphicsDrawing, OriginMovesThePositions) {
    Workspace dir;
    ASSERT_EQ(draw(dir, "#origin 20,0\n#line 0,0,10,0,1\n#origin 0,0\n#wpixl +r50,+s60,4\n#wpixl 1,1,2\n").exit_code, 0);
    EXPECT_EQ(lit(dir, 1), horizontal(20, 30, 0));
    EXPECT_EQ(lit(dir, 4), (Points{{50, 60}}));
    EXPECT_EQ(lit(dir, 2), (Points{{51, 61}}));  // the origin stays moved
}

TEST(GraphicsDrawing, EllipsesAreSymmetricAndThick) {
    Workspace dir;
    ASSERT_EQ(draw(dir, "#ellipse 100,100,30,20,2\n#ellipse 300,100,30,20,4,2\n").exit_code, 0);
    Points e = lit(dir, 2);
    for (auto [x, y] : e) {
        EXPECT_TRUE(e.count({200 - x, y}) && e.count({x, 200 - y})) << x << "," << y;
        EXPECT_TRUE(x >= 70 && x <= 130 && y >= 80 && y <= 120) << x << "," << y;
    }
    for (auto p : Points{{130, 100}, {70, 100}, {100, 80}, {100, 120}}) EXPECT_TRUE(e.count(p)) << p.first;
    Points thick = lit(dir, 4);
    for (auto p : Points{{330, 100}, {329, 100}, {300, 80}, {300, 81}}) EXPECT_TRUE(thick.count(p)) << p.first;
    EXPECT_FALSE(thick.count({328, 100}));
}

TEST(GraphicsDrawing, FramesWithRoundAndSquareCorners) {
    Workspace dir;
    ASSERT_EQ(draw(dir, "#frame 10,10,110,60,2,8\n#frame 200,10,300,60,4,1\n#frame 10,100,110,150,1,0,2\n").exit_code, 0);
    Points round = lit(dir, 2);
    EXPECT_FALSE(round.count({10, 10}));
    for (auto p : Points{{18, 10}, {10, 18}, {102, 60}, {110, 52}, {60, 10}, {110, 35}}) EXPECT_TRUE(round.count(p));
    for (auto [x, y] : round) EXPECT_TRUE(round.count({120 - x, y}) && round.count({x, 70 - y})) << x << "," << y;
    Points square = lit(dir, 4);
    for (auto p : Points{{200, 10}, {300, 10}, {200, 60}, {300, 60}}) EXPECT_TRUE(square.count(p));
    EXPECT_EQ(square.size(), 2u * 101u + 2u * 49u);
    Points thick = lit(dir, 1);  // thickness 2: the inner frame one pixel inside
    for (auto p : Points{{10, 100}, {11, 101}, {110, 150}, {109, 149}}) EXPECT_TRUE(thick.count(p));
    EXPECT_FALSE(thick.count({12, 102}));
}

// The angle of (x, y) around (cx, cy) in degrees, clockwise on the screen from
// the direction of (sx, sy), in [0, 360).
double clockwise_from(int cx, int cy, int sx, int sy, int x, int y) {
    double a = std::atan2(double(y - cy), double(x - cx)) - std::atan2(double(sy - cy), double(sx - cx));
    a *= 180 / 3.141592653589793;
    while (a < 0) a += 360;
    while (a >= 360) a -= 360;
    return a;
}

// Neighbours of a point among the eight around it.
int neighbours(const Points& ps, std::pair<int, int> p) {
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) n += (dx || dy) && ps.count({p.first + dx, p.second + dy});
    return n;
}

// A whole circle traced by #arc: every pixel within half a pixel of the
// radius, the same under the eight symmetries of the square, one thin closed line.
TEST(GraphicsDrawing, ArcOfAWholeTurnIsASymmetricThinCircle) {
    Workspace dir;
    ASSERT_EQ(draw(dir, "#arc 300,200,340,200,360,4,1\n#arc 100,300,100,277,-360,2,1\n").exit_code, 0);
    for (auto [colour, cx, cy, r] : {std::tuple{4, 300, 200, 40}, std::tuple{2, 100, 300, 23}}) {
        Points ring = lit(dir, colour);
        ASSERT_GT(ring.size(), std::size_t(5 * r)) << r;
        for (auto [x, y] : ring) {
            const int u = x - cx, v = y - cy;
            EXPECT_LE(std::abs(std::hypot(u, v) - r), 0.5) << x << "," << y;
            for (auto [a, b] : {std::pair{-u, v}, {u, -v}, {v, u}, {-v, -u}})
                EXPECT_TRUE(ring.count({cx + a, cy + b})) << u << "," << v << " mirrored " << a << "," << b;
        }
        // Thin and closed: no pixel has fewer than two neighbours, and no
        // run of three pixels makes an L with its corner.
        for (auto p : ring) EXPECT_GE(neighbours(ring, p), 2) << p.first << "," << p.second;
        for (auto [x, y] : ring)
            EXPECT_FALSE(ring.count({x + 1, y}) && ring.count({x, y + 1})) << x << "," << y;
    }
}

// An arc begins at its start pixel and ends at the circle's pixel nearest
// its end angle: a positive angle clockwise on the screen, a negative one
// the other way; the seventh number lays arcs side by side towards the centre.
TEST(GraphicsDrawing, ArcsEndAtTheirAnglesAndLieSideBySide) {
    struct Case {
        int cx, cy, sx, sy, degrees;
    } cases[] = {
        {100, 200, 140, 200, 90},   // east to south
        {250, 200, 210, 200, -90},  // west to south, the other way round
        {400, 200, 430, 160, 45},   // from a point off the axes, radius 50
        {550, 200, 550, 160, 225},  // from the top through five octants
        {100, 320, 140, 320, -300},
    };
    const int colours[] = {1, 2, 4, 12, 14};
    std::string body, whole;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string at = std::to_string(c.cx) + "," + std::to_string(c.cy) + "," + std::to_string(c.sx) + "," +
                               std::to_string(c.sy) + ",";
        body += "#arc " + at + std::to_string(c.degrees) + "," + std::to_string(colours[i]) + ",1\n";
        whole += "#arc " + at + "360,5,1\n";  // the whole circle, in a second run, to compare with
    }
    body += "#arc 300,370,320,370,90,10,3\n";
    Workspace dir, circles_dir;
    ASSERT_EQ(draw(dir, body).exit_code, 0);
    ASSERT_EQ(draw(circles_dir, whole).exit_code, 0);
    Points circles = lit(circles_dir, 5);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Points arc = lit(dir, colours[i]);
        ASSERT_FALSE(arc.empty()) << i;
        Points ring;
        for (auto [x, y] : circles)
            if (std::abs(x - c.cx) <= 60 && std::abs(y - c.cy) <= 60) ring.insert({x, y});
        EXPECT_TRUE(arc.count({c.sx, c.sy})) << i;  // the start pixel itself
        const double sweep = std::abs(c.degrees);
        // The arc holds the circle's pixels up to its end angle and none beyond.
        for (auto [x, y] : ring) {
            double a = clockwise_from(c.cx, c.cy, c.sx, c.sy, x, y);
            if (c.degrees < 0) a = a == 0 ? 0 : 360 - a;
            if (a < sweep - 1.5) EXPECT_TRUE(arc.count({x, y})) << i << ": " << x << "," << y << " at " << a;
            if (a > sweep + 1.5 && a < 359) EXPECT_FALSE(arc.count({x, y})) << i << ": " << x << "," << y << " at " << a;
        }
        for (auto p : arc) EXPECT_TRUE(ring.count(p)) << i << ": " << p.first << "," << p.second;
    }
    // Three arcs of the radii 20, 19 and 18 from east to south.
    Points thick = lit(dir, 10);
    for (auto p : Points{{320, 370}, {319, 370}, {318, 370}, {300, 390}, {300, 389}, {300, 388}})
        EXPECT_TRUE(thick.count(p)) << p.first << "," << p.second;
    EXPECT_FALSE(thick.count({317, 370}));
    for (auto [x, y] : thick) EXPECT_TRUE(x >= 300 && y >= 370 && std::hypot(x - 300, y - 370) > 17.4) << x << "," << y;
}

TEST(GraphicsDrawing, AnArcOfNoAngleDrawsNothing) {
    Workspace dir;
    ASSERT_EQ(draw(dir, "#arc 50,50,80,50,0,1,1\n").exit_code, 0);
    EXPECT_TRUE(lit(dir, 1).empty());
}

// The grey settings: later drawing in a colour keeps `density` pixels of
// every 4 x 4 in the pattern, fixed to the canvas; pictures and #dot stay
// whole; #gray with one argument draws solid again.
TEST(GraphicsDrawing, GreySettingsShadeLaterDrawing) {
    Workspace dir;
    ProgramRun r = draw(dir,
                        "#creatwin 1,4,4,10\n"
                        "#gray 8,0\n#cls 0,200,8,8,14\n#loadwin 1,100,300,0,0\n"
                        "#gray 4,1\n#cls 20,200,8,8,12\n"
                        "#gray 4,2\n#cls 40,200,8,8,9\n"
                        "#gray 4,3\n#cls 60,200,8,8,13\n"
                        "#gray 12,0\n#wpixl 1,250,4,4,4\n#line 0,261,15,261,6\n"
                        "#gray 0\n#cls 80,200,4,4,11\n");
    ASSERT_EQ(r.exit_code, 0) << r.err << joined(r.rows);
    auto box = [](int x0, int y0, int size, auto keep) {
        Points p;
        for (int y = y0; y < y0 + size; ++y)
            for (int x = x0; x < x0 + size; ++x)
                if (keep(x, y)) p.insert({x, y});
        return p;
    };
    EXPECT_EQ(lit(dir, 14), box(0, 200, 8, [](int x, int y) { return (x + y) % 2 == 0; }));  // half: a chessboard
    EXPECT_EQ(lit(dir, 12), box(20, 200, 8, [](int, int y) { return y % 4 == 0; }));
    EXPECT_EQ(lit(dir, 9), box(40, 200, 8, [](int x, int) { return x % 4 == 0; }));
    EXPECT_EQ(lit(dir, 13), box(60, 200, 8, [](int x, int y) { return (x + y) % 4 == 0; }));
    EXPECT_EQ(lit(dir, 4).size(), 12u);  // 12 of the 16 pixels of any 4 x 4 block
    EXPECT_EQ(lit(dir, 6), (Points{{1, 261}, {3, 261}, {5, 261}, {7, 261}, {9, 261}, {11, 261}, {13, 261}, {15, 261}}));
    EXPECT_EQ(lit(dir, 10), box(100, 300, 4, [](int, int) { return true; }));  // a picture is not shaded
    EXPECT_EQ(lit(dir, 11), box(80, 200, 4, [](int, int) { return true; }));
}

// #cls with bit 0x8000: the entry of the configuration's extended colour list.
TEST(GraphicsDrawing, ClsFillsWithAnExtendedColour) {
    Workspace dir;
    dir.write_text("init5w", "7 15\n! 1 2 3 255 0 255 /\nV  25\n");
    ASSERT_EQ(draw(dir, "#cls 10,200,3,2,32769\n#cls 20,200,2,2,-14\n").exit_code, 0);
    EXPECT_EQ(lit(dir, 13), (Points{{10, 200}, {11, 200}, {12, 200}, {10, 201}, {11, 201}, {12, 201}}));
    EXPECT_EQ(lit(dir, 14), (Points{{20, 200}, {21, 200}, {20, 201}, {21, 201}}));  // by its absolute value
}

TEST(GraphicsDrawing, ClippedAtTheCanvasEdges) {
    Workspace dir;
    ProgramRun r = draw(dir, "#line -10,50,700,50,1\n#ellipse 0,0,20,20,2\n#wpixl 639,399,4,5,5\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(lit(dir, 1), horizontal(0, 639, 50));
    for (auto [x, y] : lit(dir, 2)) EXPECT_TRUE(x >= 0 && y >= 0 && x * x + y * y >= 19 * 19);
    EXPECT_EQ(lit(dir, 4), (Points{{639, 399}}));
}

TEST(GraphicsDrawing, TransformScalesAndRotates) {
    Workspace dir;
    ASSERT_EQ(draw(dir, "#linetrans 100,100,2,1,3,1\n#wpixl 5,5,4\n#cls 0,20,2,1,1\n"
                        "#linetrans 300,100,1,1,1,1,90,90\n#line 0,0,10,0,2\n"
                        "#linetrans 0,0,1,1,1,1\n#wpixl 5,5,14\n")
                  .exit_code,
              0);
    EXPECT_EQ(lit(dir, 4), (Points{{110, 115}, {111, 115}, {110, 116}, {111, 116}, {110, 117}, {111, 117}}));
    Points box;
    for (int x = 100; x < 104; ++x)
        for (int y = 160; y < 163; ++y) box.insert({x, y});
    EXPECT_EQ(lit(dir, 1), box);  // #cls scaled like the drawing
    Points turned;
    for (int y = 100; y <= 110; ++y) turned.insert({300, y});
    EXPECT_EQ(lit(dir, 2), turned);  // a line along x turned by 90 degrees runs down
    EXPECT_EQ(lit(dir, 14), (Points{{5, 5}}));  // the transform is off again
}

TEST(GraphicsDrawing, ReadPixelAndDither) {
    Workspace dir;
    ProgramRun r = draw(dir, "#wpixl 7,7,12\n#rpixl 7,7\n\"P='$exstat'\"\n#cls 0,100,2,4,8\n#dot 0,100,2,4\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(joined(r.rows).find("P=12"), std::string::npos) << joined(r.rows);
    // Colour 8 summed down each column: over 15 every second pixel (the text
    // rows at the top are not looked at).
    Points white;
    for (auto p : lit(dir, 15))
        if (p.second >= 100) white.insert(p);
    EXPECT_EQ(white, (Points{{0, 101}, {0, 103}, {1, 101}, {1, 103}}));
}

// Named elements: a raised button (light upper and left edge, dark lower and
// right, the face inside) and an arrow pointing up.
TEST(GraphicsDrawing, ButtonsAndNamedElements) {
    Workspace dir;
    ASSERT_EQ(draw(dir, "#button 10,200,40,20\n#draw 1,100,200,9,4\n#draw 6,200,200,8,14\n").exit_code, 0);
    Points light = lit(dir, 15), dark = lit(dir, 8), face = lit(dir, 7);
    EXPECT_TRUE(light.count({10, 200}) && light.count({48, 200}) && light.count({10, 218}));
    EXPECT_TRUE(dark.count({49, 219}) && dark.count({49, 201}) && dark.count({11, 219}));
    EXPECT_EQ(face.size(), 38u * 18u);
    Points arrow = lit(dir, 4);
    EXPECT_TRUE(arrow.count({104, 200}) && !arrow.count({103, 200}));
    EXPECT_EQ(arrow.size(), 1u + 3u + 5u + 7u + 9u);  // rows widening by two
    EXPECT_FALSE(lit(dir, 14).empty());
}

// Texts in pixels with the screen font: plain, doubled, downwards, proportional.
TEST(GraphicsText, ScreenFontTextInEveryDirection) {
    Workspace dir;
    ASSERT_EQ(draw(dir, "#wchar 10,200,14,0,1,1,0,\"H\"\n#wchar 100,200,12,0,2,2,0,\"H\"\n"
                        "#wcharv 300,200,10,0,1,1,4,\"HH\"\n#wcharp 400,200,11,0,1,1,1,\"ii\"\n")
                  .exit_code,
              0);
    Points one = lit(dir, 14), twice = lit(dir, 12), down = lit(dir, 10), narrow = lit(dir, 11);
    ASSERT_GT(one.size(), 4u);
    EXPECT_EQ(twice.size(), 4 * one.size());
    EXPECT_EQ(down.size(), 2 * one.size());
    for (auto [x, y] : one) {
        EXPECT_TRUE(x >= 10 && x < 18 && y >= 200 && y < 216) << x << "," << y;
        EXPECT_TRUE(down.count({x + 290, y}) && down.count({x + 290, y + 20}));  // the cell height 16 plus 4
        EXPECT_TRUE(twice.count({100 + 2 * (x - 10), 200 + 2 * (y - 200)}));
    }
    int widest = 0;
    for (auto p : narrow) widest = std::max(widest, p.first - 400);
    EXPECT_LT(widest, 14);  // two narrow letters take less than two whole cells
}

// Each statement's error by number, caught with .onerr.
TEST(GraphicsErrors, NumberedErrors) {
    struct Case {
        const char* statement;
        int error;
    } cases[] = {
        {"#remwin 41", 210},
        {"#savewin 0", 210},
        {"#loadwin 3,0,0,0,0", 211},
        {"#xmsbmp 4,x.bmp", 211},
        {"#line 1,2", 213},
        {"#wpixl 1,1", 213},
        {"#origin 1", 213},
        {"#xmsbmp 1", 213},
        {"#show 0,0,0,0,0,0", 213},
        {"#show 0,0,0,0,0,0,nic.bmp", 44},
        {"#show 0,0,0,0,0,0,t.cmd", 44},
        {"#xmsbmp 1,nikde/x.bmp", 48},
        {"#wpict 0,0,10,10,0,nikde/x.bmp", 47},
        {"#wpict1 0,0,10,10,0,t.cmd", 47},
        {"#creatwin 2,100000,100000,1", 212},
        {"#linetrans 0,0,1,0,1,1", 213},
        {"#line 0,0,40000,0,1", 213},
        {"#wpixl 0,0,1,1,1,1,5000", 213},
        {"#ellipse 9,9,5,5,1,100,1,1,100", 213},
        {"#gray 17,0", 213},
        {"#print 0,0,10", 213},
        {"#gray 4,4", 213},
        {"#arc 0,0,30000,0,90,1,4000", 213},
    };
    // Areas far beyond the canvas or the picture are walked only where they meet them.
    std::string body = "#creatwin 1,4,4,2\n#loadwin 1,0,0,0,0,2000000000,2000000000\n"
                       "#dot -2000000000,-2000000000,2100000000,2100000000\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::string label = "e" + std::to_string(i);
        body += ".onerr " + label + "\n" + cases[i].statement + "\n\"" + label + " none\"\n." + label + ":\n\"" + label +
                "='$filerr'\"\n.onerr\n";
    }
    Workspace dir;
    ProgramRun r = draw(dir, body);
    std::string screen = joined(r.rows);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NE(screen.find("e" + std::to_string(i) + "=" + std::to_string(cases[i].error)), std::string::npos)
            << cases[i].statement << "\n" << screen;
}

// Without a graphic mode the drawing statements refuse; the configuration's
// graphic mode draws without `.enable graphics`.
TEST(GraphicsErrors, TextModeRefusesGraphicModeDraws) {
    Workspace text;
    text.write_text("t.cmd", ".es\n.onerr e\n#line 0,0,10,0,1\n.e:\n\"E='$filerr'\"\nbye\n");
    ProgramRun r = run_headless(text, "", {"t"});
    EXPECT_NE(joined(r.rows).find("E=204"), std::string::npos) << joined(r.rows);

    Workspace graphic;
    std::ifstream demo(std::string(TARVO_SOURCE_DIR) + "/demo/init5w", std::ios::binary);
    std::stringstream config;
    config << demo.rdbuf();
    std::string c = config.str();
    std::size_t mode = c.find("\nV  25");
    ASSERT_NE(mode, std::string::npos);
    c[mode + 3] = 'W';
    graphic.write_bytes("init5w", c);
    ASSERT_EQ(draw(graphic, "#line 0,0,10,0,1\n", "").exit_code, 0);
    EXPECT_EQ(lit(graphic, 1), horizontal(0, 10, 0));
}

// Slot editing: transparency, cutting, filters, fragments, loading files
// into slots (and showing them at once), JPEG of a chosen quality.
TEST(GraphicsPictures, SlotEditingAndTransparency) {
    Workspace dir;
    const std::string body =
        "#creatwin 1,4,4,2\n#wline 1,0,0,3,3,12\n"
        "#transparent 2\n#loadwin 1,100,200,0,0\n#transparent -1\n"  // only the diagonal
        "#xmstrans 1,120,200,12\n"                                      // all but the diagonal
        "#xmsbmp 1,d.bmp\n#cut 1,1,1,2,2\n#pictsize 1\n\"C='$exstat'x'$strlen'\"\n"
        "#filter 1,2\n#loadwin 1,140,200,0,0\n"                        // negative: red becomes cyan
        "#winfrg 2,100,200,4,4\n#frgwin 2,160,200\n"
        "#actbmp 3,d.bmp\n#origin 180,200\n#actbmpi 4,d.bmp\n#origin 0,0\n"
        "#cjpg 3,40,q.jpg\n#pictxms 5,q.jpg\n#pictsize 5\n\"J='$exstat'x'$strlen'\"\n#rs\n";
    ProgramRun r = draw(dir, body);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string screen = joined(r.rows);
    EXPECT_NE(screen.find("C=2x2"), std::string::npos) << screen;
    EXPECT_NE(screen.find("J=4x4"), std::string::npos) << screen;
    Points diagonal{{100, 200}, {101, 201}, {102, 202}, {103, 203}};
    Points red, green, cyan;
    for (auto p : lit(dir, 12))
        if (p.second >= 200) red.insert(p);
    for (auto p : lit(dir, 2))
        if (p.second >= 200) green.insert(p);
    for (auto p : lit(dir, 11))
        if (p.second >= 200) cyan.insert(p);
    Points expected_red = diagonal;
    for (auto [x, y] : diagonal) expected_red.insert({x + 60, y}), expected_red.insert({x + 80, y});  // fragment, file
    EXPECT_EQ(red, expected_red);
    EXPECT_EQ(green.size(), 12u + 12u);  // #xmstrans and the file's copy (the fragment took the first, without green)
    EXPECT_EQ(cyan, (Points{{140, 200}, {141, 201}}));
    EXPECT_EQ(python(dir, kCompareScript, dir.file("d.bmp") + " " + dir.file("canvas.png") + " 180 200"), "4 4 0\n");
}

// Slots: saved from the canvas, drawn back, written to files of every format
// and read by PIL; files PIL wrote shown by the program.
TEST(GraphicsPictures, SlotsAndFilesAgreeWithAnIndependentReader) {
    Workspace dir;
    // Everything is drawn below the text rows the procedure's lines take.
    const std::string body =
        "#cls 10,210,20,10,4\n#line 10,210,29,219,14\n#wpixl 12,218,1,3,1\n"
        "#savewin 1,10,210,20,10\n#loadwin 1,100,210,0,0\n#loadwin 1,200,210,5,2,4,3\n"
        "#xmsbmp 1,s.bmp\n#xmsbmz 1,s_rle.bmp\n#xmspcx 1,s.pcx\n#xmsjpg 1,s.jpg\n#xmsobr 1,s.obr\n"
        "#wpict 10,210,20,10,0,w.pcx\n#show 0,300,0,0,0,0,s.obr\n#pictsize 1\n\"S='$exstat'x'$strlen'\"\n"
        "#creatwin 2,3,2,9\n#wline 2,0,0,2,0,12\n#loadwin 2,300,210,0,0\n#remwin 1\n"
        "#origin 5,0\n#savewin 6,5,210,20,10\n#origin 0,0\n#loadwin 6,400,210,0,0\n"
        ".onerr e\n#loadwin 1,0,0,0,0\n.e:\n\"E='$filerr'\"\n";
    ProgramRun r = draw(dir, body);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string screen = joined(r.rows);
    EXPECT_NE(screen.find("S=20x10"), std::string::npos) << screen;
    EXPECT_NE(screen.find("E=211"), std::string::npos) << screen;
    const std::string canvas = dir.file("canvas.png");
    for (const char* name : {"s.bmp", "s_rle.bmp", "s.pcx", "w.pcx"})
        EXPECT_EQ(python(dir, kCompareScript, dir.file(name) + " " + canvas + " 10 210"), "20 10 0\n") << name;
    std::istringstream jpeg(python(dir, kMeanScript, dir.file("s.jpg") + " " + canvas + " 10 210"));
    int w = 0, h = 0;
    double mean = 999;
    jpeg >> w >> h >> mean;
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    EXPECT_LT(mean, 24);  // a lossy copy, yet the same picture
    // The part (5, 2) of 4 x 3 and the whole copy, and the own format shown at (0, 0).
    EXPECT_EQ(python(dir, kCompareScript, dir.file("s.bmp") + " " + canvas + " 100 210"), "20 10 0\n");
    EXPECT_EQ(python(dir, kCompareScript, dir.file("s.bmp") + " " + canvas + " 0 300"), "20 10 0\n");
    // #savewin measures from the origin too.
    EXPECT_EQ(python(dir, kCompareScript, dir.file("s.bmp") + " " + canvas + " 400 210"), "20 10 0\n");
    // The part from (5, 2) of 4 x 3.
    EXPECT_EQ(python(dir, kCompareScript, dir.file("s.bmp") + " " + canvas + " 200 210 5 2 4 3"), "4 3 0\n");
    Points slot_line;
    for (auto p : lit(dir, 12))
        if (p.second >= 200) slot_line.insert(p);
    EXPECT_EQ(slot_line, (Points{{300, 210}, {301, 210}, {302, 210}}));

    // Pictures PIL made of palette colours: a 24-bit and a palette bitmap,
    // palette and three-plane PCX files; and a JPEG.
    Workspace shown;
    python(shown, R"(import sys
from PIL import Image
colours = [(0, 0, 0xb4), (0xb4, 0, 0), (0, 0xff, 0), (0xff, 0xff, 0), (0xff, 0xff, 0xff)]
im = Image.new('RGB', (17, 9))
for y in range(9):
    for x in range(17):
        im.putpixel((x, y), colours[(x // 3 + y) % 5])
d = sys.argv[1]
im.save(d + '/p24.bmp')
im.convert('P', palette=Image.ADAPTIVE, colors=16).save(d + '/p8.bmp')
im.convert('P', palette=Image.ADAPTIVE, colors=16).save(d + '/p8.pcx')
im.save(d + '/p.pcx')
im.save(d + '/p.jpg', quality=95)
)", shown.path());
    ASSERT_EQ(draw(shown, "#show 0,200,0,0,0,0,p24.bmp\n#show 0,220,0,0,0,0,p8.bmp\n#show 0,240,0,0,0,0,p8.pcx\n"
                          "#show 0,260,0,0,0,0,p.pcx\n#rpict 0,280,0,0,0,p.jpg\n#rpict 100,200,34,18,0,p24.bmp\n")
                  .exit_code,
              0);
    const char* names[] = {"p24.bmp", "p8.bmp", "p8.pcx", "p.pcx"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(python(shown, kCompareScript, shown.file(names[i]) + " " + shown.file("canvas.png") + " 0 " +
                                                    std::to_string(200 + 20 * i)),
                  "17 9 0\n")
            << names[i];
    std::istringstream read_jpeg(python(shown, kMeanScript, shown.file("p.jpg") + " " + shown.file("canvas.png") + " 0 280"));
    read_jpeg >> w >> h >> mean;
    EXPECT_EQ(w, 17);
    EXPECT_LT(mean, 24);
    // Scaled to twice its size: each pixel a 2 x 2 block.
    Points yellow_box;
    for (auto p : lit(shown, 14))
        if (p.first >= 100 && p.second >= 200) yellow_box.insert(p);
    EXPECT_EQ(yellow_box.size() % 4, 0u);
    EXPECT_GT(yellow_box.size(), 0u);
    EXPECT_TRUE(yellow_box.count({100 + 2 * 9, 200}) && yellow_box.count({101 + 2 * 9, 201}));
}

}  // namespace
}  // namespace tarvo::graphics

namespace tarvo::graphics {
namespace {

// The demo's chart after its batch job: five bars in the towns' colours and
// the logo as the picture file has it. The run ends at the chart's `.wait`
// when the key script is used up, so the dump shows the chart.
TEST(GraphicsDemo, ChartOfTheTotalsPerTown) {
    Workspace dir;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TARVO_SOURCE_DIR) + "/demo"))
        std::filesystem::copy_file(entry.path(), dir.file(entry.path().filename().string()));
    test_support::HeadlessOptions options;
    options.seconds = 180;
    // Dávka > Spustit dávku, its two Enter presses, then Nástroje > Graf podle měst.
    ProgramRun r = run_headless(dir, "#5005\nCR\nCR\n#5016\n", {"--canvas-dump", "canvas.png"}, options);
    EXPECT_NE(joined(r.rows).find("Velké faktury podle měst"), std::string::npos) << joined(r.rows);
    EXPECT_NE(joined(r.rows).find("Olomouc"), std::string::npos) << joined(r.rows);
    for (int colour : {9, 10, 12, 13, 14}) {
        Points bar;
        for (auto p : lit(dir, colour))
            if (p.first >= 208 && p.first < 520 && p.second >= 160 && p.second < 320) bar.insert(p);
        EXPECT_GT(bar.size(), 2000u) << colour;  // a bar 10 pixels high and over 200 long
    }
    EXPECT_EQ(python(dir, kCompareScript, dir.file("logo_graf.bmp") + " " + dir.file("canvas.png") + " 64 72"),
              "48 48 0\n");
}

}  // namespace
}  // namespace tarvo::graphics
