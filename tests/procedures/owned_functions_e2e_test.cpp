// Built-in functions of other subsystems (message boxes, typed input, the
// hot key, arrays, text files, HTML texts, code pages, the search path, the
// shared store), end to end through the real program, headless: each
// procedure runs as text and compiled, and both runs must leave the same screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::procedures {
namespace {

using test_support::has_row;
using test_support::joined;

// One end-to-end case: `name` labels failures, `source` is the procedure body, `keys` is the typed
// input the headless run consumes, and `rows` must each appear on the screen of both runs.
struct Case {
    const char* name;
    std::string source;
    std::string keys;
    std::vector<std::string> rows;  // each shown
    // Files written into the run's directory before it starts, as name and contents; empty by
    // default, so only cases that read a file (such as the `.openr #1 f.txt` case) supply one.
    std::vector<std::pair<std::string, std::string>> files = {};
};

void check(const Case& c) {
    SCOPED_TRACE(c.name);
    // `.es` is put in front of every source here, so the case sources do not carry it themselves;
    // the keys go along so both forms receive the same input.
    test_support::TwoForms setup = test_support::procedure_t(".es\n" + c.source, c.keys);
    setup.files = c.files;
    auto runs = test_support::run_text_and_compiled(setup);
    // The screens are compared before any row is checked, so a difference between text and
    // compiled shows up even when both contain the expected rows.
    EXPECT_EQ(runs[0].rows, runs[1].rows) << "text and compiled screens differ";
    for (const auto& run : runs) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        for (const auto& row : c.rows) EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
        // Any row containing `Chyba` fails the case, so an error printed anywhere counts as a
        // failure even when every expected row is present; the out-of-range test below relies on
        // exactly those rows instead.
        for (const auto& row : run.rows) EXPECT_EQ(row.find("Chyba"), std::string::npos) << joined(run.rows);
    }
}

TEST(OwnedFunctions, EachReachesItsSubsystem) {
    const Case cases[] = {
        {"msg: a message box answered with Enter gives its default button (No of Yes/No)",
         ".setn a=msg(\"Otazka\",\"Pokracovat?\",3,4,2)\n\"odpoved 'a'\"\n", "CR \"bye\" CR", {"odpoved 7"}},
        {"numk, kalk, logk and txtk read what is typed into a field at their row and column",
         ".setn n=numk(5,10,5)\n.setn k=kalk(6,10,0)\n.setn l=logk(7,10,0)\n.setn t=txtk(8,10,3)\n"
         "\"n='n' k='k' l='l' t='t' '$vstpol'\"\n",
         "\"42\" CR \"6*7+1\" CR \"a\" CR \"ahoj\" CR \"bye\" CR",
         {"n=42 k=43 l=1 t=3 aho", "         42", "         6*7+1", "         a", "         aho"}},
        {"outside the screen the question goes to the console line; Esc gives nothing",
         ".setn n=numk(0,0,5)\n.setn t=txtk(3,3,9)\n\"n='n' t='t'\"\n", "\"7\" CR ESC \"bye\" CR", {"n=7 t=0"}},
        {"hkey: no global hot key without a window",
         ".setn h=hkey(316)\n\"klavesa 'h'\"\n", "\"bye\" CR", {"klavesa 0"}},
        {"htm and html write and read HTML entities",
         ".sets h=htm(\"a<b & c\")\n.sets z=html(h,1)\n\"h='h' z='z'\"\n", "\"bye\" CR", {"h=a&lt;b &amp; c z=a<b & c"}},
        {"move shifts an array, nrd counts the lines read, brv and dbg answer",
         ".sets a[3]\n.sets a[1]=\"x\"\n.setn m=move(\"a\",1)\n"
         ".openr #1 f.txt\n.read #1 r\n.read #1 r\n.setn n=nrd(1)\n.close #1\n.setn c=brv(1)\n.setn d=dbg(0)\n"
         "\"m='m' b='a[2]' n='n' c='c' d='d'\"\n",
         "\"bye\" CR", {"m=3 b=x n=2 c=7 d=0"}, {{"f.txt", "jedna\ndva\ntri\n"}}},
        {"frpa and topa cross code pages and back; slib names the search path's directories",
         ".setn r=frpa(topa(225,5),5)\n.path \"prvni;druhy\"\n.sets s=slib(2)\n.sets u=slib(3)\n\"r='r' s='s' u='u'\"\n",
         "\"bye\" CR", {"r=225 s=druhy\\ u="}},
        {"smem keeps a text for every thread; kale counts working days",
         ".sets x=smem(\"o\",\"k\",1,\"hodnota\",\"\")\n.sets y=smem(\"o\",\"k\",0,\"\",\"nic\")\n"
         ".setn w=kale(4,1,2027,1)\n.setn e=w-dmr(4,1,2027)\n\"x='x' y='y' e='e'\"\n",
         "\"bye\" CR", {"x= y=hodnota e=1"}},
        {"zvst hands a key back to input",
         ".setn q=zvst(65)\n.asks s Pismeno\n\"q='q' s='s'\"\n", "CR \"bye\" CR", {"q=1 s=A"}},
    };
    // Each case goes through `check` on its own, and its `SCOPED_TRACE` puts the case name on
    // every failure.
    for (const auto& c : cases) check(c);
}

// Each source is followed by a `"dal"` line: the error must stop the procedure before that line.
// Unlike `check`, this neither compares the two screens nor looks at the exit code.
TEST(OwnedFunctions, ArgumentsOutOfRangeAreErrors) {
    const struct {
        const char* source;
        const char* error;
    } cases[] = {
        {".setn x=brv(95)", "Chyba číslo 405"},    {".setn x=hkey(0)", "Chyba číslo 405"},
        {".setn x=nrd(25)", "Chyba číslo 111"},    {".setn x=topa(65,8)", "Chyba číslo 405"},
        {".setn x=move(\"neni\",1)", "Chyba číslo 405"},
        {".sets x=smem(\"a\",\"b\",7,\"\",\"\")", "Chyba číslo 405"},
        // vst() without a form opened by _vstbegin; nak() from page 0.
        {".setn x=vst(1,1)", "Chyba číslo 405"},   {".sets x=nak(\"a\",0,\"b\",\"c\")", "Chyba číslo 405"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // `c.source` is a `const char*`, so it is turned into a `std::string` before the newline
        // text is appended.
        auto runs = test_support::run_text_and_compiled(test_support::procedure_t(std::string(c.source) + "\n\"dal\"\n"));
        for (const auto& run : runs) {
            EXPECT_FALSE(has_row(run.rows, "dal")) << joined(run.rows);
            bool shown = false;
            // `rfind(c.error, 0) == 0` is a prefix test: only rows that begin with the error text
            // count, and `|=` keeps `shown` true once any row has matched.
            for (const auto& row : run.rows) shown |= row.rfind(c.error, 0) == 0;
            EXPECT_TRUE(shown) << joined(run.rows);
        }
    }
}

}  // namespace
}  // namespace tarvo::procedures
