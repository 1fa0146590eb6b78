/*
 * Tests the selection-expression compiler and its evaluators against five fixture records, and
 * also tests the collation used for ordered text comparison. Most cases go through holds(), which
 * compiles the text and prepares one SelectionContext. It then runs both evaluate_selection and
 * evaluate_selection_walk on the chosen record and fails when the two disagree. Error cases go
 * through error_of(), which returns the thrown error number, or -1 when compilation succeeds. The
 * remaining tests inspect the compiled ConditionList directly: term codes and flags, binary-search
 * marking, the cursor after a statement form, reading across lines, and the trace text.
 */
#include <gtest/gtest.h>

#include "language/expr/collation.h"
#include "language/expr/expr_error.h"
#include "language/expr/expr_fixture.h"
#include "language/expr/selection.h"
#include "language/values/day_code.h"

namespace tarvo::expr {
namespace {

using testing::FixtureRelation;
using testing::FixtureVariables;
using testing::koi;

// Shared fixture: rel describes the fields and encodes records, people maps a short key to each
// encoded record, and vars supplies the bracketed variables.
class Selection : public ::testing::Test {
protected:
    FixtureRelation rel;
    FixtureVariables vars;
    AuxVariables aux;
    // machine keeps a pointer to aux, so aux must be declared above it; members are initialised in
    // declaration order.
    ArithMachine machine{&aux};
    std::map<std::string, std::vector<std::uint8_t>> people;

    void SetUp() override {
        aux.declare(3);
        // limit and who back the [limit] and [who] cases; who holds text, so [who]=="Nov" compares
        // as a text prefix.
        vars.define("limit", {ValueKind::Number, Number(2, 0), {}});
        vars.define("who", {ValueKind::Text, {}, koi("Novák")});
        // Only novak carries WIN, WIDE, UTF, DAY and BIG, so the encoding, date and decimal cases
        // run on it. The cases read PRICE 1250 as 12.5 and BIG 1500 as 1.5.
        people["novak"] = rel.record({{"NAME", "Novák"}, {"CITY", "Brno"}, {"WIN", "Šrámek"}, {"WIDE", "Žďár"}, {"UTF", "Říčany"}},
                                     {{"A", 1}, {"B", 2}, {"PRICE", 1250}, {"DAY", day_code(1990, 1, 1)}, {"BIG", 1500}});
        people["hruby"] = rel.record({{"NAME", "Hrubý"}, {"CITY", "Praha"}}, {{"A", 2}, {"B", 2}, {"PRICE", 99}});
        people["ivan"] = rel.record({{"NAME", "Ivan"}, {"CITY", "Ostrava"}}, {{"A", 3}, {"B", 1}, {"PRICE", -500}});
        // chalupa and cech share the first letter C but differ in how it collates: Ch is one
        // letter, C is not, which the prefix and ordering cases depend on.
        people["chalupa"] = rel.record({{"NAME", "Chalupa"}, {"CITY", "Brno"}}, {{"A", 1}, {"B", 5}});
        people["cech"] = rel.record({{"NAME", "Čech"}, {"CITY", "Kolín"}}, {{"A", 4}, {"B", 4}});
    }

    // Every test takes its options from here, so all share the fixture's relation, variables and
    // aux. statement_forms is on so that .if, .select and .sb texts compile. old_syntax switches
    // the ordering operators.
    SelectionOptions options(bool old_syntax = false) {
        SelectionOptions o;
        o.relation = &rel;
        o.variables = &vars;
        o.aux = &aux;
        o.old_syntax = old_syntax;
        o.statement_forms = true;
        return o;
    }

    // Compiles the UTF-8 text, evaluates with both evaluators and checks they agree.
    bool holds(const std::string& text, const std::string& who, SelectionOptions o) {
        // Cases are written in UTF-8 and passed through koi before compiling, as the fixture
        // records are.
        std::string line = koi(text);
        LineCursor in{line};
        ConditionList list = compile_selection(in, o);
        SelectionContext ctx{&rel, &vars, &machine, {}};
        // The context is prepared once and shared by both evaluators, so any mismatch comes from
        // the evaluators themselves rather than from their setup.
        ctx.prepare(list);
        const auto& r = people.at(who);
        bool fast = evaluate_selection(list, r.data(), ctx);
        bool walk = evaluate_selection_walk(list, r.data(), ctx);
        // EXPECT_EQ does not stop the test, so the fast result is still returned and checked by
        // the caller.
        EXPECT_EQ(fast, walk) << text << " on " << who;
        return fast;
    }

    // Only compilation is attempted here; no record is evaluated. A text that compiles without
    // throwing yields -1, so it fails any expected error number.
    int error_of(const std::string& text, SelectionOptions o) {
        std::string line = koi(text);
        LineCursor in{line};
        try {
            compile_selection(in, o);
        } catch (const TarvoError& e) {
            return e.number();
        }
        return -1;
    }
};

// collate_prefix gets the full length of both strings and false as its last argument. The
// expectations show several rules: ch ranks as one letter between h and i, č follows c, ž follows
// z, á ranks with a, digits come before letters, and letter case only breaks ties.
TEST(Collation, ChSortsBetweenHAndIAsOneLetter) {
    auto cmp = [](const std::string& a, const std::string& b) {
        std::string x = koi(a), y = koi(b);
        return collate_prefix(reinterpret_cast<const std::uint8_t*>(x.data()), x.size(),
                              reinterpret_cast<const std::uint8_t*>(y.data()), y.size(), false);
    };
    // Hrubý begins with h, which ranks before the single letter ch, so the result is negative even
    // though r would follow c byte-wise.
    EXPECT_LT(cmp("Hrubý", "Ch"), 0);
    EXPECT_GT(cmp("Ivan", "Ch"), 0);
    EXPECT_GT(cmp("Chalupa", "Cz"), 0);  // ch after every c-word
    EXPECT_LT(cmp("Cech", "Čech"), 0);   // č after c
    EXPECT_LT(cmp("Ábel", "Bába"), 0);   // á with a
    // The third letters c and d decide before case is considered, so the lower-case first string
    // still sorts first.
    EXPECT_LT(cmp("abc", "Abd"), 0);     // weights first, case only as the tie-break
    EXPECT_GT(cmp("abc", "Abc"), 0);
    EXPECT_EQ(cmp("Novák", "Novák"), 0);
    EXPECT_LT(cmp("Zoo", "Žába"), 0);
    EXPECT_LT(cmp("9", "A"), 0);
    // kFoldPlain drops the diacritic and gives the upper-case letter. kFoldCase only lowers the
    // case and keeps the diacritic.
    EXPECT_EQ(kFoldPlain[static_cast<unsigned char>(koi("ř")[0])], 'R');
    EXPECT_EQ(kFoldCase[static_cast<unsigned char>(koi("Ž")[0])], static_cast<unsigned char>(koi("ž")[0]));
}

// One selection case: the expression text, the key of the record in people, and the expected
// outcome.
struct Case {
    const char* text;
    const char* who;
    bool expected;
};

// Default options. On text, == holds when the field starts with the value, and ordering uses the
// collation above. A comma list after the operator means any of its values, and a/b is an
// inclusive range. NAME,CITY tests each listed field, and ? stands for every field. A leading +
// starts an arithmetic expression. Dates may use two- or four-digit years.
TEST_F(Selection, NewModeCases) {
    const Case cases[] = {
        {"NAME==\"Nov\"", "novak", true},  // equality over the value's length
        {"NAME==\"Nováková\"", "novak", false},
        {"NAME==\"novak\"", "novak", false},
        {"NAME~=\"novák\"", "novak", true},
        {"NAME~=\"novak\"", "novak", false},
        {"NAME~~\"NOVAK\"", "novak", true},
        {"NAME<\"Ch\"", "hruby", true},
        {"NAME<\"Ch\"", "ivan", false},
        {"NAME<\"Ch\"", "chalupa", false},
        {"NAME<=\"Ch\"", "chalupa", true},
        {"NAME>\"C\"", "chalupa", true},
        {"NAME<<\"Hz\"", "hruby", true},
        {"CITY==\"Brno\",\"Praha\"", "hruby", true},
        {"CITY==\"Brno\",\"Praha\"", "ivan", false},
        {"CITY!=\"Brno\"", "ivan", true},
        {"CITY - \"Brno\"", "novak", false},
        {"A==1", "novak", true},
        {"A>1", "novak", false},
        {"A>=1 && B<3", "novak", true},
        {"A==1/3", "ivan", true},
        {"A==2/3", "novak", false},
        {"NAME==\"A\"/\"I\"", "ivan", true},  // a range includes its bounds (over the bound's length)
        {"NAME==\"A\"/\"H\"", "ivan", false},
        {"!(A==1 || B==2)", "novak", false},
        {"!(A==1 || B==2)", "hruby", false},
        {"!(A==1 || B==2)", "ivan", true},
        {"A==1 || A==2 && B==5", "hruby", false},  // AND binds tighter
        {"A==1 || A==2 && B==2", "hruby", true},
        {"(A==1 || A==2) && B==5", "chalupa", true},
        {"(A==1 || A==2) B==5", "novak", false},
        {"NAME==\"C\"", "chalupa", false},  // C is not the first letter of Chalupa
        {"NAME==\"Ch\"", "chalupa", true},
        {"NAME==\"C\"", "cech", false},
        {"A==9 & B==5", "chalupa", true},  // a single & joins by OR
        {"!A==1", "ivan", true},
        {"((A==1))", "novak", true},
        {"!(!(A==1) && !(A==3))", "ivan", true},
        {"NAME,CITY==\"Brno\"", "chalupa", true},
        {"NAME,CITY==\"Ost\"", "ivan", true},
        {"NAME,CITY==\"Ost\"", "novak", false},
        {"?==\"Praha\"", "hruby", true},
        {"?==\"Praha\"", "ivan", false},
        {"PRICE==12.5", "novak", true},
        {"PRICE<1", "hruby", true},
        {"PRICE<-4.99", "ivan", true},
        {"BIG==1.5", "novak", true},
        {"DAY==01.01.1990", "novak", true},
        {"DAY==01.01.90", "novak", true},
        {"DAY>31.12#99", "novak", false},
        {"A==0x1", "novak", true},
        {"[limit]==2", "novak", true},
        {"[who]==\"Nov\"", "ivan", true},
        {"+A*2==B", "novak", true},
        {"+A*2==B", "ivan", false},
        {"A+B>5", "chalupa", true},
        {"A*B==16", "cech", true},
        {"+qa==0", "novak", true},
        {"WIN==\"Šrám\"", "novak", true},
        {"WIDE==\"Žďár\"", "novak", true},
        {"WIDE~~\"ZDAR\"", "novak", true},
        {"UTF==\"Říčany\"", "novak", true},
        {"UTF<\"S\"", "novak", true},
        {"NAME==\"Nov\";A==99", "novak", true},  // the expression ends at ;
        {"NAME==@Nov@", "novak", true},
        {"NAME==¬Nov¬", "novak", true},
        {"NAME==?", "novak", false},
        {"WIN==?", "hruby", true},
        {"A==xb", "novak", false},
        {"A<xh", "ivan", true},
    };
    for (const Case& c : cases) EXPECT_EQ(holds(c.text, c.who, options()), c.expected) << c.text << " on " << c.who;
}

// With old_syntax, a single < or > includes equality and the doubled form is strict. For example,
// A<1 holds for novak, whose A is 1, but A<<1 does not.
TEST_F(Selection, OldModeOperators) {
    const Case cases[] = {
        {"A<1", "novak", true},  // less or equal in the old mode
        {"A<<1", "novak", false},
        {"A>3", "ivan", true},
        {"A>>3", "ivan", false},
        {"A==1", "novak", true},
        {"NAME<\"Hrubý\"", "hruby", true},
        {"NAME<<\"Hrubý\"", "hruby", false},
    };
    for (const Case& c : cases) EXPECT_EQ(holds(c.text, c.who, options(true)), c.expected) << c.text;
    // `<=` is not an operator of the old mode.
    EXPECT_EQ(error_of("A<=1", options(true)), err::kBadValue);
}

// code_of feeds plain ASCII without koi and reads the first term's code. New-mode < gives kCmpLess
// alone, while << adds kCmpBit32. Both old-mode orderings carry kCmpBit32 together with the
// inclusive comparison, and old-mode == does not.
TEST_F(Selection, OrderingCodesKeepBit32) {
    auto code_of = [&](const char* text, bool old) {
        std::string line = text;
        LineCursor in{line};
        return compile_selection(in, options(old)).terms.at(0).code;
    };
    EXPECT_EQ(code_of("A<1", false), kCmpLess);
    EXPECT_EQ(code_of("A<<1", false), kCmpLess | kCmpBit32);
    EXPECT_EQ(code_of("A<1", true), kCmpLessEqual | kCmpBit32);
    EXPECT_EQ(code_of("A>1", true), kCmpGreaterEqual | kCmpBit32);
    EXPECT_EQ(code_of("A==1", true), kCmpEqual);
}

TEST_F(Selection, StatementForms) {
    // An empty pair of parentheses holds, so .se() and .if() pass and .ifnot() fails. The
    // statement names .se, .select, .if and .ifnot take the condition in parentheses or after a
    // blank.
    EXPECT_TRUE(holds(".se()", "novak", options()));
    EXPECT_FALSE(holds(".ifnot()", "novak", options()));
    EXPECT_TRUE(holds(".if()", "novak", options()));
    EXPECT_TRUE(holds(".if(A==1)", "novak", options()));
    EXPECT_FALSE(holds(".ifnot(A==1)", "novak", options()));
    EXPECT_TRUE(holds(".ifnot A==1", "ivan", options()));
    EXPECT_TRUE(holds(".se(CITY==\"Brno\")", "chalupa", options()));
    EXPECT_TRUE(holds(".select A==1", "chalupa", options()));

    std::string line = ".sb(NAME==\"Nov\")";
    LineCursor in{line};
    ConditionList l = compile_selection(in, options());
    // .sb marks the whole list for binary search and its term as indexed. The same flag comes from
    // _binary after .select and from a leading ~.
    EXPECT_TRUE(l.binary_search);
    ASSERT_EQ(l.terms.size(), 1u);
    EXPECT_TRUE(l.terms[0].flags & kTermIndexed);
    line = ".select _binary A==1";
    in = LineCursor{line};
    EXPECT_TRUE(compile_selection(in, options()).binary_search);
    line = "~A==1/3";
    in = LineCursor{line};
    EXPECT_TRUE(compile_selection(in, options()).binary_search);

    // The reader stops after the closing parenthesis of the statement form.
    line = ".if(A==1) .goto x";
    in = LineCursor{line};
    // Only the cursor position matters here; the returned list is ignored.
    compile_selection(in, options());
    EXPECT_EQ(line.substr(in.pos), " .goto x");
}

// With value_marks, the marks lead the quoted value and combine. In -?rub the anchor and the
// wildcard both apply, so Hrubý matches from its first letter while Novák does not.
TEST_F(Selection, ConditionBuilderMarksAndWildcards) {
    SelectionOptions o = options();
    o.value_marks = true;
    const Case cases[] = {
        {"NAME==\"vak\"", "novak", true},      // searched inside, without diacritics or case
        {"NAME==\"-vak\"", "novak", false},    // `-`: from the start only
        {"NAME==\"-nov\"", "novak", true},
        {"NAME==\"+vak\"", "novak", false},    // `+`: diacritics count
        {"NAME==\"+vák\"", "novak", true},
        {"NAME==\"N?v\"", "novak", true},      // `?` is any one character
        {"NAME==\"-?rub\"", "hruby", true},
        {"NAME==\"-?rub\"", "novak", false},
    };
    for (const Case& c : cases) EXPECT_EQ(holds(c.text, c.who, o), c.expected) << c.text;
    // Outside that mode `?` is an ordinary character.
    EXPECT_FALSE(holds("NAME==\"N?v\"", "novak", options()));
    // search_inside alone searches within the field but keeps diacritics and case. So ovák is
    // found inside Novák, while the plain options need a match from the start.
    SelectionOptions inside = options();
    inside.search_inside = true;
    EXPECT_TRUE(holds("NAME==\"ovák\"", "novak", inside));
    EXPECT_FALSE(holds("NAME==\"ovák\"", "novak", options()));
}

// Each text must fail during compilation with the listed number. Some examples: an unquoted or
// numeric value against a text field is an operator error, a quoted value against a numeric field
// is kOperandKind, and a lone | is kSingleBar. Binary search rejects orderings and negation.
TEST_F(Selection, ErrorNumbers) {
    struct E {
        const char* text;
        int error;
    };
    const E cases[] = {
        {"NAME \"x\"", err::kOperator},
        {"NAME=\"x\"", err::kOperator},
        {"NAME==Novak", err::kOperator},
        {"NAME==12", err::kOperator},
        {"NAME<\"K\" | A==1", err::kSingleBar},
        {"A==\"1\"", err::kOperandKind},
        {"NOSUCH==1", err::kUnknownName},
        {"VERYLONGFIELDNAME==1", err::kNameTooLong},
        {".if(A==1))", err::kDoubleClose},
        {"(A==1", err::kUnclosedGroup},
        {"A==1)", err::kDoubleClose},
        {"+.5==A", err::kDotAfterPlus},
        {".sb(NAME<\"K\")", err::kBinaryOrdering},
        {"~A>=1", err::kBinaryOrdering},
        {".sb(A!=1)", err::kBinaryNegated},
        {".sb(!(A==1))", err::kBinaryNegated},
        {"NAME,A==1", err::kMixedFieldList},
        {"NAME==\"abc", err::kBadValue},
        {"A<1/3", err::kOperator},
        {"DAY==32.01.1990", err::kBadDate},
        {"[nobody]==1", err::kMessage},
        {"A==1 &&", err::kOperator},
        {"()", err::kOperator},
    };
    for (const E& c : cases) EXPECT_EQ(error_of(c.text, options()), c.error) << c.text;
}

// position() is the offset where reading failed, which is the unquoted Novak rather than the start
// of its term or of the line. FAIL() catches a text that wrongly compiles.
TEST_F(Selection, ErrorCarriesReadPosition) {
    std::string line = "A==1 && NAME==Novak";
    LineCursor in{line};
    try {
        compile_selection(in, options());
        FAIL();
    } catch (const ExprError& e) {
        EXPECT_EQ(e.number(), err::kOperator);
        EXPECT_EQ(e.position(), line.find("Novak"));
    }
}

// The group is not nested in the compiled list. Its first term carries kTermOr for the preceding
// ||, plus kTermOpen and open_negate 1 for !(. Its last term carries kTermClose. The && inside
// leaves kTermOr clear on the third term.
TEST_F(Selection, FlatListCarriesGroupFlags) {
    std::string line = "A==1 || !(B==2 && CITY==\"Brno\")";
    LineCursor in{line};
    ConditionList l = compile_selection(in, options());
    ASSERT_EQ(l.terms.size(), 3u);
    EXPECT_EQ(l.terms[0].flags & (kTermOr | kTermOpen | kTermClose), 0);
    EXPECT_TRUE(l.terms[1].flags & kTermOr);
    EXPECT_TRUE(l.terms[1].flags & kTermOpen);
    EXPECT_EQ(l.terms[1].open_negate, 1);
    EXPECT_FALSE(l.terms[2].flags & kTermOr);
    EXPECT_TRUE(l.terms[2].flags & kTermClose);
    EXPECT_EQ(l.terms[2].field.name, "CITY");
}

TEST_F(Selection, FieldsOfAnotherOpenRelation) {
    FixtureRelation other_rel;
    std::vector<std::uint8_t> other = other_rel.record({{"NAME", "Hrubý"}, {"WIDE", "Žďár"}}, {{"A", 7}, {"PRICE", 250}});
    // [other.field] reads from vars.other_record through vars.other. Lower-case names resolve to
    // the fields NAME, WIDE, A and PRICE, and PRICE 250 reads as 2.5.
    vars.other = &other_rel;
    vars.other_record = &other;
    EXPECT_TRUE(holds("[other.name]==\"Hru\"", "novak", options()));
    EXPECT_TRUE(holds("[other.wide]~~\"ZDAR\"", "novak", options()));
    EXPECT_TRUE(holds("[other.a]==7 && NAME==\"Nov\"", "novak", options()));
    EXPECT_TRUE(holds("[other.price]==2.5", "novak", options()));
    EXPECT_TRUE(holds("+[other.a]==A+6", "novak", options()));
    EXPECT_FALSE(holds("+[other.a]==A+6", "ivan", options()));
    EXPECT_EQ(error_of("[other.nosuch]==1", options()), err::kUnknownName);
    // Without a current record the term does not hold.
    std::vector<std::uint8_t> none;
    // An empty record stands for "no current record": the term is false, so its negation holds.
    vars.other_record = &none;
    EXPECT_FALSE(holds("[other.a]==7", "novak", options()));
    EXPECT_TRUE(holds("!([other.a]==7)", "novak", options()));
}

TEST_F(Selection, ContinuesOnTheNextLine) {
    std::vector<std::string> lines = {"(A==1 ||", "  A==3) &&", "B==1", "B==2"};
    std::size_t next = 1;
    std::string buffer = lines[0];
    SelectionOptions o = options();
    // Each call appends the next line to buffer and points text at the whole buffer. It returns
    // false once the lines run out.
    o.next_line = [&](std::string_view& text) {
        if (next >= lines.size()) return false;
        buffer += " " + lines[next++];
        text = buffer;
        return true;
    };
    LineCursor in{buffer};
    ConditionList list = compile_selection(in, o);
    // The group closes on the second line and B==1 completes the expression on the third. So next
    // stops at 3 and B==2 is never read.
    EXPECT_EQ(next, 3u);  // the complete expression ends the reading
    EXPECT_EQ(list.terms.size(), 3u);
    SelectionContext ctx{&rel, &vars, &machine, {}};
    // ivan has A 3 and B 1, so both sides hold. novak has A 1 but B 2, so the AND fails.
    EXPECT_TRUE(evaluate_selection(list, people.at("ivan").data(), ctx));
    EXPECT_FALSE(evaluate_selection(list, people.at("novak").data(), ctx));
    // Without further lines an open group is an error.
    next = lines.size();
    buffer = "(A==1 ||";
    in = LineCursor{buffer};
    EXPECT_THROW(compile_selection(in, o), ExprError);
}

TEST_F(Selection, TraceFollowsTheWalk) {
    std::string line = "A==1 && (B==3 || CITY==\"Brno\",\"Praha\") || PRICE==1/2.5";
    LineCursor in{line};
    ConditionList list = compile_selection(in, options());
    SelectionContext ctx{&rel, &vars, &machine, {}};
    std::string trace;
    bool r = evaluate_selection_traced(list, people.at("novak").data(), ctx, [&](std::string_view s) {
        trace += s;
        trace += '\n';
    });
    // For novak, A==1 holds and B==3 fails, but CITY matches Brno. The group therefore holds and
    // the walk ends with TRUE without reaching the PRICE term.
    EXPECT_TRUE(r);
    EXPECT_EQ(trace,
              "A==(1)\nAnd\nLog (\nB==(3)\nOr\nCITY==(\"Brno\",\"Praha\")\nLog )\nTRUE \n");
    trace.clear();
    evaluate_selection_traced(list, people.at("ivan").data(), ctx, [&](std::string_view s) {
        trace += s;
        trace += '\n';
    });
    // For ivan, A==1 fails, so the walk skips the AND and its group and goes straight to the ||
    // term. PRICE -5.00 lies outside 1.00/2.50, so the result is FALSE.
    EXPECT_EQ(trace, "A==(1)\nOr\nPRICE==(1.00/2.50)\nFALSE\n");
}

}  // namespace
}  // namespace tarvo::expr
