/*
 * Tests drive LineReader through the Reading fixture, which reads a whole source the way an
 * interpreter would and hands `.macro` lines to define_macro. Each test sets reader settings,
 * defined symbols, translations or the fake environment's variables and conditions, then compares
 * the delivered lines and, where it matters, the reader's depth and section counts. Error cases
 * catch TarvoError and check its number.
 */
#include "language/reader/line_reader.h"

#include <gtest/gtest.h>

#include "host/messages/tarvo_error.h"
#include "language/reader/fake_environment_test_support.h"
#include "language/reader/substitution.h"

namespace tarvo {
namespace {

using testing_support::FakeEnvironment;
using testing_support::TempDir;
using namespace std::string_literals;

// The first flag is the compiled form, matching `options.compiled` in run(). The second flag is
// what separates these from the default SourceOptions{}, under which directive lines come through
// as ordinary lines.
constexpr SourceOptions kPreprocessed{false, true, TextCharset::internal};
constexpr SourceOptions kCompiledPre{true, true, TextCharset::internal};

// `reader` is declared last because members are built in declaration order and it binds references
// to `state` and `env`.
struct Reading {
    ReaderState state;
    FakeEnvironment env;
    LineReader reader{state, env};

    // Reads every line as an interpreter would, storing `.macro` definitions.
    std::vector<std::string> run(std::string text, SourceOptions options = kPreprocessed,
                                 std::size_t capacity = LineReader::kDefaultCapacity) {
        // open() resets the include stack and the section state, so one Reading can run several
        // sources in a row.
        reader.open(SourceFile::from_bytes(std::move(text), options, "test"));
        std::vector<std::string> out;
        std::string line;
        while (reader.read_line(line, capacity) >= 0) {
            // The two bytes 8,19 are `.macro` in compiled form; substr(2) drops them and keeps the
            // rest of the line. The body up to `.end_macro` is read from the same source by
            // define_macro, so those lines never reach `out`.
            if (options.compiled && line.size() >= 2 && line[0] == 8 && line[1] == 19) {
                reader.define_macro(std::string_view(line).substr(2));
            } else if (!options.compiled && line.rfind(".macro", 0) == 0) {
                reader.define_macro(std::string_view(line).substr(6));
            } else {
                out.push_back(line);
            }
            if (out.size() > 10000) break;  // never loop forever on a fault
        }
        return out;
    }
};

using Lines = std::vector<std::string>;

TEST(LineReader, ConditionalSections) {
    struct Case {
        const char* what;
        std::string text;
        Lines lines;
    };
    // Worked case, nested in a skipped branch: q is undefined, so level 1 skips. `#ifdef a` opens
    // level 2 without looking at `a`, and its `#endif` closes level 2. `#else` at level 1 ends
    // skipping, so W and Z are delivered.
    const std::vector<Case> cases = {
        {"defined: first branch", "#ifdef a\nX\n#else\nY\n#endif\nZ\n", {"X", "Z"}},
        {"undefined: second branch", "#ifdef q\nX\n#else\nY\n#endif\nZ\n", {"Y", "Z"}},
        {"ifndef", "#ifndef q\nX\n#endif\n#ifndef a\nY\n#endif\n", {"X"}},
        {"nested section inside a skipped branch keeps the outer one open",
         "#ifdef q\n#ifdef a\nX\n#endif\nY\n#else\nW\n#endif\nZ\n", {"W", "Z"}},
        {"else of a section nested in a skipped branch changes nothing",
         "#ifdef q\n#ifdef a\nX\n#else\nV\n#endif\n#else\nW\n#endif\n", {"W"}},
        {"active nested section", "#ifdef a\n#ifdef q\nX\n#else\nY\n#endif\nZ\n#endif\n", {"Y", "Z"}},
        {"three levels skipped", "#ifndef a\n#ifdef a\n#ifdef b\nX\n#endif\n#endif\nY\n#endif\nZ\n", {"Z"}},
        {"condition holds", "#if(c1)\nX\n#else\nY\n#endif\n", {"X"}},
        {"condition fails", "#if (c0)\nX\n#else\nY\n#endif\n", {"Y"}},
        {"ifnot", "#ifnot(c1)\nX\n#else\nY\n#endif\n#ifnot(c0)\nZ\n#endif\n", {"Y", "Z"}},
        {"condition after substitution", "#if('v'>1)\nX\n#endif\n", {"X"}},
        {"capital letters", "#IFDEF A\nX\n#ELSE\nY\n#ENDIF\n", {"X"}},
        {"other # lines are ordinary", "#wchar 1\n#ifdefx\n", {"#wchar 1", "#ifdefx"}},
        {"stray else and endif are dropped", "#else\nX\n#endif\nY\n", {"X", "Y"}},
    };
    for (const auto& c : cases) {
        Reading r;
        // Defines `a` and `b`; `q` stays undefined.
        r.state.symbols.define("a b");
        // The fake answers conditions by their text from '(' on. `(5>1)` is what `#if('v'>1)`
        // becomes once `v` has been substituted.
        r.env.conditions = {{"(c1)", true}, {"(c0)", false}, {"(5>1)", true}};
        r.env.variables["v"] = Value::of_number(Number::integer(5));
        EXPECT_EQ(r.run(c.text), c.lines) << c.what;
        // Every case must leave no section open, the stray `#else`/`#endif` case included.
        EXPECT_EQ(r.reader.open_sections(), 0) << c.what;
    }
}

TEST(LineReader, SectionsSkipWithoutEvaluatingAndOnlyWhenPreprocessing) {
    Reading r;
    // `#if(boom)` lies in a skipped branch, so the condition is never evaluated; the empty
    // `conditions_asked` below proves it.
    EXPECT_EQ(r.run("#ifdef q\n#if(boom)\nX\n#endif\n#endif\nY\n"), Lines{"Y"});
    EXPECT_TRUE(r.env.conditions_asked.empty());
    // Without preprocessing the directive lines are ordinary lines.
    EXPECT_EQ(r.run("#ifdef q\nX\n#endif\n", SourceOptions{}), (Lines{"#ifdef q", "X", "#endif"}));
    // A new source starts with no open section.
    r.run("#ifdef q\nX\n");
    // The previous run left a section open. It must not hide Y, because open() starts with no
    // sections.
    EXPECT_EQ(r.run("Y\n"), Lines{"Y"});
    // Compiled form: the directives carry their statement codes.
    std::string compiled = "\x14\x40 q\x7F\x00\x00X\x7F\x14\x42\x7F\x00\x00Y\x7F\x14\x43\x7F"s;
    // Only the Y line survives, and its two-byte statement code stays in front of it.
    EXPECT_EQ(r.run(compiled, kCompiledPre), Lines{"\x00\x00Y"s});
}

TEST(LineReader, IncludeDepthAndError318) {
    TempDir dir;
    // f0 includes f1 ... up to fN; each file names itself before and after.
    auto chain = [&](int last) {
        for (int k = 0; k <= last; ++k) {
            std::string body = std::to_string(k) + "-before\n";
            // The include line names the next file relative to `base_dir`; the last file has none.
            if (k < last) body += "/i," + std::string("f") + std::to_string(k + 1) + ".cmd\n";
            body += std::to_string(k) + "-after\n";
            dir.write("f" + std::to_string(k) + ".cmd", body);
        }
    };
    Reading r;
    r.env.base_dir = dir.path();
    r.state.settings.includes = true;
    auto read_top = [&] {
        r.reader.open(SourceFile::open(dir.path() / "f0.cmd", kPreprocessed));
        Lines out;
        std::string line;
        while (r.reader.read_line(line) >= 0) out.push_back(line);
        return out;
    };
    // Files f0..f10 give 11 "before" and 11 "after" lines, 22 in all. Index 10 is the deepest
    // "10-before", index 11 is "10-after", and index 12 is "9-after" once f10 has been popped.
    chain(10);  // ten nested includes fit the ten slots
    Lines lines = read_top();
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[10], "10-before");
    EXPECT_EQ(lines[12], "9-after");
    EXPECT_EQ(lines.back(), "0-after");
    // Every pushed include has been popped by the end of the source.
    EXPECT_EQ(r.reader.include_depth(), 0u);

    // Reaching f11 needs an eleventh slot, which raises 318.
    chain(11);  // the eleventh is refused
    try {
        read_top();
        ADD_FAILURE() << "no error 318";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 318);
    }

    // A file that cannot be opened, or includes switched off: the line stays.
    EXPECT_EQ(r.run("/i,missing.cmd\n"), Lines{"/i,missing.cmd"});
    r.state.settings.includes = false;
    EXPECT_EQ(r.run("/i,f1.cmd\n"), Lines{"/i,f1.cmd"});
    // Compiled form: the empty statement's code precedes the include line.
    r.state.settings.includes = true;
    dir.write("inc.cmd", "inside\n");
    // Both the coded include line and the plain one are included. The included text comes without
    // the statement code, while the ordinary coded line keeps it.
    EXPECT_EQ(r.run("\x00\x00/i,inc.cmd\x7F\x00\x00next\x7F/i,inc.cmd\x7F"s, kCompiledPre),
              (Lines{"inside", "\x00\x00next"s, "inside"}));
}

TEST(LineReader, MacroCallsWithBothSeparators) {
    Reading r;
    r.state.settings.macro_calls = true;
    r.state.settings.substitution = true;
    const std::string text =
        ".macro box x,y\n"
        "X='x' Y='y'\n"
        ".end_macro\n"
        "##box a b\n"
        "##box;c;d\n"
        "##BOX e f   <* a comment\n"
        "##box g\"h i\n"
        "##box\n"
        "end\n";
    // Worked calls: "a b" binds x=a, y=b, and ';' separates as well as a space. The `<*` comment
    // is dropped. A quote does not group, so g"h is one argument. A bare call leaves both values
    // empty.
    EXPECT_EQ(r.run(text), (Lines{"X=a Y=b", "X=c Y=d", "X=e Y=f", "X=g\"h Y=i", "X= Y=", "end"}));
    // The macro is stored once; the five calls do not add entries.
    EXPECT_EQ(r.state.macros.count(), 1u);
    // Each body's slot is released after its last line.
    EXPECT_EQ(r.reader.include_depth(), 0u);
}

TEST(LineReader, MacroErrorsAndLimits) {
    struct Case {
        const char* what;
        std::string text;
        int error;
    };
    const std::vector<Case> cases = {
        {"unknown macro", "##nothere a\n", 446},
        {"call without a name", "## a\n", 446},
        {"macro without a name", ".macro\n.end_macro\n", 213},
        {"deleted macros are unknown", ".macro m\nA\n.end_macro\n.macro #\n##m\n", 446},
        {"a macro calling itself runs out of slots", ".macro rec\n##rec\n.end_macro\n##rec\n", 318},
    };
    for (const auto& c : cases) {
        Reading r;
        r.state.settings.macro_calls = true;
        try {
            r.run(c.text);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const TarvoError& e) {
            EXPECT_EQ(e.number(), c.error) << c.what;
        }
    }

    // 999 macros fit the directory, the next one does not.
    MacroStore store;
    // 999 stores reach kMaxMacros; the next add fails on the count check before any size is
    // computed.
    for (int i = 0; i < 999; ++i) store.add("m" + std::to_string(i), "", {"x"}, false);
    try {
        store.add("over", "", {}, false);
        ADD_FAILURE() << "no error 212 for the 1000th macro";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 212);
    }
    // The text may fill the block up to its end, not past it.
    MacroStore text_store;
    // Parameters (0 bytes) + 1 terminator + 249998 bytes of fill + 1 terminator = 250000, which
    // puts next_free exactly at 266000.
    std::string fill(MacroStore::kBlockSize - MacroStore::kTextStart - 2, 'x');  // parameters LF + line LF
    text_store.add("full", "", {fill}, false);
    EXPECT_EQ(text_store.next_free(), MacroStore::kBlockSize);
    try {
        // Even an empty macro needs 1 byte for its parameter terminator, and no room is left.
        text_store.add("more", "", {}, false);
        ADD_FAILURE() << "no error 212 past the block";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 212);
    }
    // clear() gives the whole text area back.
    text_store.clear();
    EXPECT_EQ(text_store.next_free(), MacroStore::kTextStart);
}

TEST(LineReader, MacroBindingFailureAndSwitchedOff) {
    Reading r;
    r.state.settings.macro_calls = true;
    // The fake refuses a parameter named "!bad": the call yields an empty line.
    EXPECT_EQ(r.run(".macro m !bad\nBODY\n.end_macro\n##m v\nafter\n"), (Lines{"", "after"}));
    r.state.settings.macro_calls = false;
    // With macro calls off, a `##` line is ordinary text.
    EXPECT_EQ(r.run("##m v\n"), Lines{"##m v"});
}

TEST(LineReader, CompiledMacroBodies) {
    Reading r;
    r.state.settings.macro_calls = true;
    r.state.settings.substitution = true;
    // .macro (8,19), body with an apostrophe code byte (1,39), end (8,21), call (8,20).
    std::string text = "\x08\x13 show p\x7F\x00\x00P='p'\x7F\x01\x27 'p'\x7F\x08\x15\x7F\x08\x14 show z\x7F"s;
    // The 0x27 inside the binary group is not read as a substitution quote, so only the later 'p'
    // becomes z; the group is kept intact.
    EXPECT_EQ(r.run(text, kCompiledPre), (Lines{"\x00\x00P=z"s, "\x01\x27 z"s}));
}

TEST(LineReader, TranslatedStringsAndDefinedSymbols) {
    Reading r;
    // The table is read as source/target line pairs, and both CRLF and LF ends are accepted:
    // Ano→Yes, Ja→empty, Ne→No.
    r.state.translation.load_text(1, "Ano\r\nYes\r\nJa\r\n\r\nNe\nNo\n");
    r.state.settings.substitution = true;
    r.env.variables["w"] = Value::of_text("Ne");
    // `$"…"` is replaced bare and `$$"…"` keeps its quotes. Spaces around the key still find Ne.
    // An unknown key leaves the marker as written.
    EXPECT_EQ(r.run("a $\"Ano\" b $$\"Ano\" $\" Ne \" $\"Jo\"\n"), Lines{"a Yes b \"Yes\" No $\"Jo\""});
    // Translation comes before substitution: a substituted marker stays.
    EXPECT_EQ(r.run("$\"'w'\"\n"), Lines{"$\"Ne\""});
    r.state.translation.load_text(0, "Ano\nYes\n");
    // With the first argument 0, the markers are removed but the text stays untranslated.
    EXPECT_EQ(r.run("$\"Ano\" $$\"Ano\"\n"), Lines{"Ano \"Ano\""});
    r.state.translation.clear();
    // With an empty table the marker is delivered as written.
    EXPECT_EQ(r.run("$\"Ano\"\n"), Lines{"$\"Ano\""});
    try {
        r.state.translation.load(1, "/nonexistent/dir/file.txt");
        ADD_FAILURE() << "no error 111";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 111);
    }

    DefinedSymbols s;
    // Space, comma and semicolon separate names, which are lower-cased. The name after ';' is not
    // taken.
    s.define("a b,C ;d");
    EXPECT_EQ(s.names(), (Lines{"a", "b", "c"}));
    // A leading '+' adds names and '-' removes them; a plain list such as `z` replaces the whole
    // set.
    s.define("+ d e");
    s.define("- a x");
    EXPECT_EQ(s.names(), (Lines{"b", "c", "d", "e"}));
    // Lookup ignores case.
    EXPECT_TRUE(s.contains("D"));
    s.define("z");
    EXPECT_EQ(s.names(), Lines{"z"});
    std::string many;
    for (int i = 0; i < 2000; ++i) many += " name" + std::to_string(i);
    // An overflowing list throws and leaves the previous set in place.
    EXPECT_THROW(s.define(many), TarvoError);
    EXPECT_EQ(s.names(), Lines{"z"});
}

TEST(LineReader, StepsRunInTheirFixedOrder) {
    TempDir dir;
    dir.write("inc.cmd", "included\n");
    Reading r;
    r.env.base_dir = dir.path();
    r.state.settings.includes = true;
    r.state.settings.substitution = true;
    r.state.symbols.define("a");
    r.env.variables["f"] = Value::of_text("inc.cmd");
    r.state.translation.load_text(1, "T\n'f'\n");
    // Translation comes before substitution; includes and sections before it too,
    // so a substituted include line is delivered, not included.
    EXPECT_EQ(r.run("$\"T\"\n/i,'f'\n#ifdef a\n/i,inc.cmd\n#endif\n"), (Lines{"inc.cmd", "/i,inc.cmd", "included"}));
}

TEST(LineReader, SubstitutedLinesStayInTheBuffer) {
    Reading r;
    r.state.settings.substitution = true;
    r.env.variables["big"] = Value::of_text(std::string(5000, 'x'));
    std::string wide_chars;
    for (int i = 0; i < 30; ++i) wide_chars += "\x02\xFD\x41\x01";
    r.env.variables["wc"] = Value::of_text(wide_chars);
    // With capacity 10, 'big''big' expands to 10000 x's and is cut to 10. "ab" plus two 4-byte
    // escape groups is 10 bytes; a third group would need 14, so the cut falls on a unit boundary.
    Lines lines = r.run("'big''big'\nab'wc'\n", kPreprocessed, 10);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(10, 'x'));
    EXPECT_EQ(lines[1], "ab" + wide_chars.substr(0, 8));
}

}  // namespace
}  // namespace tarvo
