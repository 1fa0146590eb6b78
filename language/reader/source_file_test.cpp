/*
 * Exercises SourceFile::read_line over bytes in memory and over files on disk. A table covers each
 * form: text with LF or CR LF, form feeds, cuts at the capacity, escape groups, compiled lines
 * ending in 0x7F, and the Windows and 16-bit charsets. The file tests read sources long enough to
 * cross buffer blocks, then seek back to a noted offset and line number and check that reading
 * goes on line by line. Most tests use a FakeEnvironment; one uses the default ReaderEnvironment
 * so that real code-page conversion is checked.
 */
#include "language/reader/source_file.h"

#include <gtest/gtest.h>

#include <tuple>

#include "language/reader/fake_environment_test_support.h"

namespace tarvo {
namespace {

using testing_support::FakeEnvironment;
using testing_support::TempDir;
using namespace std::string_literals;

// Drains a source by calling read_line until it returns false, passing the same capacity each
// time; the 100000-line cap turns a source that never reports its end into a failed comparison
// instead of a hung test.
std::vector<std::string> all_lines(SourceFile& src, ReaderEnvironment& env, std::size_t capacity = 4096) {
    std::vector<std::string> out;
    std::string line;
    while (src.read_line(line, capacity, env)) {
        out.push_back(line);
        if (out.size() > 100000) break;  // never loop forever on a fault
    }
    return out;
}

// One row of the delivery table: the bytes and options the source is built from, the capacity
// passed to every read_line, and the exact lines expected, with `what` naming the row in failure
// output.
struct DeliveryCase {
    const char* what;
    SourceOptions options;
    std::string bytes;
    std::size_t capacity;
    std::vector<std::string> lines;
};

// Fields are compiled, preprocess, charset in that order; every preset leaves preprocess off, so
// conditional-section lines are never interpreted here.
constexpr SourceOptions kText{};
constexpr SourceOptions kCompiled{true, false, TextCharset::internal};
constexpr SourceOptions kWindows{false, false, TextCharset::windows};
constexpr SourceOptions kWide{false, false, TextCharset::wide};

// 16-bit little-endian text from code units.
std::string wide(std::initializer_list<char16_t> units) {
    // Each code unit becomes two bytes, low byte first: 0x20AC gives 0xAC then 0x20, and the mark
    // 0xFEFF gives 0xFF then 0xFE.
    std::string s;
    for (char16_t u : units) {
        s.push_back(static_cast<char>(u & 0xFF));
        s.push_back(static_cast<char>(u >> 8));
    }
    return s;
}

TEST(SourceFile, DeliversLinesOfEveryForm) {
    // Rows to note: a form feed comes out as a line of its own even in mid-line; a cut keeps
    // escape groups whole, so capacity 4 drops a whole group and leaves "ab" while capacity 6
    // keeps it; in compiled form a 0x7F inside a jump offset, a binary value or an escape group
    // does not end the line; in 16-bit form 0x20AC becomes a four-byte group, so capacity 5 after
    // "ab" leaves it out.
    const std::vector<DeliveryCase> cases = {
        {"lf ends lines", kText, "a\nb\n", 4096, {"a", "b"}},
        {"last line without lf", kText, "a\nb", 4096, {"a", "b"}},
        {"cr lf", kText, "a\r\nb\r\n", 4096, {"a", "b"}},
        {"empty lines", kText, "\n\nx\n", 4096, {"", "", "x"}},
        {"form feed line", kText, "a\n\f\nb\n", 4096, {"a", "\f", "b"}},
        {"form feed with cr lf", kText, "\f\r\nx\r\n", 4096, {"\f", "x"}},
        {"form feed ends a line", kText, "ab\fcd\n", 4096, {"ab", "\f", "cd"}},
        {"two form feeds", kText, "\f\f\n", 4096, {"\f", "\f"}},
        {"long line cut, rest dropped", kText, "abcdefgh\nxy\n", 4, {"abcd", "xy"}},
        {"cut never splits an escape group", kText, "ab\x02\xFD\x41\x01z\n", 4, {"ab"}},
        {"escape group kept whole at the cut", kText, "ab\x02\xFD\x41\x01z\n", 6, {"ab\x02\xFD\x41\x01"}},
        {"escape group holding an lf byte", kText, "a\x02\xFD\x0A\x01" "b\nc\n", 4096, {"a\x02\xFD\x0A\x01" "b", "c"}},
        {"compiled: 0x7F ends lines", kCompiled, "\x06\x0F" "x\x7F\x7F", 4096, {"\x06\x0F" "x", ""}},
        {"compiled: jump offset holding 0x7F", kCompiled, "\x1E\x7F\x00\x00\x7F\x00\x00\x7F"s, 4096,
         {"\x1E\x7F\x00\x00"s, "\x00\x00"s}},
        {"compiled: binary value holding 0x7F", kCompiled, "\x00\x00" "a\x01\x7F\x7F" "b\x7F"s, 4096,
         {"\x00\x00" "a\x01\x7F\x7F" "b"s}},
        {"compiled: escape group holding 0x7F", kCompiled, "\x00\x00\x02\xFD\x7F\x00\x7F"s, 4096,
         {"\x00\x00\x02\xFD\x7F\x00"s}},
        {"compiled: statement without text", kCompiled, "\x01\x05\x7F\x01\x05" "a\x7F", 4096, {"\x01\x05", "\x01\x05" "a"}},
        {"compiled: data block lines as written", kCompiled,
         "\x1F" ".edt\x7F\x01\x7F\x7F" "z\x7F\x1F\x7F\x01\x05\x7F", 4096,
         {"\x1F" ".edt", "\x01\x7F\x7F" "z", "\x1F", "\x01\x05"}},
        {"compiled: cut keeps the code", kCompiled, "\x06\x0F" "abcdef\x7F", 4, {"\x06\x0F" "ab"}},
        {"windows page converted", kWindows, "\xE1\xF8 x\r\n", 4096, {"\xC1\xD2 x"}},
        {"windows page keeps escape groups", kWindows, "\xE1\x02\xFD\xE1\x00\xE1\n"s, 4096, {"\xC1\x02\xFD\xE1\x00\xC1"s}},
        {"16-bit with mark, cr lf, form feed", kWide,
         wide({0xFEFF, 'a', 0x00E1, 0x20AC, '\r', '\n', 0x016F, '\n', '\f', '\n', 'x'}), 4096,
         {"a\xC1\x02\xFD\xAC\x20", "\xCA", "\f", "x"}},
        {"16-bit character holding lf bytes", kWide, wide({0x0A0A, 'b', '\n'}), 4096, {"\x02\xFD\x0A\x0A" "b"}},
        {"16-bit long line cut on a character", kWide, wide({'a', 'b', 0x20AC, '\n', 'c'}), 5, {"ab", "c"}},
    };
    // One environment serves every row, and each row gets a fresh source over its own bytes.
    FakeEnvironment env;
    for (const auto& c : cases) {
        auto src = SourceFile::from_bytes(c.bytes, c.options);
        EXPECT_EQ(all_lines(*src, env, c.capacity), c.lines) << c.what;
    }
}

TEST(SourceFile, CodePagesOfThePlainEnvironment) {
    // The default environment converts through the system's code-page tables.
    ReaderEnvironment env;
    // The input has the same shape as the Windows rows of the table, but it runs through the
    // default environment, so the expected bytes come from the real conversion.
    auto win = SourceFile::from_bytes("P\xF8\xEDli\x9A \xE1\n", kWindows);
    EXPECT_EQ(all_lines(*win, env), std::vector<std::string>{"P\xD2\xC9li\xD3 \xC1"});
    auto wide16 = SourceFile::from_bytes(wide({0x0159, 0x00E1, 0x20AC, '\n'}), kWide);
    EXPECT_EQ(all_lines(*wide16, env), std::vector<std::string>{"\xD2\xC1\x02\xFD\xAC\x20"});
}

TEST(SourceFile, FileAcrossBlocksWithSeekBack) {
    TempDir dir;
    // Long enough to need several buffer blocks, in both byte and 16-bit form.
    std::string text, wide_text;
    for (int i = 0; i < 30000; ++i) {
        std::string line = "line " + std::to_string(i);
        text += line + "\r\n";
        for (char c : line + "\n") wide_text += wide({static_cast<char16_t>(c)});
    }
    FakeEnvironment env;
    for (auto [name, bytes, options] : {std::tuple{"t.cmd", text, kText}, std::tuple{"w.txt", wide_text, kWide}}) {
        auto src = SourceFile::open(dir.write(name, bytes), options);
        ASSERT_TRUE(src);
        std::string line;
        std::uint64_t mark = 0;
        long mark_line = 0;
        for (int i = 0; i < 30000; ++i) {
            if (i == 20000) {
                mark = src->offset();
                mark_line = src->line_number();
            }
            ASSERT_TRUE(src->read_line(line, 4096, env)) << name << " " << i;
            ASSERT_EQ(line, "line " + std::to_string(i)) << name;
        }
        // Once the last line has been read, the source reports its end.
        EXPECT_FALSE(src->read_line(line, 4096, env));
        src->seek(mark, mark_line);
        ASSERT_TRUE(src->read_line(line, 4096, env));
        EXPECT_EQ(line, "line 20000") << name;
        // seek restores the line count it is given, and reading one line raises that count to
        // 20001.
        EXPECT_EQ(src->line_number(), 20001) << name;
    }
    // A path that does not exist makes open return nullptr; it does not yield a source that fails
    // later.
    EXPECT_EQ(SourceFile::open(dir.path() / "missing.cmd", kText), nullptr);
}

// Going back a few lines (a loop) stays within the block in memory; going
// back into an earlier block reads it again; either way reading then goes on
// across the following blocks line by line.
TEST(SourceFile, SeekBackWithinTheBlockAndIntoAnEarlierOne) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 30000; ++i) text += "line " + std::to_string(i) + "\r\n";
    FakeEnvironment env;
    auto src = SourceFile::open(dir.write("s.cmd", text), kText);
    ASSERT_TRUE(src);
    // offsets[i] is the offset noted just before line i was first read; later passes reuse it and
    // do not note it again.
    std::vector<std::uint64_t> offsets;
    std::string line;
    auto read_from = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            if (static_cast<std::size_t>(i) == offsets.size()) offsets.push_back(src->offset());
            ASSERT_TRUE(src->read_line(line, 4096, env)) << i;
            ASSERT_EQ(line, "line " + std::to_string(i));
            // line_number counts the lines read, so after line i it is i + 1; this also holds
            // after each seek, which is given the index of its target line.
            ASSERT_EQ(src->line_number(), i + 1);
        }
    };
    read_from(0, 100);
    src->seek(offsets[90], 90);  // within the first block
    read_from(90, 8000);         // on across its end
    src->seek(offsets[7990], 7990);
    read_from(7990, 8000);
    src->seek(offsets[10], 10);  // back into the first block
    read_from(10, 30000);
    EXPECT_FALSE(src->read_line(line, 4096, env));
}

}  // namespace
}  // namespace tarvo
