// Form view files and the `bp` parameter file.
#include <gtest/gtest.h>

#include "host/messages/tarvo_error.h"
#include "relations/forms/form_view.h"
#include "relations/structure/text_definition.h"

namespace tarvo::forms {
namespace {

// The definition describes MESTO, JMENO and CENA in that order, so their indexes are 0, 1 and 2.
// `extra` adds one more field line before the closing `$`, which gives a structure that differs
// from the default one.
rel::RelationStructure structure(const char* extra = "") {
    std::string text = std::string("20 6\nMESTO 2 2 0 12 32 12 0\nJMENO 2 8 0 8 32 8 0\nCENA 4 12 200 2 32 8 0\n") + extra + "$\n";
    return rel::parse_text_definition(text, rel::DefinitionOptions{});
}

// Returns the TarvoError number, or 0 when the text parses.
int error_of(std::string_view text) {
    try {
        parse_form(text);
    } catch (const TarvoError& e) {
        return e.number();
    }
    return 0;
}

TEST(FormView, ReadsRelationFieldsConditionAndGeometry) {
    // Lower-case "jmeno" is stored upper-cased. "CENA{2}" adds CENA twice, making four fields.
    // "3#" becomes 30, and "ignored" after "en" is never read.
    Form f = parse_form("zakaznik\n; the customer's form\n2 3# {4,5}\njmeno\nMESTO hl,cs\n[CENA{2}]\n? CENA >= 0\nen\nignored\n");
    EXPECT_EQ(f.relation, "zakaznik");
    ASSERT_EQ(f.fields.size(), 4u);
    EXPECT_EQ(f.fields[0].name, "JMENO");
    EXPECT_EQ(f.fields[1].switches, "hl cs");
    EXPECT_EQ(f.fields[3].name, "CENA");
    EXPECT_EQ(f.write_condition, "CENA >= 0");
    EXPECT_EQ(f.geometry, (std::vector<int>{2, 30, 4, 5}));
    rel::RelationStructure s = structure();
    // Each form field maps to its structure index; the repeated CENA maps to 2 both times.
    EXPECT_EQ(form_field_indexes(f, s), (std::vector<int>{1, 0, 2, 2}));
    EXPECT_EQ(form_field_indexes(parse_form("x\n"), s), (std::vector<int>{0, 1, 2})) << "the minimal form";
}

TEST(FormView, MalformedFormsAreError64) {
    // Each text fails a different rule. In order: a letter after a number, a pair without a comma,
    // an empty repeat, a switch outside the table, a missing `]`, a line with no name characters,
    // and three numbers over 100000 inside a pair.
    for (const char* text : {"x\n12a\n", "x\n{1 2}\n", "x\n[A{}]\n", "x\nA zz\n", "x\n[A B\n", "x\n%%\n",
                             "x\n{2147483648,1}\n", "x\n{1,99999999999999999999}\n", "x\n{100001,1}\n"})
        EXPECT_EQ(error_of(text), kErrorFormLoad) << text;
    // The 100000 limit is inclusive.
    EXPECT_EQ(parse_form("x\n{100000,7}\n").geometry, (std::vector<int>{100000, 7})) << "the largest pair";
    try {
        form_field_indexes(parse_form("x\nNEMA\n"), structure());
        ADD_FAILURE() << "a field the relation lacks";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), kErrorFormLoad);
    }
}

TEST(FormView, TheParameterFileIsUsedOnlyWhileItMatches) {
    const std::string text = "zakaznik\nJMENO\nCENA\n";
    Form f = parse_form(text);
    rel::RelationStructure s = structure();
    std::string bytes = save_form_cache(f, s, text);
    Form back;
    ASSERT_TRUE(load_form_cache(bytes, s, text, back));
    EXPECT_EQ(back.fields.size(), 2u);
    EXPECT_EQ(back.fields[1].name, "CENA");
    // Another form text, another structure, a damaged or cut file: built again.
    EXPECT_FALSE(load_form_cache(bytes, s, text + "MESTO\n", back));
    EXPECT_FALSE(load_form_cache(bytes, structure("POZN 2 16 0 4 32 4 0\n"), text, back));
    // Offsets 0, 5 and 9 fall in the magic, version and record length words. Offset 30 and the
    // last byte lie in the body, which its checksum guards.
    for (std::size_t at : {0u, 5u, 9u, 30u, static_cast<unsigned>(bytes.size() - 1)}) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x55);
        EXPECT_FALSE(load_form_cache(damaged, s, text, back)) << at;
    }
    // A cut file fails the size check, and an empty one fails the very first read.
    EXPECT_FALSE(load_form_cache(bytes.substr(0, bytes.size() - 3), s, text, back));
    EXPECT_FALSE(load_form_cache("", s, text, back));
}

}  // namespace
}  // namespace tarvo::forms
