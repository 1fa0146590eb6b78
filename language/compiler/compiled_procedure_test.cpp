/*
 * Checks that compiled files split into the same lines whatever their payload bytes hold. It also
 * checks that damaged or randomly mutated files either load with every target on a line start or
 * are refused with the damaged-file error, and that labels resolve with subroutine scope. Further
 * tests cover the scramble round trip and compiled lines expanding to text that recompiles to the
 * same bytes. Most tests compile a source in memory with compile_text and load it with from_bytes,
 * while the damaged cases build the bytes by hand with B and file_of.
 */
#include "language/compiler/compiled_procedure.h"

#include <gtest/gtest.h>

#include "host/messages/tarvo_error.h"
#include "language/compiler/compiler_errors.h"
#include "language/compiler/compiler_test_support.h"
#include "language/compiler/crt_scramble.h"
#include "language/reader/reader_environment.h"
#include "language/reader/source_file.h"
#include "tests/support/case_name.h"

namespace tarvo::compiled {
namespace {

using testing::B;
using testing::compile_text;
using testing::file_of;

// The line terminator as a one-byte string, used to assemble the expected bytes.
const std::string E = B({0x7F});

// --- payloads equal to the terminator ------------------------------------------------

TEST(CompiledPayloads, ResolvedOffsetEqualToTerminator) {
    // The label lands at offset 0x7F: the .goto carries 30 0x7F 0 0.
    std::string source = ".goto a\n" + std::string(105, 'y') + "\n.a:\n.sets x=1\n";
    // The four lines are the jump, the long text line, the label's line and the .sets statement
    // that the label points to.
    auto out = compile_text(source);
    ASSERT_TRUE(out.result.ok());
    auto p = CompiledProcedure::from_bytes(out.result.bytes);
    ASSERT_EQ(p.labels().size(), 1u);
    ASSERT_EQ(p.labels()[0].offset, 0x7Fu);
    // The jump line is kind 30, then the offset 0x7F 0 0, then the real terminator. A scan that
    // stopped at the first 0x7F would cut this line after one byte.
    EXPECT_EQ(out.result.bytes.substr(p.text_start(), 5), B({30, 0x7F, 0, 0, 0x7F}));
    ASSERT_EQ(p.line_starts().size(), 4u);
    EXPECT_EQ(p.expand(p.line_starts()[0]), ".goto a");
    EXPECT_EQ(p.expand(0x7F), ".sets x=1");
    // The next line begins five bytes on, past the embedded 0x7F.
    EXPECT_EQ(p.next_line(p.text_start()), p.text_start() + 5);
}

TEST(CompiledPayloads, EscapeGroupAndBinaryValueAreSteppedOver) {
    // Both payloads embed 0x7F: one inside a quoted .sets value and one inside a raw data-block
    // line.
    std::string wide = B({2, 0xFD, 0x7F, 0x00});
    std::string binary = B({1, 0x7F, 0x7F});
    auto out = compile_text(".sets x=\"" + wide + "\"\n.edt\n" + binary + "z\n.ddt\ncopy " + binary + "\n");
    ASSERT_TRUE(out.result.ok());
    EXPECT_EQ(out.result.bytes, file_of(B({6, 31}) + "x=\"" + wide + "\"" + E + B({31}) + ".edt" + E + binary + "z" + E +
                                        B({31}) + E + B({10, 7}) + binary + E));
    auto p = CompiledProcedure::from_bytes(out.result.bytes);
    // The five lines are the .sets line, the .edt opening line, the raw line, the closing mark
    // alone and the copy line.
    ASSERT_EQ(p.line_starts().size(), 5u);
    EXPECT_EQ(*p.line_at(p.line_starts()[2]), binary + "z");
    // Inside the block the binary value is read raw, yet line_end still steps over its two bytes.
    EXPECT_EQ(p.context_at(p.line_starts()[2]), LineContext::raw);
    // On the first line the stepping ends exactly one byte before the second line start.
    EXPECT_EQ(line_end(out.result.bytes, p.line_starts()[0], LineContext::statement), p.line_starts()[1] - 1u);
}

// The runtime's line reader splits a compiled file into the same lines.
TEST(CompiledPayloads, LineReaderSeesTheSameLines) {
    // The source mixes a jump to offset 0x7F, an escape group, a raw binary value and an empty raw
    // line, plus a macro and '%' lines.
    std::string source = ".goto a\n" + std::string(105, 'y') + "\n.a:\n.sets x=\"" + B({2, 0xFD, 0x7F, 0x7F}) +
                         "\"\n.edt\n" + B({1, 0x7F, 0x41}) + "\n\n.ddt\n.macro m x\n.beep\n.end_macro\n%zuz\nr\n%\n";
    auto out = compile_text(source);
    ASSERT_TRUE(out.result.ok());
    auto p = CompiledProcedure::from_bytes(out.result.bytes);
    SourceOptions options;
    options.compiled = true;
    // The reader gets only the compiled lines, without the header and label table.
    auto file = SourceFile::from_bytes(out.result.bytes.substr(p.text_start()), options);
    ReaderEnvironment env;
    std::string line;
    std::size_t i = 0;
    while (file->read_line(line, 4096, env)) {
        ASSERT_LT(i, p.line_starts().size());
        EXPECT_EQ(line, *p.line_at(p.line_starts()[i])) << "line " << i;
        ++i;
    }
    // Equal counts mean neither side finds an extra line or misses one.
    EXPECT_EQ(i, p.line_starts().size());
}

TEST(CompiledPayloads, GroupCutShortAtTheLineEndIsRefused) {
    // The binary-value marker is followed by only one byte before the line end, so the compiler
    // reports one error and writes nothing.
    auto out = compile_text(std::string("x") + B({1, 'a'}) + "\n");
    EXPECT_EQ(out.result.errors, 1);
    EXPECT_TRUE(out.result.bytes.empty());
}

// --- a damaged file is an error, never a wild jump ------------------------------------

struct DamagedCase {
    const char* what;
    std::string bytes;
};

class DamagedFile : public ::testing::TestWithParam<DamagedCase> {};

// Only a TarvoError with the damaged-file number passes. A load that succeeds is a failure, and
// any other exception escapes the test.
TEST_P(DamagedFile, IsRejected) {
    try {
        CompiledProcedure::from_bytes(GetParam().bytes, "x.cmp");
        ADD_FAILURE() << GetParam().what << ": accepted";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), kDamagedCompiledFile) << GetParam().what;
    }
}

// Six bytes plus the three offset bytes that each case appends make a 9-byte table, so the text
// starts at 13.
const std::string kLabelA = B({1, 'a', 1, 0, 2, 0});  // name a, alone, line 2; offset follows

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFile,
    ::testing::Values(
        DamagedCase{"shorter than the header", B({0, 0})},
        DamagedCase{"label table past the end", B({50, 0, 0, 0, 0x7F})},
        DamagedCase{"label table length huge", B({0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        DamagedCase{"label entry past the table", B({4, 0, 0, 0, 9, 'a', 0, 0, 0x7F})},
        DamagedCase{"label offset past the end", B({9, 0, 0, 0}) + kLabelA + B({40, 0, 0, 0x7F})},
        DamagedCase{"label offset inside the table", B({9, 0, 0, 0}) + kLabelA + B({4, 0, 0, 0x7F})},
        DamagedCase{"label offset inside a line", B({9, 0, 0, 0}) + kLabelA + B({14, 0, 0, 6, 5, 0x7F})},
        DamagedCase{"end marker without entry", B({8, 0, 0, 0, 0, 8, 0, 1, 0, 12, 0, 0, 0x7F})},
        DamagedCase{"bad label kind", B({9, 0, 0, 0, 1, 'a', 7, 0, 1, 0, 13, 0, 0, 0x7F})},
        DamagedCase{"jump past the end", file_of(B({30, 200, 0, 0, 0x7F}))},
        DamagedCase{"jump into the header", file_of(B({30, 1, 0, 0, 0x7F}))},
        DamagedCase{"jump inside a line", file_of(B({30, 5, 0, 0, 0x7F}))},
        DamagedCase{"jump offset cut short", file_of(B({29, 4, 0x7F}))},
        DamagedCase{"line without its end", file_of(B({6, 5}) + "x")},
        DamagedCase{"unknown group", file_of(B({23, 1, 0x7F}))},
        DamagedCase{"unknown code", file_of(B({1, 126, 0x7F}))},
        DamagedCase{"group 19 is not used", file_of(B({19, 1, 0x7F}))},
        DamagedCase{"data block never ended", file_of(B({31}) + ".edt" + E + "x")},
        DamagedCase{"data block without its opening", file_of(B({31, 0x7F}))}),
    test_support::case_names([](const auto& c) { return std::string(c.what); }));

// Flipped and cut bytes anywhere: the file loads with every target on a line
// start, or it is refused; nothing else.
TEST(CompiledFile, MutatedFilesLoadSoundlyOrAreRefused) {
    // The source covers labels, a subroutine with an inner label, a call, gotos and a data block,
    // so mutations can reach every kind of check.
    auto out = compile_text(".a:\n.s:(x)\n.b: .sets y=1\n.goto b\n.end_call\n.call s(1)\n.goto a\n.edt\nd\n.ddt\n");
    ASSERT_TRUE(out.result.ok());
    const std::string good = out.result.bytes;
    std::uint32_t seed = 12345;
    // A fixed-seed linear congruential generator that returns 15 bits, so every run tries the same
    // mutations.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    int loaded = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = good;
        int changes = 1 + static_cast<int>(next() % 3);
        // Each round overwrites one to three random bytes, and every seventh round also cuts the
        // file short.
        for (int c = 0; c < changes; ++c) bytes[next() % bytes.size()] = static_cast<char>(next() & 0xFF);
        if (round % 7 == 0) bytes.resize(next() % bytes.size());
        try {
            auto p = CompiledProcedure::from_bytes(bytes);
            ++loaded;
            for (const Label& l : p.labels()) {
                // Every label of a loaded file must sit on a line start. The end of the file is
                // left out because line_at gives nullopt there.
                if (l.offset < p.bytes().size()) {
                    EXPECT_TRUE(p.line_at(l.offset).has_value());
                }
            }
            for (std::uint32_t start : p.line_starts()) {
                // Dereferenced without a check, since every recorded line start has a line.
                std::string_view line = *p.line_at(start);
                if (p.context_at(start) == LineContext::statement && !line.empty() &&
                    static_cast<unsigned char>(line[0]) >= kResolvedCall &&
                    static_cast<unsigned char>(line[0]) <= kResolvedGoto) {
                    std::uint32_t to = static_cast<unsigned char>(line[1]) |
                                       (static_cast<unsigned char>(line[2]) << 8) |
                                       (static_cast<unsigned char>(line[3]) << 16);
                    // A jump target must be the end of the file or a line start.
                    EXPECT_TRUE(to == p.bytes().size() || p.line_at(to).has_value());
                }
                // expand must run on every line of a loaded file without going wrong.
                p.expand(start);
            }
        } catch (const TarvoError& e) {
            ++refused;
            EXPECT_EQ(e.number(), kDamagedCompiledFile);
        }
    }
    // Both outcomes must occur, so the mutations neither always break the file nor never do.
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}

TEST(CompiledFile, SoundFileLoadsAndFindsLabels) {
    // Two labels named g: one inside subroutine s, the other outside it.
    auto out = compile_text(".g:\n.s:(a)\n.g:\n.end_call\n.goto g\n");
    ASSERT_TRUE(out.result.ok());
    auto p = CompiledProcedure::from_bytes(out.result.bytes);
    // One byte past the subroutine entry lies inside s, so the inner g is found before the outer
    // one.
    const Label* inner = p.find_label("g", p.labels()[1].offset + 1);
    const Label* outer = p.find_label("g", p.line_starts().back());
    ASSERT_TRUE(inner && outer);
    EXPECT_EQ(inner->kind, kLabelAlone | kLabelInSubroutine);
    EXPECT_EQ(outer->kind, kLabelAlone);
    // A subroutine entry is not a jump target, so the name s is not found as a label.
    EXPECT_EQ(p.find_label("s", 0), nullptr);
    ASSERT_NE(p.find_subroutine("s"), nullptr);
    // g is a label only and has no subroutine entry.
    EXPECT_EQ(p.find_subroutine("g"), nullptr);
}

// --- scrambled form ---------------------------------------------------------------

TEST(CrtScramble, FixedAndReversible) {
    // Pinned: a different permutation would make every existing .crt unreadable.
    EXPECT_EQ(scramble(B({0, 0, 0})), B({0x95, 0xA5, 0xB5}));
    // Three passes over every byte value make 768 bytes, so the position added during scrambling
    // wraps past 255 and the round trip is tested there too.
    std::string all;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string s = scramble(all);
    EXPECT_NE(s, all);
    EXPECT_EQ(unscramble(s), all);
}

// --- a compiled line back as text ----------------------------------------------------

struct ExpandCase {
    std::string line;
    const char* target;
    const char* text;
};

class ExpandLine : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandLine, Text) {
    EXPECT_EQ(expand_line(GetParam().line, GetParam().target), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandLine,
    ::testing::Values(ExpandCase{B({6, 15}) + "x", "", ".goto x"},
                      ExpandCase{B({6, 5}) + "#1", "", ".close #1"},
                      ExpandCase{B({6, 5}), "", ".close"},
                      ExpandCase{B({1, 36}) + "10,5", "", ".xy 10,5"},
                      ExpandCase{B({6, 16}) + "(a)", "", ".if(a)"},
                      ExpandCase{B({17, 5}) + "1)", "", ".pr(1)"},
                      ExpandCase{B({10, 7}) + "a b", "", "copy a b"},
                      ExpandCase{B({11, 0}) + "x", "", "= x"},
                      ExpandCase{B({0, 0}) + "text", "", "text"},
                      ExpandCase{B({0, 37}), "", "%"},
                      ExpandCase{B({0, 2}), "", "c:"},
                      ExpandCase{B({0, 0}), "", "a:"},
                      ExpandCase{B({30, 0x7F, 0, 0}), "lab", ".goto lab"},
                      ExpandCase{B({28, 9, 0, 0}) + "(1)", "sub", ".call sub(1)"},
                      ExpandCase{B({31}) + ".enable data", "", ".enable data"},
                      ExpandCase{B({27, 16}) + "(a)", "s", ".s:(a)"}),
    test_support::case_names([](const auto& c) { return std::string(c.text); }));

// Compiling a line and expanding it gives the line back in its plain form.
TEST(ExpandLine, RoundTripThroughTheCompiler) {
    const char* lines[] = {".goto x", ".close #1", ".xy 10,5,\"a  \"", ".if(a==1) .beep", "copy a b",
                           ".print(1,2)", "_openr r", "#line 1,2", "$key", "x := 5"};
    for (const char* l : lines) {
        auto out = compile_text(std::string(l) + "\n");
        ASSERT_TRUE(out.result.ok()) << l;
        auto p = CompiledProcedure::from_bytes(out.result.bytes);
        // Only the first line is expanded, since each source compiles to a single line.
        std::string back = p.expand(p.text_start());
        auto again = compile_text(back + "\n");
        // The expanded text must recompile to exactly the same bytes, label table included.
        EXPECT_EQ(again.result.bytes, out.result.bytes) << l << " -> " << back;
    }
}

}  // namespace
}  // namespace tarvo::compiled
