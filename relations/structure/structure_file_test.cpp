/*
 * Tests parsing, formatting and applying structure files: the join lines and field list of a
 * virtual relation, form switch lists and their errors, and the reordering of a structure by a
 * field list. Each parsed value is also formatted and parsed again, to show that the round trip
 * keeps it.
 */
#include <gtest/gtest.h>

#include "host/messages/tarvo_error.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/structure_file.h"

namespace tarvo::rel {
namespace {

// Runs f and turns a TarvoError into "number:detail", the form the expected strings use; an empty
// string means nothing was thrown.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const TarvoError& e) {
        return std::to_string(e.number()) + ":" + e.detail();
    }
    return "";
}

TEST(StructureFile, VirtualRelationWithTwoJoinsAndAFieldList) {
    const char* text =
        "orders(2)[OBJ] data\\orders.rda >\r\n"
        "customers >\n"
        "CUSTNO\n"
        "CUST\n"
        "goods\n"
        "ITEM\n"
        "ITEMNO\n"
        "NUMBER: customers.NAME CITY; QTY\n"
        "en\n"
        "IGNORED after en\n";
    // The first line ends in "\r\n", which trim_line removes. The field list spans lines and stops
    // at en, so its four fields are NUMBER, customers.NAME, CITY and QTY.
    StructureFile f = parse_structure_file(text, StructureFileKind::Virtual);
    EXPECT_EQ(f.reference, "orders(2)[OBJ] data\\orders.rda");
    ASSERT_EQ(f.joins.size(), 2u);
    EXPECT_EQ(f.joins[0].reference, "customers");
    EXPECT_EQ(f.joins[0].keys, "CUSTNO");
    EXPECT_EQ(f.joins[0].virtual_keys, "CUST");
    EXPECT_EQ(f.joins[1].reference, "goods");
    EXPECT_EQ(f.joins[1].virtual_keys, "ITEMNO");
    ASSERT_EQ(f.fields.size(), 4u);
    EXPECT_EQ(f.fields[0].name, "NUMBER");
    EXPECT_EQ(f.fields[0].separator, ':');
    EXPECT_EQ(f.fields[1].relation, "customers");
    EXPECT_EQ(f.fields[1].name, "NAME");
    // CITY takes the ';' written right after it.
    EXPECT_EQ(f.fields[2].separator, ';');
    // Written and read back to the same value.
    StructureFile again = parse_structure_file(format_structure_file(f), StructureFileKind::Virtual);
    EXPECT_EQ(format_structure_file(again), format_structure_file(f));
    EXPECT_EQ(again.joins.size(), 2u);
    EXPECT_EQ(again.fields[1].relation, "customers");

    // Without joins and fields: just the relation.
    StructureFile plain = parse_structure_file("stock\n", StructureFileKind::Virtual);
    EXPECT_EQ(plain.reference, "stock");
    EXPECT_TRUE(plain.joins.empty());
    EXPECT_TRUE(plain.fields.empty());
    EXPECT_EQ(format_structure_file(plain), "stock\n");
}

TEST(StructureFile, FormFieldsCarryTheirSwitchLists) {
    // PRICE has both a separator and a switch list, "PRICE:{pt.}"; QTY has neither, so its
    // switches are empty.
    StructureFile f = parse_structure_file("stock\nNAME{hl,kj:5.} PRICE:{pt.} QTY\nen\n", StructureFileKind::Form);
    ASSERT_EQ(f.fields.size(), 3u);
    EXPECT_EQ(f.fields[0].switches, "hl,kj:5.");
    EXPECT_EQ(f.fields[1].separator, ':');
    EXPECT_EQ(f.fields[1].switches, "pt.");
    EXPECT_EQ(f.fields[2].switches, "");
    EXPECT_EQ(parse_structure_file(format_structure_file(f), StructureFileKind::Form).fields[0].switches, "hl,kj:5.");

    struct Bad {
        const char* text;
        StructureFileKind kind;
        const char* error;
    } cases[] = {
        {"stock\nNAME{zz.}\nen\n", StructureFileKind::Form, "78:zz (NAME)"},
        {"stock\nNAME{hl,\nen\n", StructureFileKind::Form, "78:NAME: switch list without '}'"},
        {"stock >\ncustomers\nCUSTNO\n", StructureFileKind::Virtual,
         "0:VIR: joined relation 1 lacks its reference, keys or matching fields (line 3)"},
        {"a >\nb >\nK\nK\n", StructureFileKind::Form, "0:RVF: joined relation 2 lacks its reference, keys or matching fields (line 4)"},
    };
    for (const Bad& b : cases) EXPECT_EQ(error_of([&] { parse_structure_file(b.text, b.kind); }), b.error) << b.text;
}

TEST(StructureFile, FieldListReordersTheStructure) {
    RelationStructure s = parse_inline_definition("A(re:2),B(dd:3),C(cc:9))", DefinitionOptions{});
    // The qualifier rel plays no part in the lookup, so C and then A become the two user fields,
    // and B is dropped.
    StructureFile f = parse_structure_file("r\nC rel.A\nen\n", StructureFileKind::Form);
    RelationStructure v = apply_structure_file(s, f, StructureFileKind::Form);
    ASSERT_EQ(v.user_fields, 2);
    EXPECT_EQ(v.fields[0].name, "C");
    EXPECT_EQ(v.fields[1].name, "A");
    // A file without a field list leaves all three user fields.
    EXPECT_EQ(apply_structure_file(s, parse_structure_file("r\n", StructureFileKind::Virtual), StructureFileKind::Virtual).user_fields, 3);
    EXPECT_EQ(error_of([&] { apply_structure_file(s, parse_structure_file("r\nA D\nen", StructureFileKind::Virtual), StructureFileKind::Virtual); }),
              "69:D v VIR");
    // The error text keeps the qualifier as it was written.
    EXPECT_EQ(error_of([&] { apply_structure_file(s, parse_structure_file("r\nx.D\nen", StructureFileKind::Form), StructureFileKind::Form); }),
              "69:x.D v RVF");
}

}  // namespace
}  // namespace tarvo::rel
