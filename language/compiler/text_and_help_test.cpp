/*
 * Tests the text-table builder, the help compiler and the trtxt and trhlp commands that run them
 * over files. A text table is a run of 16-bit little-endian offsets, one more than the lines,
 * followed by the line texts, and text_table_entry reads entries counted from 1. A compiled help
 * file starts with a four-byte entry count and four-byte index entries, then the chapters as
 * length-prefixed lines. Size limits throw kOutOfMemory, while bad help source gives counted
 * messages and empty output.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/messages/tarvo_error.h"
#include "language/compiler/compiler_errors.h"
#include "language/compiler/compiler_test_support.h"
#include "language/compiler/help_compiler.h"
#include "language/compiler/text_table.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

namespace tarvo::compiled {
namespace {

namespace fs = std::filesystem;
using testing::B;
using testing::I;

// --- text tables -------------------------------------------------------------------

TEST(TextTable, PinnedBytes) {
    std::string long_line(70, 'x');
    // Worked: five offsets fill 10 bytes, so the text starts at 10. Ahoj ends at 14, and Svete!
    // ends at 20 with its \r dropped. The empty line repeats 20, and the 70-character line is cut
    // to 66, ending at 86. An empty source yields the lone offset 2.
    std::string table = build_text_table("Ahoj\r\nSvete!\n\n" + long_line + "\n");
    EXPECT_EQ(table, B({10, 0, 14, 0, 20, 0, 20, 0, 86, 0}) + "AhojSvete!" + std::string(66, 'x'));
    EXPECT_EQ(text_table_entry(table, 1), "Ahoj");
    EXPECT_EQ(text_table_entry(table, 2), "Svete!");
    EXPECT_EQ(text_table_entry(table, 3), "");
    EXPECT_EQ(text_table_entry(table, 4), std::string(66, 'x'));
    EXPECT_EQ(text_table_entry(table, 5), std::nullopt);
    // Index 0 and one past the last line give no entry, not an empty one.
    EXPECT_EQ(text_table_entry(table, 0), std::nullopt);
    EXPECT_EQ(build_text_table(""), B({2, 0}));
}

TEST(TextTable, EntriesPastTheFirstGroupOf255) {
    std::string source;
    for (int i = 1; i <= 300; ++i) source += "m" + std::to_string(i) + "\n";
    std::string table = build_text_table(source);
    EXPECT_EQ(text_table_entry(table, 255), "m255");
    EXPECT_EQ(text_table_entry(table, 256), "m256");
    EXPECT_EQ(text_table_entry(table, 300), "m300");
}

TEST(TextTable, EscapeGroupCountsAsOneCharacter) {
    std::string wide = B({2, 0xFD, 0x41, 0x01});
    // Worked: 65 letters plus the four-byte group make 66 characters, the limit seen above, so the
    // group is kept whole and zz is cut.
    std::string table = build_text_table(std::string(65, 'a') + wide + "zz\n");
    EXPECT_EQ(text_table_entry(table, 1), std::string(65, 'a') + wide);
}

TEST(TextTable, TooLargeForSixteenBitOffsets) {
    std::string source;
    // 1100 lines of 60 bytes make 66000 bytes of text, more than a 16-bit offset reaches, so
    // building throws.
    for (int i = 0; i < 1100; ++i) source += std::string(60, 'a') + "\n";
    try {
        build_text_table(source);
        ADD_FAILURE() << "accepted";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), kOutOfMemory);
    }
}

// --- help files --------------------------------------------------------------------

HelpResult help(const std::string& source, std::vector<std::string>* messages = nullptr) {
    auto lines = text_source(source);
    return compile_help(*lines, [messages](std::string_view m) {
        if (messages) messages->emplace_back(m);
    });
}

TEST(HelpCompiler, PinnedBytes) {
    // Worked: three entries make the header 4 + 12 = 16 bytes, and entry 1 is 0x4002 = 16·1024 +
    // 2, that is, position 16 with two lines. Uvod takes 5 bytes and viz {{2}} takes 10, so
    // chapter 2 begins at 31 and its entry is 0x7C01 = 31·1024 + 1. The form-feed line is neither
    // stored nor counted.
    HelpResult r = help("<<< 3\n>>> 1\nUvod\n\f\nviz {{2}}\n>>> 2\nDruha\n");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.bytes, B({3, 0, 0, 0,                    // index entries
                          0x02, 0x40, 0, 0,              // chapter 1: position 16, 2 lines
                          0x01, 0x7C, 0, 0,              // chapter 2: position 31, 1 line
                          0, 0, 0, 0,                    // chapter 3 does not exist
                          4}) + "Uvod" + B({9}) + "viz {{2}}" + B({5}) + "Druha");
}

TEST(HelpCompiler, IndexSizeChapterZeroAndLongChapters) {
    std::string many;
    for (int i = 0; i < 1100; ++i) many += "l\n";
    // The declaration gives an index of 10 entries here, so the chapters start at 4 + 40 = 44.
    HelpResult r = help("<<< 2,10\n>>> 0\npreface\n>>> 2\n" + many);
    ASSERT_TRUE(r.ok());
    ASSERT_GE(r.bytes.size(), 44u);
    EXPECT_EQ(r.bytes.substr(0, 4), B({10, 0, 0, 0}));
    std::uint32_t entry = 0;
    // Chapter 2's entry, bytes 8-11, read little-endian.
    for (int i = 0; i < 4; ++i) entry |= static_cast<std::uint32_t>(static_cast<unsigned char>(r.bytes[8 + i])) << (8 * i);
    // The line count sits in the low ten bits, so 1100 lines stop at 1023, each stored as a length
    // byte and one letter.
    EXPECT_EQ(entry % 1024, 1023u);
    EXPECT_EQ(entry / 1024, 44u);  // right after the index: chapter 0 is not stored
    EXPECT_EQ(r.bytes.size(), 44u + 1023u * 2u);

    HelpResult d = help(">>> 500\nx\n");  // 500 chapters without a declaration
    EXPECT_TRUE(d.ok());
}

struct HelpMessageCase {
    const char* source;
    std::vector<std::string> messages;
    int errors;
};

class HelpMessages : public ::testing::TestWithParam<HelpMessageCase> {};

TEST_P(HelpMessages, Shown) {
    std::vector<std::string> messages;
    HelpResult r = help(GetParam().source, &messages);
    std::vector<std::string> expected;
    for (const std::string& m : GetParam().messages) expected.push_back(I(m));
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(r.errors, GetParam().errors);
    EXPECT_EQ(r.bytes.empty(), GetParam().errors > 0);
}

// A repeated chapter, a chapter above the declared count and a reference to 501 are errors. The
// reference to the absent chapter 7 passes, and an empty chapter only warns, so its output is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelpMessages,
    ::testing::Values(HelpMessageCase{">>> 1\na\n>>> 1\nb\n", {"Číslo kapitoly se opakuje: 00001"}, 1},
                      HelpMessageCase{"<<< 2\n>>> 3\nx\n>>> 1\ny\n", {"Nesprávné kapitola helpu: 00003"}, 1},
                      HelpMessageCase{">>> 1\nsee {{501}} and {{7}}\n", {"Nesprávné číslo odkazu: 00501"}, 1},
                      HelpMessageCase{">>> 1\n>>> 2\nx\n", {"Prázdná kapitola: 00001"}, 0}),
    test_support::case_names([](const auto& c) { return std::string(c.source); }));

TEST(HelpCompiler, EmptySourceAndSourceWithoutChapters) {
    // These two kinds of source throw distinct numbers instead of counting messages.
    const std::pair<const char*, int> cases[] = {{"", kHelpEmptySource}, {"just text\n", kHelpWithoutChapters}};
    for (auto [source, number] : cases) {
        try {
            help(source);
            ADD_FAILURE() << "accepted: " << source;
        } catch (const TarvoError& e) {
            EXPECT_EQ(e.number(), number);
        }
    }
}

// A chapter count the chapter table cannot hold is error 32 before the
// table is allocated: the child runs with its address space held to what it
// has plus 64 MB, where a table of 99,999,999 chapters (400 MB) cannot be had.
TEST(HelpCompiler, AChapterCountBeyondTheTableIsRefusedBeforeItIsAllocated) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves address space of its own";
#else
    // The limit is set only in the forked child, so the rest of the suite keeps its address space.
    // The exit code reports the outcome: 0 for kOutOfMemory, 2 if accepted, 3 for another error, 4
    // for another exception, and 1 when VmSize was not read or the limit not set.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 1;
        std::ifstream status("/proc/self/status");
        std::string line;
        rlim_t used = 0;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0) used = static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
        struct rlimit limit {used + (rlim_t{64} << 20), used + (rlim_t{64} << 20)};
        if (used > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0) {
            try {
                help("<<< 99999999\n>>> 1\nx\n");
                code = 2;
            } catch (const TarvoError& e) {
                code = e.number() == kOutOfMemory ? 0 : 3;
            } catch (...) {
                code = 4;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
    // The largest table that fits is accepted, one more chapter is refused.
    EXPECT_FALSE(help("<<< 1048574\n>>> 1\nx\n").bytes.empty());
    try {
        help("<<< 1048575\n>>> 1\nx\n");
        ADD_FAILURE() << "accepted";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), kOutOfMemory);
    }
}

// --- the commands over files -----------------------------------------------------------

TEST(TextAndHelpCommands, WriteTheirFiles) {
    test_support::TempDir scratch("trtxt");
    ASSERT_FALSE(scratch.path.empty());
    fs::path dir = scratch.path;
    // Written in binary mode so the bytes reach the commands unchanged.
    std::ofstream(dir / "chb.txt", std::ios::binary) << "Chyba jedna\nChyba dva\n";
    std::ofstream(dir / "h.hlp", std::ios::binary) << ">>> 1\ntext\n";
    auto read = [&](const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    // With a source alone, the table goes to chb., the source name without its extension.
    trtxt((dir / "chb.txt").string());
    EXPECT_EQ(text_table_entry(read("chb."), 2), "Chyba dva");
    // A second name after a comma sets the output, and blanks around both names are ignored.
    trtxt(" " + (dir / "chb.txt").string() + " , " + (dir / "other.tab").string());
    EXPECT_EQ(read("other.tab"), read("chb."));

    // Given the name without .hlp, trhlp reads h.hlp and writes h.xhl holding exactly what
    // compile_help returns.
    EXPECT_TRUE(trhlp((dir / "h").string(), nullptr));
    auto lines = text_source(">>> 1\ntext\n");
    EXPECT_EQ(read("h.xhl"), compile_help(*lines, nullptr).bytes);
    std::ofstream(dir / "bad.hlp", std::ios::binary) << ">>> 1\n>>> 1\nx\n";
    // A source with a counted error returns false and leaves no output file.
    EXPECT_FALSE(trhlp((dir / "bad.hlp").string(), nullptr));
    EXPECT_FALSE(fs::exists(dir / "bad.xhl"));

    // never written over the source
    EXPECT_THROW(trtxt((dir / "chb.txt").string() + "," + (dir / "chb.txt").string()), TarvoError);
    // The refused call has left the source intact.
    EXPECT_EQ(text_table_entry(build_text_table(read("chb.txt")), 2), "Chyba dva");
    // Names differing only in case count as the same file.
    EXPECT_THROW(trhlp((dir / "h.hlp").string() + "," + (dir / "H.HLP").string(), nullptr), TarvoError);
    EXPECT_EQ(read("h.hlp"), ">>> 1\ntext\n");

    // A missing source throws kCannotOpenFile.
    try {
        trtxt((dir / "missing.txt").string());
        ADD_FAILURE() << "no error";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), kCannotOpenFile);
    }
}

}  // namespace
}  // namespace tarvo::compiled
