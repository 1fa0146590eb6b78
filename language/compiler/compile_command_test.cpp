/*
 * Runs ktcmp on files in a temporary directory and checks the written outputs, the messages shown,
 * and the counts and exit status returned. The expected bytes come from compiling the same text in
 * memory, so the command's output is compared with the compiler's directly. Scrambled output is
 * checked both by unscrambling it and by loading it with CompiledProcedure.
 */
#include "language/compiler/compile_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/messages/tarvo_error.h"
#include "language/compiler/compiled_procedure.h"
#include "language/compiler/compiler_errors.h"
#include "language/compiler/compiler_test_support.h"
#include "language/compiler/crt_scramble.h"
#include "language/reader/reader_state.h"
#include "tests/support/temp_dir.h"

namespace tarvo::compiled {
namespace {

namespace fs = std::filesystem;
using testing::compile_text;
using testing::I;

class CompileCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path.empty());
        dir_ = scratch_.path;
        // Collects every message in order, so the tests can check both the text and the count.
        context_.show = [this](std::string_view m) { messages_.emplace_back(m); };
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& name) const { return fs::exists(dir_ / name); }

    test_support::TempDir scratch_{"ktcmp"};
    fs::path dir_;
    std::vector<std::string> messages_;
    CompileContext context_;
};

// A procedure that compiles without errors, used wherever a success is needed.
const char* kGood = ".start:\n.sets x=1\n.goto start\n";

TEST_F(CompileCommand, PlainFileWithItsMessages) {
    write("p.cmd", kGood);
    KtcmpResult r = ktcmp(path("p") + " /sr", context_);
    EXPECT_FALSE(r.error_state);
    EXPECT_EQ(r.exstat, 1);
    std::string expected = compile_text(kGood).result.bytes;
    EXPECT_EQ(read("p.cmp"), expected);
    // A success shows exactly two messages: the source being compiled, then the target with its
    // byte size.
    ASSERT_EQ(messages_.size(), 2u);
    // The shown source path has .cmd appended because p has no extension.
    EXPECT_EQ(messages_[0], "Kompiluji " + path("p.cmd"));
    EXPECT_EQ(messages_[1], "Velikost " + path("p.cmp") + " " + std::to_string(expected.size()) + " bajtu");
}

TEST_F(CompileCommand, ScrambledFileDescramblesToThePlainBytes) {
    write("p.cmd", kGood);
    ASSERT_EQ(ktcmp(path("p.cmd") + " /sr", context_).exstat, 1);
    // The option in capitals is accepted.
    ASSERT_EQ(ktcmp(path("p.cmd") + " /RT", context_).exstat, 1);
    std::string plain = read("p.cmp"), crt = read("p.crt");
    // The scrambled bytes differ from the plain ones but unscramble to them. Loading either file
    // yields the plain bytes.
    EXPECT_NE(crt, plain);
    EXPECT_EQ(unscramble(crt), plain);
    EXPECT_EQ(CompiledProcedure::load(dir_ / "p.crt").bytes(), plain);
    EXPECT_EQ(CompiledProcedure::load(dir_ / "p.cmp").bytes(), plain);
}

TEST_F(CompileCommand, WithoutAnOptionNothingHappens) {
    write("p.cmd", kGood);
    KtcmpResult r = ktcmp(path("p.cmd"), context_);
    EXPECT_TRUE(r.error_state);
    EXPECT_FALSE(exists("p.cmp"));
    EXPECT_FALSE(exists("p.crt"));
    // Without an option no message is shown at all, not even the compiling line.
    EXPECT_TRUE(messages_.empty());
}

TEST_F(CompileCommand, ErrorsLeaveTheTargetUnwritten) {
    // The second line does not compile, while an old target already exists.
    write("bad.cmd", ".sets x=1\n.nonsense\n");
    write("bad.cmp", "old");
    KtcmpResult r = ktcmp(path("bad.cmd") + " /sr", context_);
    EXPECT_EQ(r.exstat, 4);
    EXPECT_EQ(read("bad.cmp"), "old");
    ASSERT_EQ(messages_.size(), 3u);
    // The middle message names the failing line by its number and text.
    EXPECT_EQ(messages_[1], I("Chyba 2. řádek:.nonsense"));
    EXPECT_EQ(messages_[2], path("bad.cmd") + I(" nepřeložen!"));
    for (const auto& e : fs::directory_iterator(dir_))  // no temporary file left behind
        EXPECT_TRUE(e.path().filename() == "bad.cmd" || e.path().filename() == "bad.cmp") << e.path();
}

TEST_F(CompileCommand, WildcardsCompileEveryMatchAndReportAFailure) {
    write("a.cmd", kGood);
    // B.CMD in capitals still matches *.cmd and fails. a.cmd and c.cmd compile, and d.txt is not
    // matched.
    write("B.CMD", ".oops\n");
    write("c.cmd", ".beep\n");
    write("d.txt", ".beep\n");
    KtcmpResult r = ktcmp(path("*.cmd") + " /sr", context_);
    EXPECT_EQ(r.exstat, 4);
    EXPECT_EQ(r.compiled, 2);
    EXPECT_EQ(r.failed, 1);
    EXPECT_TRUE(exists("a.cmp"));
    EXPECT_TRUE(exists("c.cmp"));
    EXPECT_FALSE(exists("B.cmp"));
    EXPECT_FALSE(exists("d.cmp"));

    messages_.clear();
    // ? matches a single character, so all three one-letter .cmd names are compiled again.
    EXPECT_EQ(ktcmp(path("?.cmd") + " /sr", context_).exstat, 4);  // B.CMD fails again
    EXPECT_EQ(ktcmp(path("z*.cmd") + " /sr", context_).exstat, 4);  // no file matches: nothing compiled
}

TEST_F(CompileCommand, ExtensionsAndAnExplicitTarget) {
    write("p.prg", ".beep\n");
    write("q.cmd", ".stop\n");
    EXPECT_EQ(ktcmp(path("p.prg") + " /sr", context_).exstat, 1);
    EXPECT_TRUE(exists("p.cmp"));
    // out has no extension, so /rt gives it .crt.
    EXPECT_EQ(ktcmp(path("q.xyz") + " " + path("out") + " /rt", context_).exstat, 1);  // q.xyz -> q.cmd
    EXPECT_TRUE(exists("out.crt"));
    // other.bin already has an extension and keeps it.
    EXPECT_EQ(ktcmp(path("q") + " " + path("other.bin") + " /sr", context_).exstat, 1);
    EXPECT_TRUE(exists("other.bin"));
}

TEST_F(CompileCommand, NeverWritesOverItsSource) {
    write("p.cmd", kGood);
    // P.CMD differs from the source name only in case. The call must throw rather than overwrite
    // the source, and the source must read as before.
    EXPECT_THROW(ktcmp(path("p") + " " + path("P.CMD") + " /sr", context_), TarvoError);
    EXPECT_EQ(read("p.cmd"), kGood);
}

TEST_F(CompileCommand, MissingSourceIsAFileError) {
    try {
        // A missing source throws kCannotOpenFile instead of counting as one failed file.
        ktcmp(path("none") + " /sr", context_);
        ADD_FAILURE() << "no error";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), kCannotOpenFile);
    }
}

TEST_F(CompileCommand, ConditionalSectionsAndPhysicalLineNumbers) {
    // With A defined, the #else branch with .stop is skipped, and .bad on the sixth physical line
    // fails.
    write("s.cmd", "#ifdef A\n.beep\n#else\n.stop\n#endif\n.bad\n");
    ReaderState state;
    state.symbols.define("A");
    // A reader setting is turned on here to show that compiling leaves it as it was.
    state.settings.substitution = true;
    context_.reader = &state;
    EXPECT_EQ(ktcmp(path("s") + " /sr", context_).exstat, 4);
    ASSERT_GE(messages_.size(), 2u);
    EXPECT_EQ(messages_[1], I("Chyba 6. řádek:.bad"));
    EXPECT_TRUE(state.settings.substitution);  // restored after compiling

    write("s.cmd", "#ifdef A\n.beep\n#else\n.stop\n#endif\n");
    EXPECT_EQ(ktcmp(path("s") + " /sr", context_).exstat, 1);
    auto p = CompiledProcedure::load(dir_ / "s.cmp");
    // Only the chosen branch is compiled, so the procedure holds the single line .beep.
    EXPECT_EQ(p.expand(p.text_start()), ".beep");
    EXPECT_EQ(p.line_starts().size(), 1u);
}

}  // namespace
}  // namespace tarvo::compiled
