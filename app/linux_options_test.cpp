/*
 * Tests parse_linux_options through parse, which puts the program name in front as argv has it.
 * One test reads a full set of options and checks where the runtime arguments begin. The other
 * feeds each refused form and expects a UsageError.
 */
#include "app/linux_options.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

LinuxOptions parse(std::vector<const char*> args) {
    args.insert(args.begin(), "wintarvo");
    return parse_linux_options(static_cast<int>(args.size()), args.data());
}

TEST(LinuxOptions, ReadsOptionsUpToTheRuntimeArguments) {
    // "faktury" ends the options, so the later "--not-an-option" is kept as a runtime argument
    // instead of being rejected.
    auto o = parse({"--headless", "--keys", "a.keys", "--screen-dump=s.txt", "--canvas-dump", "c.png", "--screen",
                    "1920x1080", "--drive", "d=/data", "--drive=E=rel/dir", "faktury", "--not-an-option", "{5}"});
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.keys, "a.keys");
    EXPECT_EQ(o.screen_dump, "s.txt");
    EXPECT_EQ(o.canvas_dump, "c.png");
    EXPECT_EQ(o.screen_width, 1920);
    EXPECT_EQ(o.screen_height, 1080);
    ASSERT_EQ(o.drives.size(), 2u);
    EXPECT_EQ(o.drives[0], (std::pair<char, std::string>{'D', "/data"}));
    EXPECT_EQ(o.drives[1], (std::pair<char, std::string>{'E', "rel/dir"}));
    EXPECT_EQ(o.arguments, (std::vector<std::string>{"wintarvo", "faktury", "--not-an-option", "{5}"}));

    EXPECT_TRUE(parse({"--terminal", "zakfakt"}).terminal);
    EXPECT_FALSE(o.terminal);

    // The lone "--" is dropped and the "--keys" after it becomes a runtime argument, so no value
    // is demanded and the size stays 1280x1024.
    auto d = parse({"--", "--keys"});
    EXPECT_FALSE(d.headless);
    EXPECT_EQ(d.screen_width, 1280);
    EXPECT_EQ(d.screen_height, 1024);
    EXPECT_EQ(d.arguments, (std::vector<std::string>{"wintarvo", "--keys"}));
}

TEST(LinuxOptions, RefusesBadOptions) {
    const std::vector<std::vector<const char*>> cases = {
        {"--keys"},            {"--screen", "1280"},   {"--screen", "100x100"}, {"--screen=axb"},
        {"--drive", "/data"},  {"--drive", "D:/x"},    {"--drive", "D="},       {"--headless=yes"},
        {"--bogus"},           {"--terminal=1"},       {"--terminal", "--headless"}, {"--keys", "k", "--terminal"},
    };
    // Streams the case's first argument into the failure message to show which case did not throw.
    for (const auto& c : cases) EXPECT_THROW(parse(c), UsageError) << c[0];
}

}  // namespace
}  // namespace tarvo
