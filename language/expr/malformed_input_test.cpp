// Malformed text never crashes or hangs the compilers: every input either
// compiles or is refused with a numbered error (or a message).
#include <gtest/gtest.h>

#include <random>

#include "host/messages/tarvo_error.h"
#include "language/expr/expr_fixture.h"
#include "language/expr/selection.h"
#include "language/expr/statement_condition.h"

namespace tarvo::expr {
namespace {

using testing::FixtureRelation;
using testing::FixtureVariables;

// Joins 1 to 12 fragments picked at random, with repeats, from a fixed vocabulary of names,
// operators, literals and statement forms; no separators are added except the blank pieces, so
// most results are malformed.
std::string random_text(std::mt19937& rng) {
    static const char* pieces[] = {"NAME", "A", "B", "PRICE", "qa", "q[2]", "[limit]", "[who]", "[other.a]", "==", "!=",
                                   "<", "<<", ">=", "~~", "~=", "=", "+", "-", "*", "/", "(", ")", "((", "))", "!",
                                   "&&", "||", "&", "|", ",", ";", "\"ab\"", "\"", "@x@", "1", "-2.5", "0x1F", "3.",
                                   "01.01.1990", "31#12", "{01.01.2000 10:00}", "{", "?", "xb", "xh", "[", "]", "[1:2]",
                                   "[0*:1]", "sqrt(", "lo(\"a\")", "pw(1,2,3,4,5)", ".if(", ".ifnot", ".se()", ".sb(",
                                   "~", "_binary", " ", " ", "#", "$", "y", "n", "true", ".and.", ".or ", "eq ", ":="};
    std::string s;
    int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
    return s;
}

TEST(MalformedInput, EveryCompilerRefusesWithANumber) {
    FixtureRelation rel;
    FixtureVariables vars;
    vars.define("limit", {ValueKind::Number, Number(2, 0), {}});
    vars.define("who", {ValueKind::Text, {}, "Nov"});
    vars.define("y", {ValueKind::Flag, {}, "y"});
    AuxVariables aux;
    aux.declare(3, {3});
    ArithMachine machine(&aux);
    std::vector<std::uint8_t> rec = rel.record({{"NAME", "Novák"}}, {{"A", 1}, {"B", 0}});
    // The fixed seed yields the same 6000 inputs on every run, so a failing input is reproduced
    // exactly and printed by SCOPED_TRACE.
    std::mt19937 rng(42);
    int compiled = 0;
    for (int i = 0; i < 6000; ++i) {
        std::string text = random_text(rng);
        SCOPED_TRACE(text);
        // Each input goes through three compilers; a TarvoError from any of them is an accepted
        // refusal, while any other exception or a crash fails the test.
        try {
            LineCursor in{text};
            SelectionOptions o;
            o.relation = &rel;
            o.variables = &vars;
            o.aux = &aux;
            o.statement_forms = true;
            // Even and odd inputs alternate the operator table, so both the old and the new syntax
            // are exercised.
            o.old_syntax = i % 2;
            ConditionList l = compile_selection(in, o);
            SelectionContext ctx{&rel, &vars, &machine, {}};
            ctx.prepare(l);
            evaluate_selection(l, rec.data(), ctx);
            ++compiled;
        } catch (const TarvoError&) {
        }
        try {
            LineCursor in{text};
            ArithOptions o;
            o.relation = &rel;
            o.variables = &vars;
            o.aux = &aux;
            // Every third input is compiled in Condition mode, the rest as statements.
            auto b = compile_arithmetic(in, i % 3 == 0 ? ArithMode::Condition : ArithMode::Statements, o);
            // Statements may assign fields, so the block runs on a copy and `rec` stays unchanged
            // for later inputs.
            std::vector<std::uint8_t> copy = rec;
            machine.run(*b, copy.data());
            ++compiled;
        } catch (const TarvoError&) {
        }
        try {
            LineCursor in{text};
            ConditionEnv env{&vars, &rel, rec.data()};
            evaluate_statement_condition(in, env);
            ++compiled;
        } catch (const TarvoError&) {
        }
    }
    EXPECT_GT(compiled, 100);  // the generator reaches the valid paths too
}

}  // namespace
}  // namespace tarvo::expr
