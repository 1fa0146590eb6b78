/*
 * Checks compile_procedure byte for byte through compile_text. The cases cover single lines
 * against their two-byte codes, whole files with their label table and resolved jumps, and blocks
 * kept as written. They also cover the scope rules for jumps across subroutines, and the messages
 * and error counts. A compiled file starts with a four-byte length of the label table, then the
 * table, then the lines, each ending in E. Offsets in jumps and label entries count from the first
 * byte of the file, as the traced numbers below show.
 */
#include "language/compiler/procedure_compiler.h"

#include <gtest/gtest.h>

#include "language/compiler/compiled_procedure.h"
#include "language/compiler/compiler_test_support.h"
#include "tests/support/case_name.h"

namespace tarvo::compiled {
namespace {

using testing::B;
using testing::compile_text;
using testing::file_of;
using testing::I;

// The byte that ends every compiled line; a line left empty once comments are gone compiles to
// this byte alone.
const std::string E = B({0x7F});

// --- one statement line ------------------------------------------------------------

struct LineCase {
    const char* source;   // one source line
    std::string compiled; // its compiled line without the terminator
};

class CompileOneLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CompileOneLine, Bytes) {
    const LineCase& c = GetParam();
    // The newline is added because the case holds just the line, while compile_text takes a whole
    // file.
    auto out = compile_text(std::string(c.source) + "\n");
    ASSERT_TRUE(out.result.ok()) << c.source;
    // result.bytes is the complete file, so the expected line is wrapped by file_of before the
    // comparison.
    EXPECT_EQ(out.result.bytes, file_of(c.compiled + E)) << c.source;
    // A plain line gives no warning either.
    EXPECT_TRUE(out.messages.empty());
}

// Each case is named from its source text. The cases show that only some statements keep trailing
// blanks, that 'c:' and 'A:' compile differently, and that '%' with or without blanks around it
// gives the same bytes.
INSTANTIATE_TEST_SUITE_P(
    Lines, CompileOneLine,
    ::testing::Values(
        // output statements keep their trailing blanks, the others lose them
        LineCase{".xy 10,5,\"A  \"  ", B({1, 36}) + "10,5,\"A  \"  "},
        LineCase{".call x   ", B({6, 45}) + "x"},
        LineCase{"   .sets  x=1  ", B({6, 31}) + "x=1"},
        LineCase{".gosub far  ", B({6, 14}) + "far  "},
        LineCase{";note  ", B({9, 4}) + "note  "},
        LineCase{"#wchar 1,1,\"x\" ", B({14, 4}) + "1,1,\"x\" "},
        // keywords of every argument form
        LineCase{".close", B({6, 5})},
        LineCase{".close #1", B({6, 5}) + "#1"},
        LineCase{".if(a==1) .xy 1,1,\"yes\"", B({6, 16}) + "(a==1) .xy 1,1,\"yes\""},
        LineCase{".print(1)", B({17, 5}) + "1)"},
        LineCase{"copy a b", B({10, 7}) + "a b"},
        LineCase{"tri", B({5, 19})},
        LineCase{"!.break", B({1, 2})},
        LineCase{"##box a b ", B({8, 20}) + "box a b "},
        // lines that are not statements
        LineCase{"x := 1", B({0, 0}) + "x := 1"},
        LineCase{"qa=1", B({0, 0}) + "qa=1"},
        LineCase{"hello world  ", B({0, 0}) + "hello world  "},
        LineCase{"\\<* kept", B({0, 0}) + "\\<* kept"},
        LineCase{"%", B({0, 37})},
        LineCase{"  %  ", B({0, 37})},
        LineCase{"c:", B({0, 2})},
        LineCase{"A:", B({0, 0})},
        LineCase{"\f", B({0, 0, 12})},
        // comments go; a line left empty is a lone terminator
        LineCase{".sets x=1 <* note *>", B({6, 31}) + "x=1"},
        LineCase{"<* whole line *>", ""},
        LineCase{"", ""},
        LineCase{"\t  ", ""}),
    test_support::case_names([](const auto& c) { return std::string(c.source); }));

// --- whole files, byte for byte ----------------------------------------------------

TEST(ProcedureCompiler, LabelAndResolvedGoto) {
    auto out = compile_text(".a:\n.goto a\n");
    ASSERT_TRUE(out.result.ok());
    EXPECT_EQ(out.result.bytes, B({9, 0, 0, 0,                       // label table length
                                   1, 'a', 1, 0, 2, 0, 14, 0, 0,     // a: alone, line 2, offset 14
                                   0x7F,                             // the label line
                                   30, 14, 0, 0, 0x7F}));            // resolved .goto a
}

TEST(ProcedureCompiler, SubroutineWithCallAndInnerJump) {
    auto out = compile_text(".call s(1)\n.s:(p)\n.l:\n.goto l\n.end_call\n");
    ASSERT_TRUE(out.result.ok());
    EXPECT_EQ(out.result.bytes, B({26, 0, 0, 0,
                                   1, 's', 4, 0, 2, 0, 38, 0, 0,   // entry s, line 2
                                   1, 'l', 3, 0, 4, 0, 45, 0, 0,   // l alone inside, line 4
                                   0, 8, 0, 5, 0, 50, 0, 0,        // end marker, line 5
                                   28, 38, 0, 0, '(', '1', ')', 0x7F,
                                   27, 16, '(', 'p', ')', 0x7F,
                                   0x7F,
                                   30, 45, 0, 0, 0x7F,
                                   6, 47, 0x7F}));
}

TEST(ProcedureCompiler, LabelWithStatementOnItsLine) {
    auto out = compile_text("\n.Top: .sets x=1\n.gosub TOP\n");
    ASSERT_TRUE(out.result.ok());
    EXPECT_EQ(out.result.bytes, B({11, 0, 0, 0,
                                   3, 't', 'o', 'p', 0, 0, 2, 0, 16, 0, 0,
                                   0x7F,
                                   6, 31, 'x', '=', '1', 0x7F,
                                   29, 16, 0, 0, 0x7F}));
}

// --- blocks stored as written -------------------------------------------------------

struct BlockCase {
    const char* source;
    std::string compiled;  // the compiled lines with their terminators
};

class CompileBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(CompileBlock, Bytes) {
    const BlockCase& c = GetParam();
    auto out = compile_text(c.source);
    ASSERT_TRUE(out.result.ok()) << c.source;
    std::string bytes = out.result.bytes;
    // Drops the length field and the label table it counts, reading only the length's low byte, so
    // that the compiled lines alone are compared.
    if (bytes.size() > 4 && bytes[0] != 0) bytes = file_of(bytes.substr(4 + static_cast<unsigned char>(bytes[0])));
    EXPECT_EQ(bytes, file_of(c.compiled)) << c.source;
    // Only checks that the bytes load; the loaded procedure is not inspected.
    CompiledProcedure::from_bytes(out.result.bytes);  // and it loads
}

// Data blocks store their opening line as byte 31 followed by its trimmed text, the inner lines as
// raw text, and the closing line as byte 31 alone. .close also ends a data block, and a closing
// line naming more than data (here trace) is compiled again as a statement after it. In the other
// blocks each inner line gets the 0,0 prefix of a plain line, and comment marks stay.
INSTANTIATE_TEST_SUITE_P(
    Blocks, CompileBlock,
    ::testing::Values(
        BlockCase{".edt\n a <* b\n.x:\n.ddt\n", B({31}) + ".edt" + E + " a <* b" + E + ".x:" + E + B({31}) + E},
        BlockCase{" .ENABLE data \n\nx\n.disable data\n",
                  B({31}) + ".ENABLE data" + E + E + "x" + E + B({31}) + E},
        BlockCase{".enable data,trace\nx\n.disable data,trace\n",
                  B({31}) + ".enable data,trace" + E + "x" + E + B({31}) + E + B({6, 10}) + "data,trace" + E},
        BlockCase{".enable data\nx\n.close\n",
                  B({31}) + ".enable data" + E + "x" + E + B({31}) + E + B({6, 5}) + E},
        BlockCase{".btb\n  line\n\n.etb\n", B({3, 37}) + E + B({0, 0}) + "  line" + E + E + B({0, 0}) + ".etb" + E},
        BlockCase{".bpl\n.goto x\n.epl\n", B({3, 47}) + E + B({0, 0}) + ".goto x" + E + B({0, 0}) + ".epl" + E},
        // a macro body is compiled line by line but opens no block and
        // resolves no jump; `.'w'` may become a statement once substituted
        BlockCase{".macro box x,y\n  .xy 'x','y' <* c *>\n##in a\n.'w'\n%zuz\n.goto q\n.end_macro\n.q:\n",
                  B({8, 19}) + "box x,y" + E + B({1, 36}) + "'x','y' " + E + B({8, 20}) + "in a" + E + B({0, 0}) +
                      ".'w'" + E + B({4, 25}) + E + B({6, 15}) + "q" + E + B({8, 21}) + E + E},
        BlockCase{".macro #\n.sets a=1\n", B({8, 19}) + "#" + E + B({6, 31}) + "a=1" + E},
        BlockCase{"%zuz\n  src <* x\n\n%\n", B({4, 25}) + E + B({0, 0}) + "  src <* x" + E + E + B({0, 37}) + E},
        BlockCase{"%mnu\nm1\n  %end\n", B({6, 48}) + E + B({0, 0}) + "m1" + E + B({0, 37}) + E},
        BlockCase{".pdmenc\nitem 1\n$\n", B({6, 39}) + E + B({0, 0}) + "item 1" + E + B({0, 0}) + "$" + E}),
    test_support::case_names([](const auto& c) { return std::string(c.source); }));

// --- jumps across subroutine scopes -------------------------------------------------

TEST(ProcedureCompiler, JumpsResolveOnlyWhereTheLabelIsVisible) {
    const char* source =
        ".start:\n"         // 1
        ".goto inner\n"     // 2  inner lives in the subroutine: not resolved
        ".goto both\n"      // 3  the main body's both (defined later)
        ".sub:(x)\n"        // 4
        ".inner:\n"         // 5
        ".both:\n"          // 6  a second both, inside the subroutine
        ".goto both\n"      // 7  the subroutine's own both
        ".goto start\n"     // 8  a main-body label seen from inside
        ".goto inner\n"     // 9
        ".end_call\n"       // 10
        ".both:\n"          // 11
        ".goto nowhere\n"   // 12
        ".gosub sub\n"      // 13 a subroutine entry is no .gosub target
        ".call sub(1)\n"    // 14
        ".call other(1)\n"; // 15 another procedure
    auto out = compile_text(source);
    ASSERT_TRUE(out.result.ok());
    EXPECT_TRUE(out.messages.empty());
    auto p = CompiledProcedure::from_bytes(out.result.bytes);
    // There is one line start per source line, so index e.line - 1 reaches a source line.
    ASSERT_EQ(p.line_starts().size(), 15u);

    struct Expect {
        int line;
        int kind;           // 0: unresolved
        int target_line;    // source line of the target label entry
    };
    const Expect expected[] = {{2, 0, 0},   {3, 30, 12}, {7, 30, 7},  {8, 30, 2},  {9, 30, 6},
                               {12, 0, 0},  {13, 0, 0},  {14, 28, 4}, {15, 0, 0}};
    for (const Expect& e : expected) {
        std::string_view line = *p.line_at(p.line_starts()[e.line - 1]);
        if (e.kind == 0) {
            // An unresolved jump stays a keyword statement, whose first byte is 6.
            EXPECT_EQ(line[0], 6) << "line " << e.line;
            continue;
        }
        ASSERT_EQ(static_cast<unsigned char>(line[0]), e.kind) << "line " << e.line;
        // The target is a three-byte little-endian offset after the kind byte.
        std::uint32_t to = static_cast<unsigned char>(line[1]) | (static_cast<unsigned char>(line[2]) << 8) |
                           (static_cast<unsigned char>(line[3]) << 16);
        bool found = false;
        for (const Label& l : p.labels())
            if (l.offset == to && l.line == e.target_line && l.kind != kLabelSubroutineEnd) found = true;
        EXPECT_TRUE(found) << "line " << e.line;
    }
    EXPECT_EQ(p.expand(p.line_starts()[6]), ".goto both");
    EXPECT_EQ(p.expand(p.line_starts()[13]), ".call sub(1)");
    EXPECT_EQ(p.expand(p.line_starts()[1]), ".goto inner");
}

// --- messages; nothing is produced when an error was counted ------------------------

struct MessageCase {
    std::string source;
    std::vector<std::string> messages;  // UTF-8, converted for the comparison
    int errors;
};

class CompilerMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(CompilerMessages, Shown) {
    const MessageCase& c = GetParam();
    auto out = compile_text(c.source);
    std::vector<std::string> expected;
    for (const std::string& m : c.messages) expected.push_back(I(m));
    EXPECT_EQ(out.messages, expected) << c.source;
    EXPECT_EQ(out.result.errors, c.errors) << c.source;
    // Any counted error empties the output; warnings alone leave it.
    EXPECT_EQ(out.result.bytes.empty(), c.errors > 0) << c.source;
}

// Duplicate labels are found regardless of case and reported at the second line. The same name may
// appear in the main body and in separate subroutines, but two subroutine entries may not share a
// name. A comment may span lines and end before a statement. An unclosed block reports the line
// that opened it.
INSTANTIATE_TEST_SUITE_P(
    Messages, CompilerMessages,
    ::testing::Values(
        MessageCase{".sets x=1\n.foo x\n", {"Chyba 2. řádek:.foo x"}, 1},
        MessageCase{".a:\n.b:\n  .A:\n", {"Na řádku 3 je nejednoznačné navéští:   .A:"}, 1},
        MessageCase{".a:\n.s:(x)\n.a:\n.end_call\n.t:(y)\n.a:\n.end_call\n", {}, 0},
        MessageCase{".s:(x)\n.end_call\n.s:(y)\n.end_call\n", {"Na řádku 3 je nejednoznačné navéští: .s:(y)"}, 1},
        MessageCase{".end_call\n", {".end_call bez začátku subroutiny na 1. řádku"}, 1},
        MessageCase{".s:(x)\n.t:(y)\n.end_call\n", {"Tělo subroutiny uvnitř subroutiny na 2. řádku"}, 1},
        MessageCase{"\n<* open\n.sets x=1\n", {"Chyba 2. řádek: Nekončí komentář!"}, 1},
        MessageCase{"<* a comment\nend *> .sets x=1\n", {}, 0},
        MessageCase{".edt\ndata\n", {"Chybí .disable data za 1. řádkem"}, 1},
        MessageCase{"\n.btb\ntext\n", {"Chybí .etb za 2. řádkem"}, 1},
        MessageCase{".bpl\n", {"Chybí .epl za 1. řádkem"}, 1},
        MessageCase{".macro box x\nbody\n", {"Chybí .end_macro za 1. řádkem"}, 1},
        MessageCase{".pdmenw\nitem\n", {"Chybí koncový $ za posledním pdmenc/pdmenw na 1. řádku"}, 1},
        MessageCase{"%zuz\nrel\n.if (x) .call y\n",
                    {"Pozor! Volání %xxx na 1. řádku asi nekončí % pred 3. řádkem.if (x) .call y",
                     "Chybí koncové % za posledním %xxx na 1. řádku"},
                    1},
        // one warning per operation; statements that may stand among answers do not warn
        MessageCase{"%tri\na\n.sets x=1\n.sets y=2\n%\n",
                    {"Pozor! Volání %xxx na 1. řádku asi nekončí % pred 3. řádkem.sets x=1"}, 0},
        MessageCase{"_vstbegin r\n.if(a) .do(b)\n.break\n##m\n%\n", {}, 0},
        // a byte that would end the line early
        MessageCase{"x\x7fy\n", {"Chyba 1. řádek:x\x7fy"}, 1},
        MessageCase{".edt\n\x1f\n.ddt\n", {"Chyba 2. řádek:\x1f"}, 1},
        MessageCase{".l" + std::string(256, 'x') + ":\n", {"Chyba 1. řádek:.l" + std::string(256, 'x') + ":"}, 1},
        // every error is reported in one run
        MessageCase{".x1\n.x2\n", {"Chyba 1. řádek:.x1", "Chyba 2. řádek:.x2"}, 2}),
    test_support::case_names([](const auto& c) { return std::string(c.source); }));

TEST(ProcedureCompiler, MessagesAreInTheInternalCodePage) {
    auto out = compile_text(".end_call\n");
    ASSERT_EQ(out.messages.size(), 1u);
    // "začátku": č is 0xC3 and á 0xC1 in the internal page.
    EXPECT_NE(out.messages[0].find("za\xC3\xC1tku"), std::string::npos);
}

TEST(ProcedureCompiler, LabelLineNumbersAndKinds) {
    auto out = compile_text(".main:\n\n.s:(a)\n.in: .sets x=1\n.end_call\n");
    ASSERT_TRUE(out.result.ok());
    auto p = CompiledProcedure::from_bytes(out.result.bytes);
    ASSERT_EQ(p.labels().size(), 4u);
    EXPECT_EQ(p.labels()[0].kind, kLabelAlone);
    EXPECT_EQ(p.labels()[0].line, 2);
    EXPECT_EQ(p.labels()[1].kind, kLabelSubroutine);
    EXPECT_EQ(p.labels()[1].line, 3);
    EXPECT_EQ(p.labels()[2].kind, kLabelInSubroutine);
    EXPECT_EQ(p.labels()[2].line, 4);
    EXPECT_EQ(p.labels()[3].kind, kLabelSubroutineEnd);
    EXPECT_EQ(p.labels()[3].line, 5);
    // The entry's offset points at its own compiled line, while the inner label's offset points at
    // the statement sharing its line.
    EXPECT_EQ(p.expand(p.labels()[1].offset), ".s:(a)");
    EXPECT_EQ(p.expand(p.labels()[2].offset), ".sets x=1");
}

}  // namespace
}  // namespace tarvo::compiled
