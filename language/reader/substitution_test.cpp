/*
 * Checks substitute_line against a FakeEnvironment that holds variables of each kind and a few
 * expressions keyed by their text. A table covers text, flag, number, day and month values with
 * widths, substrings and format letters, plain text left alone, and items that turn the line into
 * the error text. Further tests cover bounded double substitution and compiled lines whose code
 * prefix is kept.
 */
#include "language/reader/substitution.h"

#include <gtest/gtest.h>

#include "language/reader/fake_environment_test_support.h"
#include "language/values/day_code.h"

namespace tarvo {
namespace {

using testing_support::FakeEnvironment;
using namespace std::string_literals;

// Element and field references are keyed as they appear in a line, "arr[2]" and "rel.name".
// Expressions are keyed by their exact text, so '(2)' and '(7)' serve as substring bounds and as a
// width.
FakeEnvironment values() {
    FakeEnvironment env;
    auto& v = env.variables;
    v["s"] = Value::of_text("abc  ");
    v["f"] = Value::of_flag(true);
    v["g"] = Value::of_flag(false);
    v["n"] = Value::of_number(Number(1234, 2));
    v["mil"] = Value::of_number(Number::integer(1234567));
    v["neg"] = Value::of_number(Number(-5, 0));
    v["d"] = Value::of_day(day_code(2026, 12, 24));
    v["dn"] = Value::of_number(Number::integer(day_code(1999, 1, 2)));
    v["mo"] = Value::of_month(month_code(2026, 3));
    v["mn"] = Value::of_number(Number::integer(month_code(2001, 11)));
    v["arr[2]"] = Value::of_text("two");
    v["rel.name"] = Value::of_text("Nov\xC1k");
    v["quote"] = Value::of_text("it's");
    // hop1 inserts an item naming hop2, and self inserts an item naming itself; both serve the
    // double-substitution test.
    v["hop1"] = Value::of_text("<'hop2'>");
    v["hop2"] = Value::of_text("end");
    v["self"] = Value::of_text("'self'");
    // An escape group between "a" and "bc" counts as one character for widths and substring
    // bounds.
    v["wide"] = Value::of_text("a\x02\xFD\x41\x01" "bc");
    env.expressions["(1+2)"] = Value::of_number(Number::integer(3));
    env.expressions["-n"] = Value::of_number(Number(-1234, 2));
    env.expressions["(2)"] = Value::of_number(Number::integer(2));
    env.expressions["(7)"] = Value::of_number(Number::integer(7));
    return env;
}

struct Case {
    const char* line;
    std::string expected;
};

// Traces: '{6}s' pads "abc" to six characters and '{2}s' cuts it to "ab"; 's[2:9]' stops at the
// text's end; 'n%3' is too narrow and gives stars. In "it's one" the lone apostrophe stays plain
// text, and an apostrophe byte inside an escape group opens no item.
TEST(Substitution, EveryValueKindWidthAndLetter) {
    const std::string E(kSubstitutionErrorLine);
    const std::vector<Case> cases = {
        // strings
        {"x='s'y", "x=abcy"},
        {"'{6}s'|", "abc   |"},
        {"'{2}s'", "ab"},
        {"'s%5'|", "abc  |"},
        {"'s[2:3]'", "bc"},
        {"'s[2:9]'", "bc"},
        {"'s[(2):(7)]'|", "bc|"},
        {"'wide[2:3]'", "\x02\xFD\x41\x01" "b"},
        {"'{2}wide'", "a\x02\xFD\x41\x01"},
        {"'arr[2]' 'rel.name'", "two Nov\xC1k"},
        // flags
        {"'f''g'", "yn"},
        {"'{3}f'|'{3}g'|", "Ano|Ne |"},
        {"'f%3'", "Ano"},
        {"'f%l' 'g%l'", "true false"},
        {"'{2}f'", "y "},
        // numbers, dates and months
        {"'n' 'neg'", "12.34 -5"},
        {"'n%8'|'{8}n'", "   12.34|   12.34"},
        {"'d' 'dn%d'", "24.12#26 02.01.99"},
        {"'d%t' 'dn%t12'|", "24.12.2026 02.01.1999  |"},
        {"'mo' 'mn%o'", "03#26 11#01"},
        {"'n%kn' 'n%nx,' 'n%u' 'n%k' 'n%x'", "12,34 12.34 12.34 12,34 C"},
        {"'mil%u' 'mil%nx,' 'mil%z9'", "1 234 567 1,234,567 001234567"},
        {"'n%3'", "***"},
        {"'n%{(7)}'", "  12.34"},
        // expressions
        {"=('(1+2)')", "=(3)"},
        {"'-n'", "-12.34"},
        // plain text
        {"no apostrophe", "no apostrophe"},
        {"it's one", "it's one"},
        {"'quote' 's'", "it's abc"},
        {"\x02\xFD\x27\x01 's'", "\x02\xFD\x27\x01 abc"},
        {"\x01\x27\x27 's'", "\x01\x27\x27 abc"},
        // errors replace the whole line
        {"a 'nope' b", E},
        {"''", E},
        {"'s[3:1]'", E},
        {"'s[0:1]'", E},
        {"'{x}s'", E},
        {"'{3'", E},
        {"'s%q'", E},
        {"'(bad)'", E},
        {"'s junk'", E},
        {"'s.'", E},
        {"'n%{(nothing)}'", E},
    };
    // Each line is substituted from byte 0 with default settings, which means no double
    // substitution and a capacity of 4096.
    FakeEnvironment env = values();
    for (const auto& c : cases) {
        EXPECT_EQ(substitute_line(c.line, 0, SubstitutionSettings{}, env), c.expected) << c.line;
    }
}

TEST(Substitution, DoubleSubstitutionIsBounded) {
    FakeEnvironment env = values();
    SubstitutionSettings once{false, 4096};
    SubstitutionSettings twice{true, 4096};
    EXPECT_EQ(substitute_line("'hop1'", 0, once, env), "<'hop2'>");
    // A single pass inserts hop1's text unchanged; with double substitution the 'hop2' item inside
    // it is replaced as well.
    EXPECT_EQ(substitute_line("'hop1'", 0, twice, env), "<end>");
    // A value that names itself stops after the bounded rounds.
    EXPECT_EQ(substitute_line("['self']", 0, twice, env), "['self']");
    // An apostrophe in a value does not pair with one of the line.
    EXPECT_EQ(substitute_line("'quote' 's'", 0, twice, env), "it's abc");
}

TEST(Substitution, CompiledCodeIsKeptAndErrorsMarkNoStatement) {
    FakeEnvironment env = values();
    // 1,39 is a statement code whose second byte is an apostrophe.
    EXPECT_EQ(substitute_line("\x01\x27 's'", 2, SubstitutionSettings{}, env), "\x01\x27 abc");
    // A resolved call whose offset bytes are apostrophes.
    EXPECT_EQ(substitute_line("\x1C\x27\x27\x00('s')"s, 4, SubstitutionSettings{}, env), "\x1C\x27\x27\x00(abc)"s);
    // On failure a compiled line gets two zero bytes before the error text, while a text line gets
    // the error text alone.
    EXPECT_EQ(substitute_line("\x01\x27 'nope'", 2, SubstitutionSettings{}, env),
              "\x00\x00"s + std::string(kSubstitutionErrorLine));
    EXPECT_EQ(substitute_line("'nope'", 0, SubstitutionSettings{}, env), std::string(kSubstitutionErrorLine));
}

}  // namespace
}  // namespace tarvo
