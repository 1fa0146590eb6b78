// The text the condition builder writes, checked by compiling it with the
// selection compiler in the builder's mode and evaluating it on records.
#include <gtest/gtest.h>

#include "language/expr/selection.h"
#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/codecs/structure_fields.h"
#include "relations/forms/condition_text.h"
#include "relations/structure/text_definition.h"

namespace tarvo::forms {
namespace {

// Two decimals on CENA let "5.5" pass but refuse "1.234" below.
const ConditionField kCena{"CENA", ConditionField::Kind::Number, 2, true};
const ConditionField kMesto{"MESTO", ConditionField::Kind::Text, 0, true};

TEST(ConditionText, IntervalOfNumbersWritesTheTwoValuesWithASlash) {
    ConditionText c;
    EXPECT_FALSE(c.add(kCena, kInterval, {"10", "20"}));
    EXPECT_EQ(c.text(), "CENA 10/20");
    EXPECT_EQ(c.compiled(), "CENA 10/20 ;");
}

// Each single-value operator fills exactly two characters between name and value, so equality
// writes two blanks and "not equal" a minus and a blank. Lists and intervals get one blank before
// their values, and their negations get " - ".
TEST(ConditionText, CriteriaWriteTheirOperators) {
    struct Case { int criterion; std::vector<std::string> values; const char* text; };
    const Case cases[] = {
        {kEqual, {"5"}, "CENA  5"},      {kNotEqual, {"5"}, "CENA- 5"},   {kLess, {"5"}, "CENA<<5"},
        {kGreater, {"5"}, "CENA>>5"},     {kLessEqual, {"5"}, "CENA<=5"},  {kGreaterEqual, {"5.5"}, "CENA>=5.5"},
        {kOneOf, {"1", "2", "3"}, "CENA 1,2,3"}, {kNoneOf, {"1", "2"}, "CENA - 1,2"},
        {kNotInterval, {"1", "9"}, "CENA - 1/9"},
    };
    for (const Case& k : cases) {
        ConditionText c;
        EXPECT_FALSE(c.add(kCena, k.criterion, k.values)) << k.text;
        EXPECT_EQ(c.text(), k.text);
    }
}

TEST(ConditionText, TextCriteriaWriteTheirMarksAfterTheQuote) {
    const char* expected[] = {"MESTO \"Praha\"", "MESTO \"+Praha\"", "MESTO \"-Praha\"", "MESTO \"+-Praha\""};
    // k runs through TextCriterion in enum order. kSubstringExact adds "+", kTextEqual adds "-",
    // and kTextEqualExact adds both, all inside the opening quote.
    for (int k = 0; k < 4; ++k) {
        ConditionText c;
        EXPECT_FALSE(c.add(kMesto, k, {"Praha"}));
        EXPECT_EQ(c.text(), expected[k]);
    }
}

// Or joins with " ||" and And with a blank. Each remove_last cuts back exactly one condition,
// whatever join preceded it.
TEST(ConditionText, OrAndAndJoinAndBackspaceRemovesTheLast) {
    ConditionText c;
    EXPECT_FALSE(c.add(kCena, kLess, {"5"}));
    c.join_next(JoinChoice::Or);
    EXPECT_FALSE(c.add(kCena, kGreater, {"50"}));
    EXPECT_EQ(c.text(), "CENA<<5 || CENA>>50");
    c.join_next(JoinChoice::And);
    EXPECT_FALSE(c.add(kMesto, kSubstring, {"Brno"}));
    EXPECT_EQ(c.text(), "CENA<<5 || CENA>>50 MESTO \"Brno\"");
    c.remove_last();
    EXPECT_EQ(c.text(), "CENA<<5 || CENA>>50");
    c.remove_last();
    EXPECT_EQ(c.text(), "CENA<<5");
    EXPECT_EQ(c.count(), 1);
}

TEST(ConditionText, ValuesThatCouldChangeTheExpressionAreQuotedOrRefused) {
    ConditionText c;
    // A quote: another delimiter; a comma, slash, || and ; stay inside it.
    EXPECT_FALSE(c.add(kMesto, kTextEqual, {"a\"b, c/d || e;"}));
    // The value holds `"`, so `@` delimits it. The equality mark `-` still goes right after the
    // opening delimiter, and the comma, slash, `||` and `;` stay inside.
    EXPECT_EQ(c.text(), "MESTO @-a\"b, c/d || e;@");
    c = ConditionText();
    EXPECT_FALSE(c.add(kMesto, kSubstring, {"x\"y@z"}));
    // Both `"` and `@` occur in the value, so the third delimiter is used.
    EXPECT_EQ(c.text(), "MESTO \xAC" "x\"y@z\xAC");
    // All three delimiters: refused, the text unchanged.
    c = ConditionText();
    // With no free delimiter the value is refused, and the text stays empty.
    auto r = c.add(kMesto, kSubstring, {"\"@\xAC"});
    ASSERT_TRUE(r);
    EXPECT_TRUE(c.empty());
    // A leading sign would be read as a mark.
    EXPECT_TRUE(c.add(kMesto, kSubstring, {"-x"}));
    // Numbers go through the typed-input rules: nothing but the number is written.
    auto n = c.add(kCena, kEqual, {"5, 6"});
    // A comma inside a number is refused by the typed-input rules rather than written as a list.
    EXPECT_TRUE(n);
    EXPECT_TRUE(c.add(kCena, kEqual, {"1.234"}));
    EXPECT_EQ(*c.add(kCena, kEqual, {"1.234"}), from_utf8("Příliš mnoho desetinných míst!"));
    EXPECT_TRUE(c.add(kCena, kEqual, {"5 || MESTO \"x\""}));
    EXPECT_TRUE(c.empty());
}

TEST(ConditionText, A201stCharacterIsRefusedAndTheEarlierConditionsStay) {
    ConditionText c;
    std::string value(180, 'x');
    // "MESTO " is 6 characters, plus 180 x's and 2 quotes, giving 188.
    EXPECT_FALSE(c.add(kMesto, kSubstring, {value}));  // MESTO "xxx...": 188 characters
    const std::string before = c.text();
    ASSERT_EQ(before.size(), 188u);
    auto r = c.add(kCena, kEqual, {"123456"});  // " CENA  123456": 13 more would make 201
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, from_utf8("Příliš dlouhá podmínka!!"));
    EXPECT_EQ(c.text(), before);
    // " CENA  12345" is 1+4+2+5 = 12 characters, reaching exactly 200. So the limit allows 200 and
    // refuses 201.
    EXPECT_FALSE(c.add(kCena, kEqual, {"12345"}));  // exactly 200
    EXPECT_EQ(c.text().size(), 200u);
}

// What the builder writes compiles in the builder's mode and selects what it says.
TEST(ConditionText, WrittenTextsCompileAndSelect) {
    rel::RelationStructure s = rel::parse_text_definition(
        "12 6\nMESTO 2 2 0 12 32 12 0\nCENA 4 8 200 2 32 8 0\n$\n", rel::DefinitionOptions{});
    expr::StructureFields fields(s);
    auto record = [&](const std::string& mesto, std::int64_t cena) {
        std::vector<std::uint8_t> r(s.record_words * 2, 0);
        rel::set_text(*s.find("MESTO"), r.data(), mesto);
        // The expectations below treat the stored integer as hundredths. 1500 (15.00) lies inside
        // 10/20 and 2500 does not; 100 is below 5 and 900 is not.
        rel::set_number(*s.find("CENA"), r.data(), cena);
        return r;
    };
    auto holds = [&](const ConditionText& c, const std::vector<std::uint8_t>& r) {
        std::string text = c.compiled();
        expr::LineCursor in{text};
        expr::SelectionOptions o;
        o.relation = &fields;
        // value_marks is set here because the builder writes its texts for this mode.
        o.value_marks = true;
        expr::ConditionList list = expr::compile_selection(in, o);
        expr::SelectionContext ctx;
        ctx.relation = &fields;
        ctx.prepare(list);
        return expr::evaluate_selection(list, r.data(), ctx);
    };
    // Plzeň carries a diacritic, so test values go through from_utf8 into the internal code page.
    const std::string brno = from_utf8("Brno"), plzen = from_utf8("Plzeň");
    ConditionText interval;
    interval.add(kCena, kInterval, {"10", "20"});
    EXPECT_TRUE(holds(interval, record(brno, 1500)));
    EXPECT_FALSE(holds(interval, record(brno, 2500)));
    ConditionText either;
    either.add(kCena, kLess, {"5"});
    either.join_next(JoinChoice::Or);
    either.add(kMesto, kTextEqual, {"Brno"});
    // Brno matches by city and Plzeň at 1.00 matches by price. Plzeň at 9.00 meets neither side of
    // the OR.
    EXPECT_TRUE(holds(either, record(brno, 900)));
    EXPECT_TRUE(holds(either, record(plzen, 100)));
    EXPECT_FALSE(holds(either, record(plzen, 900)));
    ConditionText exact;
    exact.add(kMesto, kTextEqualExact, {plzen});
    EXPECT_TRUE(holds(exact, record(plzen, 0)));
    // The exact criterion compares diacritics, so "Plzen" misses. The loose one below accepts it.
    EXPECT_FALSE(holds(exact, record("Plzen", 0))) << "diacritics count";
    ConditionText loose;
    loose.add(kMesto, kTextEqual, {plzen});
    EXPECT_TRUE(holds(loose, record("Plzen", 0))) << "diacritics do not count";
    ConditionText quoted;
    quoted.add(kMesto, kSubstring, {"a\"b"});
    // The `"` inside the value survives quoting, so a"b is found as a substring of xa"bx and not
    // in ab.
    EXPECT_TRUE(holds(quoted, record("xa\"bx", 0)));
    EXPECT_FALSE(holds(quoted, record("ab", 0)));
}

}  // namespace
}  // namespace tarvo::forms
