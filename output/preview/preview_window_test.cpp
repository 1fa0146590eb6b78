#include "output/preview/preview_window.h"

#include <gtest/gtest.h>

#include "host/headless/headless_host.h"
#include "host/headless/key_script.h"
#include "host/port/end_of_run.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"

namespace tarvo::preview {
namespace {

// A screen of 80 x 70 cells with a headless host typing `keys`; the preview
// of one page of 100 lines ("radek 1" ... "radek 100", line 3 bold) is shown
// until Esc or the end of the keys (which leaves the preview on the screen).
struct Shown {
    explicit Shown(const std::string& keys, int lines_word = 0)
        : host(KeySource::from_text(keys, KeyScriptSyntax{})), screen(options(), &host) {
        session.host = &host;
        session.screen = &screen;
        session.part<PreviewSettings>().lines = lines_word;
        screen.put_text(0, 0, 0x07, "pod nahledem");
        for (int n = 1; n <= 100; ++n) job.line(n == 3 ? std::string("\x01\x08\x00radek 3\x01\x00\x00", 13) : "radek " + std::to_string(n));
        try {
            show_preview(session, job, nullptr);
        } catch (const EndOfRun&) {
            ended = true;
        }
    }
    static ScreenOptions options() {
        ScreenOptions o;
        o.columns = 80;
        o.rows = 70;
        o.text_mode = true;
        return o;
    }
    std::string row(int r) const {
        std::string t = screen.row_text(r, 0, 80);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    }
    HeadlessHost host;
    TextScreen screen;
    Session session;
    PrintRecording job;
    bool ended = false;
};

TEST(PreviewWindow, OptionWordsLimitTheLinesShown) {
    struct Case {
        int word;
        const char* keys;
        int first_line, shown;  // the line on the top row, how many rows show lines
    } cases[] = {
        {0, "", 1, 69},
        {50, "", 1, 50},
        {60, "", 1, 60},
        {50, "#337", 51, 50},  // PgDn: the next screenful of the tall page
        {0, "#337", 70, 31},
        {50, "#337 #328", 50, 50},  // and a line back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        SCOPED_TRACE(c.keys);
        Shown s(c.keys, c.word);
        ASSERT_TRUE(s.ended);
        EXPECT_EQ(s.row(0), "radek " + std::to_string(c.first_line));
        EXPECT_EQ(s.row(c.shown - 1), "radek " + std::to_string(c.first_line + c.shown - 1));
        if (c.shown < 69) {
            EXPECT_EQ(s.row(c.shown), "") << "no line below the window's lines";
        }
        EXPECT_EQ(s.row(69).rfind(" Tiskov", 0), 0u) << s.row(69);
    }
}

TEST(PreviewWindow, AttributesBecomeColoursAndEscPutsTheScreenBack) {
    Shown shown("");
    EXPECT_EQ(shown.screen.cell(2, 0).attribute & 0xFF, 0x71) << "bold";
    EXPECT_EQ(shown.screen.cell(3, 0).attribute & 0xFF, 0x70);
    Shown closed("#27");
    EXPECT_FALSE(closed.ended);
    EXPECT_EQ(closed.row(0), "pod nahledem");
    EXPECT_EQ(closed.screen.cell(0, 0).attribute & 0xFF, 0x07);
    EXPECT_EQ(closed.row(69), "");
}

}  // namespace
}  // namespace tarvo::preview
