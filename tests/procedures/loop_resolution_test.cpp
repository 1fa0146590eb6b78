// Loops run their statements from what the first pass resolved (compiled
// expressions, variables): these runs check that what a loop pass resolved
// is resolved again when `.call` frames create and release variables of the
// same names, in text and compiled procedures alike.
#include <gtest/gtest.h>

#include "platform/codepages/code_page.h"
#include "language/compiler/line_source.h"
#include "language/compiler/procedure_compiler.h"
#include "tests/support/program_run.h"

namespace tarvo::procedures {
namespace {

using test_support::has_row;
using test_support::joined;
using test_support::Workspace;

std::string compiled_form(const std::string& utf8_source) {
    std::string messages;
    auto source = compiled::text_source(from_utf8(utf8_source));
    auto result = compiled::compile_procedure(*source, [&](std::string_view m) { messages += to_utf8(m) + "\n"; });
    EXPECT_TRUE(result.ok()) << messages;
    return result.bytes;
}

TEST(LoopResolution, NamesResolveAgainWhenCallsCreateAndReleaseLocals) {
    // In `bump`, `.inc y` first reaches the global y, then the local one made
    // by `.setn`; `x` stays global. Each pass releases the locals again.
    const std::string source =
        ".setn k=0\n"
        ".setn x=10\n"
        ".setn y=0\n"
        ".setn r=0\n"
        ".setn total=0\n"
        ".do(k<4)\n"
        ".inc k\n"
        ".call bump(k) r\n"
        "total=total+x\n"
        ".inc y\n"
        ".end_do\n"
        ".es\n"
        "\"total='total' y='y' r='r' k='k'\"\n"
        ".exit\n"
        ".bump:(a)\n"
        ".inc y\n"
        ".setn y=a*100\n"
        "y=y+a\n"
        ".inc y\n"
        ".if (y>300) x=x+1\n"
        ".return(y)\n"
        ".end_call\n";
    for (bool compiled : {false, true}) {
        Workspace dir;
        if (compiled) dir.write_bytes("t.cmp", compiled_form(source));
        else dir.write_text("t.cmd", source);
        auto run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(has_row(run.rows, "total=43 y=8 r=405 k=4")) << (compiled ? "compiled: " : "text: ") << joined(run.rows);
    }
}

TEST(LoopResolution, AVariableThatChangesKindIsNoLongerANumber) {
    // After `.sets n` the loop's numeric condition meets a text: the run
    // stops there with error 22 instead of comparing the old number.
    const std::string source =
        ".setn n=0\n"
        ".setn k=0\n"
        ".do(n<5)\n"
        ".inc n\n"
        ".inc k\n"
        ".if (k==2) .sets n=\"x\"\n"
        ".end_do\n"
        ".es\n"
        "\"konec 'k'\"\n";
    for (bool compiled : {false, true}) {
        Workspace dir;
        if (compiled) dir.write_bytes("t.cmp", compiled_form(source));
        else dir.write_text("t.cmd", source);
        auto run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
        EXPECT_TRUE(has_row(run.rows, "t:3")) << joined(run.rows);
        EXPECT_NE(joined(run.rows).find("022"), std::string::npos) << joined(run.rows);
        EXPECT_EQ(joined(run.rows).find("konec"), std::string::npos) << joined(run.rows);
    }
}

}  // namespace
}  // namespace tarvo::procedures
