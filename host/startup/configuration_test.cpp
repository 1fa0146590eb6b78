#include <filesystem>

#include <gtest/gtest.h>

#include "host/startup/configuration.h"

using namespace tarvo;

namespace {

// Keeps the last message shown and how many were shown, so a test can require exactly one message
// or none.
struct Message {
    std::string caption, text;
    int count = 0;
    // The returned function captures this, so the Message must outlive every call the parser makes
    // through it.
    StartupMessage fn() {
        return [this](std::string_view c, std::string_view t) {
            caption = c;
            text = t;
            ++count;
        };
    }
};

// Ends each line with CRLF, so the tests using it also show that carriage returns are accepted;
// the other tests use bare newlines.
std::string lines(std::initializer_list<const char*> ls) {
    std::string out;
    for (const char* l : ls) out += std::string(l) + "\r\n";
    return out;
}

}  // namespace

// The working directory stays empty here even though a configuration directory is passed, unlike
// the parsed text in KeyTablesAndPaths.
TEST(Configuration, MissingFileGivesDefaults) {
    Configuration c = read_configuration_file("/nonexistent/init5w", "C:\\");
    EXPECT_FALSE(c.read_from_file);
    EXPECT_EQ(c.rows, 25);
    EXPECT_EQ(c.columns, 80);
    EXPECT_EQ(c.lines_per_page, 65);
    EXPECT_EQ(c.characters_per_line, 72);
    EXPECT_EQ(c.busy_printer_wait, 5000);
    EXPECT_EQ(c.attributes[0], kDefaultAttribute);
    EXPECT_EQ(c.attributes[93], kDefaultAttribute);
    EXPECT_EQ(c.setting(RuntimeSetting::ES), 0);
    EXPECT_EQ(c.setting(RuntimeSetting::EB), 1);
    EXPECT_EQ(c.setting(RuntimeSetting::M4), 1);
    EXPECT_TRUE(c.working_directory.empty());
}

// Each case gives entries with their expected values and how many entries must be refused; entries
// nothing writes are expected to keep 7.
TEST(Configuration, ColourSection) {
    struct Case {
        const char* text;
        std::vector<std::pair<int, int>> entries;  // entry, value
        int refused;
    } cases[] = {
        {"7 15 112\n/\n", {{0, 7}, {1, 15}, {2, 112}, {3, 7}}, 0},
        {"1 2\n3 /\n", {{0, 1}, {1, 2}, {2, 3}}, 0},
        {"$10=30 31\n$99 /\n", {{10, 30}, {11, 31}, {12, 99}}, 0},
        {"$93=5 6 /\n", {{93, 5}, {92, 7}}, 1},         // entry 94 is past the table
        {"$99=1 /\n", {{0, 7}}, 1},                      // refused, nothing written
        {"5/\n", {{0, 5}, {1, 7}}, 0},
    };
    // Traced: "$10=30 31" moves to entry 10 and fills 10 and 11, and the later "$99" without `=`
    // is an ordinary value stored at 12; in "$93=5 6" the 6 would land on 94, so one entry is
    // refused and 92 stays untouched.
    for (const auto& c : cases) {
        Configuration cfg = parse_configuration(c.text, "C:\\");
        for (auto [entry, value] : c.entries) EXPECT_EQ(cfg.attributes[entry], value) << c.text << " entry " << entry;
        EXPECT_EQ(static_cast<int>(cfg.refused_entries.size()), c.refused) << c.text;
        EXPECT_FALSE(cfg.too_many_colours);
    }
}

// Fifty-one numbers (0 to 50) before `/` exceed kMaxColourNumbers: one "Chyba" message is shown,
// yet entry 49 still holds the fiftieth number, 49.
TEST(Configuration, TooManyColoursStopsReading) {
    std::string text;
    for (int i = 0; i < 51; ++i) text += std::to_string(i) + " ";
    text += "\n/\nV\n";
    Message m;
    Configuration c = parse_configuration(text, "C:\\", m.fn());
    EXPECT_TRUE(c.too_many_colours);
    EXPECT_EQ(m.count, 1);
    EXPECT_EQ(m.caption, "Chyba");
    EXPECT_EQ(m.text, "Mnoho barev - nad 50!");
    EXPECT_EQ(c.attributes[49], 49);
    // Fifty are fine, and `!` or `/` end the count.
    std::string fifty;
    for (int i = 0; i < 50; ++i) fifty += "1 ";
    Message none;
    Configuration ok = parse_configuration(fifty + "/\n", "C:\\", none.fn());
    EXPECT_FALSE(ok.too_many_colours);
    EXPECT_EQ(none.count, 0);
}

// The `:::` triples fill the palette, each part clamped to 255; after `!`, groups of six numbers
// (foreground, then background) take an optional `-n` flag and may run across lines until `/`.
// Neither line disturbs the attribute table, so entry 1 still holds 15.
TEST(Configuration, PaletteAndExtendedColours) {
    Configuration c = parse_configuration(lines({
                                              "7 15",
                                              "::: 0,0,0 0,0,170 255,255,300",
                                              "! 1 2 3 4 5 6 -9 10 20 30",
                                              "40 50 60 /",
                                              "S",
                                          }),
                                          "C:\\");
    ASSERT_EQ(c.palette.size(), 3u);
    EXPECT_EQ(c.palette[1], (Rgb{0, 0, 170}));
    EXPECT_EQ(c.palette[2], (Rgb{255, 255, 255}));  // clamped to a byte
    ASSERT_EQ(c.extended_colours.size(), 2u);
    EXPECT_EQ(c.extended_colours[0].foreground, (Rgb{1, 2, 3}));
    EXPECT_EQ(c.extended_colours[0].background, (Rgb{4, 5, 6}));
    // -9 follows the first six numbers, so it is that group's flag; the second group, 10 20 30 /
    // 40 50 60, spans two lines and has none.
    EXPECT_EQ(c.extended_colours[0].flag, 9);
    EXPECT_EQ(c.extended_colours[1].background, (Rgb{40, 50, 60}));
    EXPECT_EQ(c.extended_colours[1].flag, 0);
    EXPECT_EQ(c.attributes[1], 15);
    EXPECT_EQ(c.display_letter, 'S');  // the line after `/` is option line 1
    // More than 80 groups: the rest are read and dropped.
    std::string many = "!";
    // 85 groups of six ones are given, and only the first 80 are kept.
    for (int i = 0; i < 85 * 6; ++i) many += " 1";
    EXPECT_EQ(parse_configuration(many + " /\n", "C:\\").extended_colours.size(), 80u);
}

TEST(Configuration, OptionLineOne) {
    //                   0123456789012345678901234567890123456789012345678
    struct Case {
        const char* line;
        char letter;
        char kind;
        int graphic, video;
        char keyboard;
        bool yield;
        int memory;
        bool max, min;
        int rows, columns;
        bool rows_fixed, columns_fixed;
    } cases[] = {
        {"VMW55 C  +       0100            MAX+ X50   X132", 'V', 'M', 1, 51, 'C', true, 100, true, false, 50, 132, true, true},
        {"H S41 W          0010            MIN+  60    100", 'H', ' ', 3, 41, 'W', false, 40, false, true, 60, 100, false, false},
        {"T  15", 'A', ' ', 0, 15, ' ', false, 0, false, false, 28, 80, false, false},
        {"T W20", 'T', ' ', 1, 1, ' ', false, 0, false, false, 25, 80, false, false},
        {"Z", 'V', ' ', 0, 0, ' ', false, 0, false, false, 25, 80, false, false},
        {"A                                   +  3     90", 'A', ' ', 0, 0, ' ', false, 0, false, false, 25, 90, false, false},
    };
    // In the first case MAX+ sets start_maximized, the X before 50 and before 132 fixes both
    // sizes, and 0100 gives a limit of 100; in the second, 0010 is raised to the minimum of 40.
    // "Z" is not among HCEVSAT, so the letter stays V.
    for (const auto& c : cases) {
        Configuration cfg = parse_configuration(std::string("/\n") + c.line + "\n", "C:\\");
        EXPECT_EQ(cfg.display_letter, c.letter) << c.line;
        EXPECT_EQ(cfg.screen_kind, c.kind) << c.line;
        EXPECT_EQ(cfg.graphic_mode, c.graphic) << c.line;
        EXPECT_EQ(cfg.video_mode, c.video) << c.line;
        EXPECT_EQ(cfg.keyboard, c.keyboard) << c.line;
        EXPECT_EQ(cfg.yield_while_waiting, c.yield) << c.line;
        EXPECT_EQ(cfg.memory_limit, c.memory) << c.line;
        EXPECT_EQ(cfg.start_maximized, c.max) << c.line;
        EXPECT_EQ(cfg.start_minimized, c.min) << c.line;
        EXPECT_EQ(cfg.rows, c.rows) << c.line;
        EXPECT_EQ(cfg.columns, c.columns) << c.line;
        EXPECT_EQ(cfg.rows_fixed, c.rows_fixed) << c.line;
        EXPECT_EQ(cfg.columns_fixed, c.columns_fixed) << c.line;
    }
}

TEST(Configuration, OptionLinesTwoAndThree) {
    Configuration c = parse_configuration(lines({
                                              "/",
                                              "V",
                                              "+LI+BA021+RP060+CP080-FO07",
                                              "+ES-OR-EB+ED!EQ+M6+F8+BP+SS+CZ+F8+SV+EM+CH+LC+AS+M2+M3!LN+45+M4  T ::ab:5",
                                          }),
                                          "C:\\");
    EXPECT_TRUE(c.print_li);
    EXPECT_EQ(c.print_style, 21);
    EXPECT_EQ(c.lines_per_page, 60);
    EXPECT_TRUE(c.print_cp);
    EXPECT_EQ(c.characters_per_line, 80);
    EXPECT_EQ(c.busy_printer_wait, 1800);
    EXPECT_EQ(c.fo_number, 7);
    EXPECT_EQ(c.setting(RuntimeSetting::ES), 1);
    EXPECT_EQ(c.setting(RuntimeSetting::OR), 0);
    EXPECT_EQ(c.setting(RuntimeSetting::EB), 0);
    EXPECT_EQ(c.setting(RuntimeSetting::EQ), 2);
    EXPECT_EQ(c.setting(RuntimeSetting::A), 1);
    EXPECT_TRUE(c.a_flag);
    EXPECT_EQ(c.number_digits, 8);
    EXPECT_EQ(c.setting(RuntimeSetting::LN), 2);
    EXPECT_EQ(c.setting(RuntimeSetting::Data), 1);
    EXPECT_EQ(c.year_pivot, 45);
    EXPECT_EQ(c.setting(RuntimeSetting::M4), 1);
    EXPECT_TRUE(c.alternative_toolbar);
    ASSERT_EQ(c.runtime_options.size(), 1u);
    EXPECT_EQ(c.runtime_options[0], "ab:5");

    // A short line 3 keeps the defaults of the settings it does not reach; a
    // `::` option anywhere is taken out before the columns are read.
    Configuration s = parse_configuration(lines({"/", "V", "", "+ES::x"}), "C:\\");
    EXPECT_EQ(s.busy_printer_wait, 120);  // a configuration file without `-`
    EXPECT_EQ(s.runtime_options, std::vector<std::string>{"x"});
    EXPECT_EQ(s.setting(RuntimeSetting::ES), 1);
    EXPECT_EQ(s.setting(RuntimeSetting::OR), 0);
    EXPECT_EQ(s.setting(RuntimeSetting::EB), 1);  // beyond the line: default
    EXPECT_EQ(s.setting(RuntimeSetting::M4), 1);
    EXPECT_EQ(s.number_digits, 4);
    // Year pivot clamped; read only after `+`, `!` or `-`.
    std::string pad(57, ' ');
    EXPECT_EQ(parse_configuration(lines({"/", "", "", (pad + "-10").c_str()}), "C:\\").year_pivot, 30);
    EXPECT_EQ(parse_configuration(lines({"/", "", "", (pad + " 50").c_str()}), "C:\\").year_pivot, 0);
}

// Key tokens may be numbers or key names (ESC gives 27, F2 gives 316); labels stay text, with `#`
// and the arrow characters translated.
TEST(Configuration, KeyTablesAndPaths) {
    Configuration c = parse_configuration(lines({
                                              "/",
                                              "V",
                                              "",
                                              "",
                                              "315 316 ESC 1 2 3 4 5 6 7 8 9 10 11 12 13 14",
                                              "F1 # <> ^| Konec",
                                              "27",
                                              "Esc",
                                              "13 F2",
                                              "",
                                              "\"\"",
                                              "\"D:\\tr\\;\\wintarvo\"",
                                              "\"D:\\proc;\"",
                                              "E:=/srv/data",
                                          }),
                                          "D:\\app\\");
    // The first keys line has 17 tokens, but table 1 holds at most 15.
    EXPECT_EQ(c.key_tables[0].keys.size(), 15u);
    EXPECT_EQ(c.key_tables[0].keys[0], 315);
    EXPECT_EQ(c.key_tables[0].keys[2], 27);
    ASSERT_EQ(c.key_tables[0].labels.size(), 5u);
    EXPECT_EQ(c.key_tables[0].labels[4], "Konec");
    EXPECT_EQ(c.key_tables[0].labels[1], "");
    EXPECT_EQ(c.key_tables[0].labels[2], "\x1B\x1A");
    EXPECT_EQ(c.key_tables[0].labels[3], "\x18\x19");
    EXPECT_EQ(c.key_tables[1].keys, std::vector<int>{27});
    EXPECT_EQ(c.key_tables[2].keys, (std::vector<int>{13, 316}));
    EXPECT_EQ(c.working_directory, "D:\\app\\");  // empty: the configuration's directory
    // The search path gains a trailing `;`, while the procedure path already ends in one and is
    // not doubled.
    EXPECT_EQ(c.search_path, "D:\\tr\\;\\wintarvo;");
    EXPECT_EQ(c.procedure_search_path, "D:\\proc;");
    ASSERT_EQ(c.drives.size(), 1u);
    EXPECT_EQ(c.drives[0].first, 'E');
    EXPECT_EQ(c.drives[0].second, "/srv/data");
}
