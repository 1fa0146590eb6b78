/*
 * Checks the arithmetic compiler and machine end to end. Each test turns a line of the expression
 * language into a block with compile_arithmetic and runs it on one ArithMachine over the fixture's
 * record, named variables and four declared auxiliary variables. It then reads the results back
 * from the record bytes, the aux vectors or the variable table. The fixture helpers compile in
 * Statements mode unless told otherwise. error_of reports the ExprError or ValueError number, or
 * -1 when the text compiled and ran, so success and failure cases share one table format.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/codepages/code_page.h"
#include "language/expr/arith.h"
#include "language/expr/expr_error.h"
#include "language/expr/expr_fixture.h"
#include "language/format/format_context.h"
#include "language/format/functions.h"
#include "language/values/day_code.h"
#include "language/values/value_error.h"

namespace tarvo::expr {
namespace {

using testing::FixtureRelation;
using testing::FixtureVariables;
using testing::koi;

// The machine holds a pointer to `aux`, so auxiliary values persist from one run to the next until
// SetUp declares them again.
class Arith : public ::testing::Test {
protected:
    FixtureRelation rel;
    FixtureVariables vars;
    AuxVariables aux;
    ArithMachine machine{&aux};
    std::vector<std::uint8_t> rec;

    void SetUp() override {
        // Variable numbers are 1-based, so qc and qd, the declared strings, live in aux.texts[2]
        // and aux.texts[3], where the string tests read them.
        aux.declare(4, {3, 4});  // qa, qb numbers; qc, qd strings
        // Number(250, 2) is 2.50; the trailing 2 is the declared places an assignment rounds to,
        // which is why `[limit] = [limit] / 3` stores 0.83.
        vars.define("limit", {ValueKind::Number, Number(250, 2), {}, 2});
        vars.define("title", {ValueKind::Text, {}, "ab"});
        // PRICE holds the raw integer 1250, read as 12.50 at its two places, so `PRICE = PRICE *
        // 2` gives 25.00.
        rec = rel.record({{"NAME", "Novák"}, {"CITY", "Brno"}}, {{"A", 1}, {"B", 2}, {"PRICE", 1250}});
    }

    ArithOptions options(bool wide = false) {
        ArithOptions o;
        o.relation = &rel;
        o.variables = &vars;
        o.aux = &aux;
        o.wide = wide;
        return o;
    }

    bool run(const std::string& text, bool wide = false) {
        // Test text is written in UTF-8; koi turns it into the internal character set that the
        // compiler, the record and the fields hold.
        std::string line = koi(text);
        LineCursor in{line};
        auto block = compile_arithmetic(in, ArithMode::Statements, options(wide));
        return machine.run(*block, rec.data());
    }

    // Only TarvoError is caught, so any other exception fails the test outright; the detail is
    // turned back into UTF-8 for comparison with the message constants.
    int error_of(const std::string& text, ArithMode mode = ArithMode::Statements) {
        std::string line = koi(text);
        LineCursor in{line};
        try {
            auto block = compile_arithmetic(in, mode, options());
            machine.run(*block, rec.data());
        } catch (const TarvoError& e) {
            last_detail = to_utf8(e.detail());
            return e.number();
        }
        return -1;
    }
    std::string last_detail;

    // Fields are little-endian: bytes are folded from the highest address down, so E2 04 becomes
    // 0x04E2 = 1250. Four- and two-byte values are sign-extended; other lengths are read unsigned.
    Number field(const char* name) {
        FieldRef f = *rel.find_field(name);
        std::int64_t v = 0;
        for (int i = static_cast<int>(f.length) - 1; i >= 0; --i) v = (v << 8) | rec[f.offset + i];
        if (f.length == 4) v = static_cast<std::int32_t>(v);
        if (f.length == 2) v = static_cast<std::int16_t>(v);
        return Number(v, f.decimals);
    }
    // The raw bytes of the whole field, trailing blanks included, still in the internal set, hence
    // koi on the expected values.
    std::string text(const char* name) {
        FieldRef f = *rel.find_field(name);
        return std::string(reinterpret_cast<const char*>(rec.data() + f.offset), f.length);
    }
};

TEST_F(Arith, ScalingAndRounding) {
    struct C {
        const char* block;
        const char* target;
        const char* expected;
    };
    // A and B are integer fields, so `7 / 2` = 3.5 stores 4, and `-7 / 2` stores -4. Statements
    // follow one another with a blank or `;`. A failed `==` test skips the rest, so B keeps 2.
    const C cases[] = {
        {"PRICE = A * 1.255", "PRICE", "1.26"},   // * rescales to the target's places, halves away from zero
        {"PRICE = A * -1.255", "PRICE", "-1.26"},
        {"PRICE = 10 / 3", "PRICE", "3.33"},
        {"PRICE = 20 / 3", "PRICE", "6.67"},
        {"A = 7 / 2", "A", "4"},
        {"A = -7 / 2", "A", "-4"},
        {"A = 1.4 * 1", "A", "1"},
        {"BIG = 1.5 * 1.5", "BIG", "2.250"},
        {"PRICE = 1.005 + 1", "PRICE", "2.01"},  // + works at 3 places, the store rounds
        {"PRICE = PRICE * 2", "PRICE", "25.00"},
        {"A = 2 + 3 * 4", "A", "14"},
        {"A = (2 + 3) * 4", "A", "20"},
        {"A = 10 - 2 - 3", "A", "5"},
        {"A = 100 / 10 / 5", "A", "2"},
        {"A = -(2 + 3)", "A", "-5"},
        {"A = -B", "A", "-2"},
        {"A += 2", "A", "3"},
        {"A -= 3", "A", "-2"},
        {"A *= 6", "A", "6"},
        {"A /= 2", "A", "1"},  // 0.5 rounds away from zero
        {"A++", "A", "2"},
        {"A--", "A", "0"},
        {"A := 0x1F", "A", "31"},
        {"A = 1 B = 5; A = A + B", "A", "6"},
        {"A == 1 B = 9", "B", "9"},  // a test: the rest runs only when it holds
        {"A == 2 B = 9", "B", "2"},
        {"A = sqrt(16) * 2", "A", "8"},
        {"PRICE = abs(-2.5)", "PRICE", "2.50"},
        {"A = and(6, 3) + ior(4, 1)", "A", "7"},
        {"A = dv(17, 5, 0) * 10 + zb(17, 5)", "A", "32"},
        {"PRICE = [limit] * 2", "PRICE", "5.00"},
    };
    // Resetting before each case makes every case start from the initial record and aux values
    // rather than from the previous case's result.
    for (const C& c : cases) {
        SetUp();
        run(c.block);
        EXPECT_EQ(field(c.target).to_string(), c.expected) << c.block;
    }
}

TEST_F(Arith, AuxiliaryAndNamedVariables) {
    // Auxiliary variables have no declared places: qa = 3.75, and qa * qa keeps all four places,
    // giving 14.0625.
    run("qa = 1.5 + 2.25 qb = qa * qa");
    EXPECT_EQ(aux.numbers[0].to_string(), "3.75");
    EXPECT_EQ(aux.numbers[1].to_string(), "14.0625");  // no fixed target: * keeps every place
    // Both operands are at zero places, so 2.5 rounds away from zero to 3; writing 10.0 lifts the
    // division to one place, giving 2.5.
    run("qb = 10 / 4");
    EXPECT_EQ(aux.numbers[1].to_string(), "3");  // no fixed target: / at the operands' places
    run("qb = 10.0 / 4");
    EXPECT_EQ(aux.numbers[1].to_string(), "2.5");
    // 2.50 / 3 = 0.8333… is rounded to the two places declared for limit.
    run("[limit] = [limit] / 3");
    EXPECT_EQ(vars.vars[0].number.to_string(), "0.83");  // the variable's declared places
    // `q[2]` is another spelling of qb, the second auxiliary variable.
    run("q[2] = 7");
    EXPECT_EQ(aux.numbers[1].to_string(), "7");
}

TEST_F(Arith, StringsAndSubstrings) {
    // Parts are 1-based and inclusive: [2:4] of "abcdef" is "bcd".
    run("qc = \"abcdef\" qd = qc[2:4]");
    EXPECT_EQ(aux.texts[3], "bcd");
    // Starred bounds count from the end, 0* being the last character, so [-2*:0*] takes the last
    // three.
    run("qd = qc[-2*:0*]");
    EXPECT_EQ(aux.texts[3], "def");
    // An end past the text is clipped to its length.
    run("qd = qc[5:9]");
    EXPECT_EQ(aux.texts[3], "ef");
    // Assigning into a part keeps the part's length of two and takes only the first two
    // characters, "XY", of the value.
    run("qc[2:3] = \"XYZ\"");
    EXPECT_EQ(aux.texts[2], "aXYdef");
    run("qd = \"ab\" + [title] + \"c\"");
    EXPECT_EQ(aux.texts[3], "ababc");
    // Fixed-length text fields are padded with blanks to their length (twelve bytes for NAME).
    run("NAME = \"Nov\" + \"ák\"");
    EXPECT_EQ(text("NAME"), koi("Novák       "));
    // CITY is padded to its own length: "Nov" plus seven blanks.
    run("CITY = NAME[1:3]");
    EXPECT_EQ(text("CITY"), "Nov       ");
    run("qd = lo(\"ABČ\") + up(\"ž\")");
    EXPECT_EQ(aux.texts[3], koi("abčŽ"));
}

TEST_F(Arith, ConditionMode) {
    // In Condition mode the run's return value is the expression's truth value, not the outcome of
    // a test.
    auto truth = [&](const std::string& t) {
        std::string line = koi(t);
        LineCursor in{line};
        auto block = compile_arithmetic(in, ArithMode::Condition, options());
        return machine.run(*block, rec.data());
    };
    EXPECT_TRUE(truth("A * 2 == B"));
    EXPECT_FALSE(truth("A * 2 < B"));
    // A bare number is true when nonzero: A = 1 holds and A - 1 = 0 does not.
    EXPECT_TRUE(truth("A"));
    EXPECT_FALSE(truth("A - 1"));
    // `=~` ignores letter case only, while `~~` also ignores diacritics, so "Novák" equals
    // "NOVAK".
    EXPECT_TRUE(truth("NAME[1:3] =~ \"NOV\""));
    EXPECT_TRUE(truth("NAME ~~ \"NOVAK\""));
    EXPECT_FALSE(truth("NAME == \"Nov\""));  // whole values, trailing blanks ignored
    EXPECT_TRUE(truth("NAME != \"Nov\""));

    // Parenthesized mode ends at the unmatched `)`, reports it through `end` and leaves the cursor
    // just past it.
    std::string line = "(A + 1) * 2) rest";
    LineCursor in{line};
    char end = 0;
    auto block = compile_arithmetic(in, ArithMode::Parenthesized, options(), &end);
    EXPECT_EQ(end, ')');
    machine.run(*block, rec.data());
    EXPECT_EQ(machine.last_number().to_string(), "4");
    EXPECT_EQ(line.substr(in.pos), " rest");
}

TEST_F(Arith, NestingLimit) {
    // Ten nested groups are accepted and eleven raise kNesting.
    std::string ten = "A = " + std::string(10, '(') + "1" + std::string(10, ')');
    std::string eleven = "A = " + std::string(11, '(') + "1" + std::string(11, ')');
    EXPECT_EQ(error_of(ten), -1);
    EXPECT_EQ(error_of(eleven), err::kNesting);
    // A `*` after a `+` opens an implicit group that counts with the written ones.
    std::string implicit = "A = " + std::string(9, '(') + "1+2*(3)" + std::string(9, ')');
    // Nine written groups, plus the implicit group opened by `*` after `+`, plus `(3)` make
    // eleven; without `(3)` there are ten.
    EXPECT_EQ(error_of(implicit), err::kNesting);
    std::string implicit_ok = "A = " + std::string(9, '(') + "1+2*3" + std::string(9, ')');
    EXPECT_EQ(error_of(implicit_ok), -1);
}

TEST_F(Arith, Errors) {
    struct E {
        const char* text;
        int error;
        ArithMode mode;
    };
    const E cases[] = {
        {"A ? 3", err::kAssignOperator, ArithMode::Statements},
        {"A < 3", err::kAssignOperator, ArithMode::Statements},
        {"A = sqrt(2,3)", err::kArgumentCount, ArithMode::Statements},
        {"A = sqrt(2", err::kArgumentCount, ArithMode::Statements},
        {"qc = lo(5)", err::kOperandKind, ArithMode::Statements},
        {"A = \"x\"", err::kOperandKind, ArithMode::Statements},
        {"A = 1 + \"x\"", err::kOperandKind, ArithMode::Statements},
        {"NAME == \"x\"", err::kStringCompare, ArithMode::Statements},
        {"NAME < \"x\"", err::kStringOperator, ArithMode::Condition},
        {"(NAME == \"x\") == (CITY == \"y\")", err::kStringCompare, ArithMode::Condition},
        {"qc = qc[0*:3]", err::kBadSubstring, ArithMode::Statements},
        {"qc = qc[1*:2*]", err::kBadSubstring, ArithMode::Statements},
        {"qc = qc[0:2]", err::kBadSubstring, ArithMode::Statements},
        {"qc = qc[2]", err::kBadSubstring, ArithMode::Statements},
        {"A = NOSUCH", err::kUnknownName, ArithMode::Statements},
        {"A = 1 B = ", err::kBadOperand, ArithMode::Statements},
        {"A = 10 / 0", kMessageError, ArithMode::Statements},
        {"qa = 2147483647 + 1", kMessageError, ArithMode::Statements},
        {"A = sqrt(-1)", 267, ArithMode::Statements},
        {"A = ln(0)", 248, ArithMode::Statements},
    };
    // Runtime failures such as division by zero and 32-bit overflow surface as kMessageError,
    // while function domain errors keep their own numbers.
    for (const E& c : cases) EXPECT_EQ(error_of(c.text, c.mode), c.error) << c.text;
}

TEST_F(Arith, Messages) {
    // qz would be the 26th auxiliary variable with only four declared; the detail names the count
    // required.
    EXPECT_EQ(error_of("qz = 1"), err::kMessage);
    EXPECT_EQ(last_detail, std::string(kAuxCountTooSmall) + " 26");
    // qa was declared a number, so a text assignment is refused.
    EXPECT_EQ(error_of("qa = \"x\""), err::kMessage);
    EXPECT_EQ(last_detail, kAuxTextUndeclared);
    EXPECT_EQ(error_of("A = [nobody]"), err::kMessage);
    EXPECT_EQ(last_detail, std::string(kUndefinedVariable) + " nobody");
    EXPECT_EQ(error_of("qa = 2147483647 + 1"), kMessageError);
    EXPECT_EQ(last_detail, kOverflowAdd);
    EXPECT_EQ(error_of("qa = 2 * 2147483647"), kMessageError);
    EXPECT_EQ(last_detail, kOverflowMultiply);
    EXPECT_EQ(error_of("qa = pw(-2, 2, 0, 0, 0)"), kMessageError);
    EXPECT_EQ(last_detail, kNegativePowerBase);
}

// `variable = variable` with constants added, subtracted or multiplied, and
// `variable = variable[a:b]`, run without the machine's stack: the same
// values and errors as the same statements written so that they use it.
TEST_F(Arith, ChainsOfConstantsAndCopiedPartsAgreeWithTheStack) {
    vars.define("n", {ValueKind::Number, Number(5, 0), {}, 0});
    vars.define("k", {ValueKind::Number, Number(0, 0), {}, 0});
    vars.define("m", {ValueKind::Number, Number(250, 2), {}, 2});
    vars.define("p", {ValueKind::Number, Number(0, 2), {}, 2});
    vars.define("s", {ValueKind::Text, {}, "abcdef"});
    vars.define("t", {ValueKind::Text, {}, ""});
    // Reads a named variable back through its id, as text or as a formatted number.
    auto value = [&](const char* name) {
        const auto& v = vars.vars[static_cast<std::size_t>(vars.ids.at(name))];
        return v.kind == ValueKind::Text ? v.text : v.number.to_string();
    };
    struct Pair {
        const char* chain;
        const char* stack;  // the same value by another way
        const char* target;
        const char* other;
    };
    const Pair pairs[] = {
        {"[n] = [n] * 3 + 1", "[k] = 3 * [n] + 1", "n", "k"},
        {"[m] = [m] * 3 - 0.5", "[p] = 3 * [m] - 0.5", "m", "p"},
        {"[m] = [m] * 1.5 + 2", "[p] = 1.5 * [m] + 2", "m", "p"},
        {"[n] = [n] - 7 * 2", "[k] = 0 + [n] - 14", "n", "k"},
    };
    // The stack form runs first because the chain overwrites the very variable the stack form
    // reads. For example, n = 5 gives k = 3 * 5 + 1 = 16, then n = 16.
    for (const Pair& c : pairs) {
        SCOPED_TRACE(c.chain);
        run(c.stack);
        run(c.chain);
        EXPECT_EQ(value(c.target), value(c.other));
    }
    // The failed multiplication leaves n at its earlier value, 2.
    run("[n] = 2");
    EXPECT_EQ(error_of("[n] = [n] * 2147483647"), kMessageError);
    EXPECT_EQ(last_detail, kOverflowMultiply);
    EXPECT_EQ(value("n"), "2");
    // 2 + 2147483646 = 2147483648 overflows 32 bits; the same statement in wide mode stores it.
    EXPECT_EQ(error_of("[n] = [n] + 2147483646"), kMessageError);
    EXPECT_EQ(last_detail, kOverflowAdd);
    run("[n] = [n] + 2147483646", true);
    EXPECT_EQ(value("n"), "2147483648");

    run("[t] = [s][2:3]");
    EXPECT_EQ(value("t"), "bc");
    run("[t] = [s][5:9]");
    EXPECT_EQ(value("t"), "ef");
    // A part entirely past the end of the text is empty.
    run("[t] = [s][9:12]");
    EXPECT_EQ(value("t"), "");
    // Source and target overlap, and the part is still copied correctly.
    run("[s] = [s][2:4]");  // a part of the target's own text
    EXPECT_EQ(value("s"), "bcd");
}

TEST_F(Arith, WideNumbersAndFailedStatementKeepsEarlierValues) {
    run("qa = 2147483647 + 1", true);
    EXPECT_EQ(aux.numbers[0].to_string(), "2147483648");
    // qb starts at 5 so that reading 7 proves the statement before the failing one took effect.
    aux.numbers[1] = Number(5, 0);
    EXPECT_EQ(error_of("qb = 7 qa = 10 / 0"), kMessageError);
    EXPECT_EQ(aux.numbers[1].to_string(), "7");  // assigned before the failing statement
}

TEST_F(Arith, PrntFormatsDayAndFlagOperandsByTheirKind) {
    // The same day code in a number field and in a day field; a flag variable.
    const std::int32_t code = day_code(1999, 12, 31);
    rec = rel.record({}, {{"A", code}, {"DAY", code}});
    vars.define("done", {ValueKind::Flag, {}, "y"});
    // The reference output: prnt called directly through the format library with a value of the
    // chosen kind.
    auto direct = [](const tarvo::Value& v) {
        tarvo::FormatContext ctx;
        std::vector<tarvo::Value> args{v, tarvo::Value::of_integer(0), tarvo::Value::of_text("")};
        tarvo::FunctionCall call{args, 1, ctx};
        return tarvo::call_function(*tarvo::find_function("prnt"), call).text;
    };
    struct Case {
        const char* line;
        tarvo::Value as;
    } cases[] = {
        {"qc = prnt(A, 0, \"\")", tarvo::Value::of_integer(code)},
        {"qc = prnt(DAY, 0, \"\")", tarvo::Value::of_day(code)},
        {"qc = prnt([done], 0, \"\")", tarvo::Value::of_flag(true)},
    };
    for (const Case& c : cases) {
        run(c.line);
        EXPECT_EQ(aux.texts[2], direct(c.as)) << c.line;
    }
    // A day and an integer holding the same code must format differently, otherwise the cases
    // above would not tell the kinds apart.
    EXPECT_NE(direct(tarvo::Value::of_day(code)), direct(tarvo::Value::of_integer(code)));
}

TEST_F(Arith, FunctionsTakeTheSettingsOfTheSessionRunningOnTheThread) {
    // Two threads bind contexts that differ in the radian option: sin(90)
    // is 1 in degrees and sin(90 rad) in radians; neither sees the other's.
    auto sine_of_90 = [](bool radians, std::string& out) {
        // Each thread has its own context, binding, auxiliary variables, machine and block; only
        // the function settings differ.
        tarvo::FormatContext ctx;
        ctx.radians = radians;
        tarvo::FormatContextBinding bind(ctx);
        AuxVariables aux;
        aux.declare(1);
        ArithMachine machine{&aux};
        ArithOptions o;
        o.aux = &aux;
        std::string line = "qa = sin(90)";
        LineCursor in{line};
        auto block = compile_arithmetic(in, ArithMode::Statements, o);
        // Every one of the repeated runs must read its own thread's binding while the other thread
        // is running.
        for (int i = 0; i < 200; ++i) machine.run(*block, nullptr);
        out = aux.numbers[0].to_string();
    };
    std::string degrees, radians;
    std::thread a(sine_of_90, false, std::ref(degrees));
    std::thread b(sine_of_90, true, std::ref(radians));
    a.join();
    b.join();
    EXPECT_EQ(degrees.substr(0, 4), "1.00");
    EXPECT_EQ(radians.substr(0, 5), "0.893");  // sin(90 rad) = 0.8939...
    // Without a binding the thread has its own default (degrees).
    EXPECT_FALSE(tarvo::running_format_context().radians);
}

}  // namespace
}  // namespace tarvo::expr
