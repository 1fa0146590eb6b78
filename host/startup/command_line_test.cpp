/*
 * Table-driven tests of splitting, joining and scanning command lines; each case row pairs an
 * input with the expected vector or ArgumentScan fields, and streaming c.raw or c.arg into the
 * check names the failing row. Two tests chain the steps, joining then splitting, or splitting
 * then scanning, to check that they agree with each other.
 */
#include <gtest/gtest.h>

#include "host/startup/argument_scan.h"
#include "host/startup/command_line.h"
#include "platform/files/path_mapper.h"

using namespace tarvo;
using Args = std::vector<std::string>;

TEST(CommandLine, SplitsGroups) {
    struct Case {
        const char* raw;
        Args expect;
    } cases[] = {
        {"prog", {"prog"}},
        {"\"C:\\Program Files\\kt.exe\"   a  b", {"C:\\Program Files\\kt.exe", "a", "b"}},
        {"prog \"x y\"z w", {"prog", "x yz", "w"}},
        {"prog @a b@", {"prog", "\"a\x02" "b\""}},
        {"prog ab@c d@e", {"prog", "ab", "\"c\x02" "d\"", "e"}},
        {"prog {1, cfg}x y", {"prog", "{1, cfg}x", "y"}},
        {"prog \"\" end", {"prog", "", "end"}},
        {"prog \"open to the end", {"prog", "open to the end"}},
        {"prog {open", {"prog", "{open"}},
    };
    // Each row covers one rule: quoted program paths, quotes joining neighbouring text, @ groups
    // standing alone, braces kept whole, empty quotes, and unclosed groups running to the end.
    for (const auto& c : cases) EXPECT_EQ(split_command_line(c.raw), c.expect) << c.raw;
}

TEST(CommandLine, JoinedArgvSplitsBackTheSame) {
    // On joining, the path with a space gets quoted, the @ group passes unquoted and so comes back
    // in its 0x02 form, and the empty entry becomes "" and comes back empty.
    Args argv = {"/opt/kt/wintarvo", "C:\\My Dir\\x", "@a b@", "{5,init5w}", "plain", ""};
    std::string raw = join_arguments(argv);
    EXPECT_EQ(split_command_line(raw), (Args{"/opt/kt/wintarvo", "C:\\My Dir\\x", "\"a\x02" "b\"", "{5,init5w}", "plain", ""}));
}

TEST(CommandLine, DriveOptionsAreTakenOut) {
    // Both option forms go with their values; "D:" stays, because this step does not interpret
    // drive arguments.
    Args argv = {"wintarvo", "--drive", "D=/srv/data", "login", "--drive=E=/tmp", "D:"};
    EXPECT_EQ(extract_drive_options(argv), (Args{"D=/srv/data", "E=/tmp"}));
    EXPECT_EQ(argv, (Args{"wintarvo", "login", "D:"}));
}

TEST(CommandLine, QuotedPathAtGroupAndBraces) {
    files::PathMapper mapper("/");
    Args args = split_command_line("wintarvo.exe \"C:\\My Dir\\data\" @a b@ {5,myinit}");
    // The scan takes only {5,myinit}; the @ group before it is neither a brace group nor a drive,
    // so the scan stops there and the quoted path is never reached.
    ArgumentScan scan = scan_arguments(args, mapper);
    // Three are left: the program, the path and the @ group.
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[1], "C:\\My Dir\\data");
    EXPECT_EQ(args[2], std::string("\"a\x02" "b\""));
    EXPECT_EQ(scan.station, 5);
    EXPECT_EQ(scan.configuration_file, "myinit");
    EXPECT_TRUE(scan.working_directory.empty());
}

TEST(ArgumentScan, BracesWithStationAndFiles) {
    struct Case {
        const char* arg;
        std::optional<int> station;
        const char* config;
        const char* printer;
        const char* font;
    } cases[] = {
        {"{12|conf|prn|graf|fnt}", 12, "conf", "prn", "fnt"},
        {"{,conf}", std::nullopt, "conf", "prn5w", "font5w"},
        {"{+7}", 7, "", "prn5w", "font5w"},
        {"{-7}", 7, "", "prn5w", "font5w"},
        {"{x}", std::nullopt, "", "prn5w", "font5w"},
        {"{}", std::nullopt, "", "prn5w", "font5w"},
    };
    // "{-7}" gives 7 because the sign is dropped; "{x}" and "{}" are still brace groups but set no
    // station, and items left out keep the defaults prn5w and font5w.
    for (const auto& c : cases) {
        ArgumentScan scan;
        ASSERT_TRUE(parse_brace_argument(c.arg, scan)) << c.arg;
        EXPECT_EQ(scan.station, c.station) << c.arg;
        EXPECT_EQ(scan.configuration_file, c.config) << c.arg;
        EXPECT_EQ(scan.printer_file, c.printer) << c.arg;
        EXPECT_EQ(scan.font_file, c.font) << c.arg;
    }
    ArgumentScan scan;
    // Without braces the argument is refused.
    EXPECT_FALSE(parse_brace_argument("5,conf", scan));
}

TEST(ArgumentScan, DriveOrDirectoryArgumentSetsWorkingDirectory) {
    files::PathMapper mapper("/");
    mapper.map_drive('D', "/tmp");
    struct Case {
        Args in;
        Args left;
        const char* working;
        const char* search;
        std::optional<int> station;
    } cases[] = {
        {{"prog", "login", "D:"}, {"prog", "login"}, "D:\\", "D:;", std::nullopt},
        {{"prog", "D:\\data\\", "{3}"}, {"prog"}, "D:\\data\\", "D:\\data;", 3},
        // The scan stops at the first other argument.
        {{"prog", "D:", "proc", "{3}"}, {"prog", "D:", "proc"}, "", "", 3},
        // Only the last drive argument is taken.
        {{"prog", "C:", "D:"}, {"prog", "C:"}, "D:\\", "D:;", std::nullopt},
        {{"prog"}, {"prog"}, "", "", std::nullopt},
    };
    // In {prog, D:\data\, {3}} the brace group goes first and then the directory, leaving only
    // prog; in {prog, C:, D:} only D: goes, because taking a directory ends the scan.
    for (const auto& c : cases) {
        Args args = c.in;
        ArgumentScan scan = scan_arguments(args, mapper);
        EXPECT_EQ(args, c.left);
        EXPECT_EQ(scan.working_directory, c.working);
        EXPECT_EQ(scan.search_path, c.search);
        EXPECT_EQ(scan.station, c.station);
    }
}
