/*
 * Checks `describe_system` against fixed texts: a PRETTY_NAME, a NAME plus a single-quoted
 * VERSION, an empty os-release, and '|' inside fields. The live machine is checked only for the
 * shape of its answers.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/system/system_info.h"

using namespace tarvo::sys;

TEST(SystemInfo, DescriptionFromOsReleaseAndKernel) {
    struct Case {
        const char* os_release;
        const char* release;
        const char* machine;
        const char* expect;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "6.1.0-18-amd64", "x86_64",
         "Debian GNU/Linux 12 (bookworm)|6.1.0-18-amd64|64 bit OS|0|"},
        {"NAME=Fedora\nVERSION='39 (Workstation)'\n", "6.5.6", "i686", "Fedora 39 (Workstation)|6.5.6|32 bit OS|0|"},
        {"", "5.10", "aarch64", "Linux|5.10|64 bit OS|0|"},
        {"PRETTY_NAME=\"A|B\"\n", "1|2", "armv7l", "A/B|1/2|32 bit OS|0|"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_system(c.os_release, c.release, c.machine), c.expect);
    std::string live = system_description();
    // There are exactly four separators, because every field has its '|' replaced.
    EXPECT_EQ(std::count(live.begin(), live.end(), '|'), 4);
    EXPECT_EQ(operating_system_kind(), kOsKindLinux);
}

TEST(SystemInfo, MemoryAndStationNumber) {
    // 2048 kB is expected back as bytes.
    EXPECT_EQ(parse_mem_available("MemTotal: 100 kB\nMemFree:  5 kB\nMemAvailable:   2048 kB\n"), 2048u * 1024);
    // With no MemAvailable line the result is 0.
    EXPECT_EQ(parse_mem_available("MemTotal: 100 kB\n"), 0u);
    EXPECT_GT(available_physical_memory(), 0u);
    // The formula is fixed: the same identity gives the same number on every build.
    EXPECT_EQ(station_from_identity("0123456789abcdef0123456789abcdef"),
              station_from_identity("  0123456789abcdef0123456789abcdef\n"));
    EXPECT_EQ(station_from_identity(""), 0);
    // The expected value uses the same modulo 497 as `station_from_identity`, so a change to the
    // hash or the modulus breaks this test.
    EXPECT_EQ(station_from_identity("a"), static_cast<int>(0xE40C292Cu % 497u));  // FNV-1a of "a"
    int live = default_station_number();
    EXPECT_GE(live, 0);
    // 496 is the largest remainder of a division by 497.
    EXPECT_LE(live, 496);
    EXPECT_FALSE(computer_name().empty());
}
