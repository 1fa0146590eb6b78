/*
 * Checks evaluate_statement_condition against numeric, text and flag variables and one record
 * holding NAME and A. The cases cover operator spellings, connectives and precedence, skipped
 * fetches once the outcome is fixed, error numbers, and where the cursor stops. eval passes the
 * text through koi onto a fresh cursor; error_of returns the thrown number, or -1.
 */
#include <gtest/gtest.h>

#include "language/expr/expr_error.h"
#include "language/expr/expr_fixture.h"
#include "language/expr/statement_condition.h"

namespace tarvo::expr {
namespace {

using testing::FixtureRelation;
using testing::FixtureVariables;
using testing::koi;

class StatementCondition : public ::testing::Test {
protected:
    FixtureRelation rel;
    FixtureVariables vars;
    std::vector<std::uint8_t> rec;
    ConditionEnv env;

    void SetUp() override {
        vars.define("n", {ValueKind::Number, Number(5, 0), {}});
        // Stored as 1250 with two decimals, price reads as 12.5.
        vars.define("price", {ValueKind::Number, Number(1250, 2), {}});
        vars.define("s", {ValueKind::Text, {}, koi("Novák")});
        vars.define("yes", {ValueKind::Flag, {}, "y"});
        vars.define("no", {ValueKind::Flag, {}, "n"});
        // bad is a flag whose text is neither y nor n. It raises kFlagValue when used alone, but
        // not in no && bad, where it is never fetched.
        vars.define("bad", {ValueKind::Flag, {}, "x"});
        rec = rel.record({{"NAME", "Hrubý"}}, {{"A", 3}});
        // env points into rec's buffer; rec is a member, so the buffer lives for the whole test.
        env = ConditionEnv{&vars, &rel, rec.data()};
    }

    bool eval(const std::string& text) {
        std::string line = koi(text);
        LineCursor in{line};
        return evaluate_statement_condition(in, env);
    }
    int error_of(const std::string& text) {
        try {
            eval(text);
        } catch (const TarvoError& e) {
            return e.number();
        }
        return -1;
    }
};

TEST_F(StatementCondition, OperatorsConnectivesAndOperands) {
    struct C {
        const char* text;
        bool expected;
    };
    // A single = is equality here, unlike the lone = after a complete term. Text ordering follows
    // the collation, so Hrubý sorts before Ch.
    const C cases[] = {
        {"n == 5", true},       {"n = 5", true},        {"n eq 5", true},     {"n != 5", false},
        {"n <> 4", true},       {"n ne 4", true},       {"n < 6", true},      {"n lt 5", false},
        {"n <= 5", true},       {"n le 4", false},      {"n >= 5", true},     {"n ge 6", false},
        {"n > 4", true},        {"n gt 5", false},      {"price == 12.5", true},
        {"s == \"Novák\"", true},  {"s == \"Nov\"", false},  {"s ~= \"NOVÁK\"", true}, {"s ~~ \"novak\"", true},
        {"s < \"Nz\"", true},   {"\"Hrubý\" < \"Ch\"", true}, {"\"Ivan\" < \"Ch\"", false},
        {"NAME == \"Hrubý\"", true},  // a field: its trailing blanks do not count
        {"A == 3", true},
        {"true", true},         {"false", false},       {"yes", true},        {"no", false},
        {"?n", true},           {"?nobody", false},
        {"n == 5 && s == \"x\"", false}, {"n == 5 & yes", true}, {"n == 4 .and. yes", false},
        {"n == 4 .and yes", false},
        {"n == 4 || yes", true}, {"n == 4 | no", false}, {"no .or. yes", true}, {"no .or yes", true},
        {"yes || no && no", true},  // AND binds more tightly
        {"(yes || no) && no", false},
        {"((n > 1) && (n < 9))", true},
        {"yes || [nobody] == 1", true},  // decided: the unknown variable is not fetched
        {"no && bad", false},
    };
    for (const C& c : cases) EXPECT_EQ(eval(c.text), c.expected) << c.text;
}

TEST_F(StatementCondition, ErrorNumbers) {
    struct E {
        const char* text;
        int error;
    };
    // A bare number such as n is not a flag, and a second = after a complete comparison is a lone
    // sign.
    const E cases[] = {
        {"s == 5", err::kStringVsNumber},
        {"(n == 5", err::kUnclosedGroup},
        {"((n == 5)", err::kUnclosedGroup},
        {"bad", err::kFlagValue},
        {"n", err::kFlagValue},
        {"(n == 5))", err::kDoubleClose},
        {"n == 5 = 3", err::kLoneSign},
        {"yes ! no", err::kLoneSign},
        {"[nobody] == 1", err::kMessage},
    };
    for (const E& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST_F(StatementCondition, CursorStopsAfterTheCondition) {
    std::string line = "(n == 5) .goto done";
    LineCursor in{line};
    // The parenthesised condition holds, and the cursor stops right after its closing parenthesis,
    // keeping the blank before .goto.
    EXPECT_TRUE(evaluate_statement_condition(in, env));
    EXPECT_EQ(line.substr(in.pos), " .goto done");
}

}  // namespace
}  // namespace tarvo::expr
