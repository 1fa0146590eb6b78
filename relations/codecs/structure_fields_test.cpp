// The engine over a real relation structure: fields of every common kind
// read and written through the field codecs, and a relation in another page.
#include <gtest/gtest.h>

#include "language/expr/expr_fixture.h"
#include "language/expr/selection.h"
#include "relations/codecs/structure_fields.h"
#include "language/values/day_code.h"
#include "relations/codecs/field_codec.h"
#include "relations/structure/inline_definition.h"

namespace tarvo::expr {
namespace {

using testing::koi;

// One relation of six fields, with its own zeroed record buffer, optionally marked as stored in
// another page.
struct Relation {
    rel::RelationStructure s;
    std::vector<std::uint8_t> rec;

    explicit Relation(int page = 0) {
        s = rel::parse_inline_definition("NAME(re:12), PRICE(dd:8:2), D(da), CNT(cc:1000), M(mr), P(pz:6))",
                                         rel::DefinitionOptions{});
        // The page number goes into the top 4 bits of the flags, and the lower 12 bits are kept.
        s.flags = static_cast<std::uint16_t>((s.flags & 0x0FFF) | (page << 12));
        rec.assign(s.record_bytes, 0);
    }
    const rel::FieldDescriptor& f(const char* name) const { return *s.find(name); }
};

// The selection is compiled against the structure and evaluated by both evaluators. They must
// agree, so a wrong field read shows up in either path.
bool holds(const StructureFields& fields, const std::vector<std::uint8_t>& rec, const std::string& text) {
    std::string line = koi(text);
    LineCursor in{line};
    SelectionOptions o;
    o.relation = &fields;
    ConditionList list = compile_selection(in, o);
    AuxVariables aux;
    ArithMachine m(&aux);
    SelectionContext ctx{&fields, nullptr, &m, {}};
    ctx.prepare(list);
    bool fast = evaluate_selection(list, rec.data(), ctx);
    EXPECT_EQ(fast, evaluate_selection_walk(list, rec.data(), ctx)) << text;
    return fast;
}

TEST(StructureFields, SelectsAndAssignsThroughTheCodecs) {
    Relation r;
    rel::set_text(r.f("NAME"), r.rec.data(), koi("Novák"));
    rel::set_number(r.f("PRICE"), r.rec.data(), 1250);
    rel::set_date(r.f("D"), r.rec.data(), rel::CivilDate{1990, 1, 1});
    rel::set_number(r.f("CNT"), r.rec.data(), 7);
    rel::set_month(r.f("M"), r.rec.data(), 1990, 3);
    rel::set_text(r.f("P"), r.rec.data(), "ABC");
    StructureFields fields(r.s);

    struct C {
        const char* text;
        bool expected;
    };
    // PRICE was set to 1250 at 2 decimals, which is why it equals 12.5. CNT holds 7, so it does
    // not equal 1/6.
    const C cases[] = {
        {"NAME==\"Nov\"", true},   {"name~~\"NOVAK\"", true}, {"PRICE==12.5", true},  {"PRICE>12.5", false},
        {"D==01.01.1990", true},   {"D<02.01.1990", true},    {"CNT==7", true},       {"CNT==1/6", false},
        {"P==\"ABC\"", true},      {"?==\"ABC\"", true},      {"+PRICE*2==25", true}, {"+M==mr(3,1990)", true},
    };
    for (const C& c : cases) EXPECT_EQ(holds(fields, r.rec, c.text), c.expected) << c.text;

    AuxVariables aux;
    ArithMachine m(&aux);
    ArithOptions ao;
    ao.relation = &fields;
    // 12.50 * 1.1 = 13.75, stored as 1375. Adding 31 days to 1990-01-01 gives 1990-02-01. The
    // radix-40 field P stores "xyz" in upper case.
    std::string block = koi("PRICE = PRICE * 1.1 CNT++ D = D + 31 NAME = \"Hrubý\" P = \"xyz\"");
    LineCursor in{block};
    m.run(*compile_arithmetic(in, ArithMode::Statements, ao), r.rec.data());
    EXPECT_EQ(rel::get_number(r.f("PRICE"), r.rec.data()), 1375);
    EXPECT_EQ(rel::get_number(r.f("CNT"), r.rec.data()), 8);
    EXPECT_EQ(rel::get_date(r.f("D"), r.rec.data()), (rel::CivilDate{1990, 2, 1}));
    EXPECT_EQ(rel::get_text(r.f("NAME"), r.rec.data()), koi("Hrubý"));
    EXPECT_EQ(rel::get_text(r.f("P"), r.rec.data()), "XYZ");
}

TEST(StructureFields, RelationInWindowsPage) {
    // Page 5 goes into the flags, so the structure marks its text as stored outside the internal
    // page.
    Relation r(5);
    const char cp1250[] = {'\x8A', 'r', '\xE1', 'm', 'e', 'k', 0};  // Šrámek
    rel::set_text(r.f("NAME"), r.rec.data(), cp1250);
    StructureFields fields(r.s);
    // The name is converted through the byte table on reading, so it can be compared with literals
    // in the internal page.
    EXPECT_TRUE(holds(fields, r.rec, "NAME==\"Šrám\""));
    EXPECT_TRUE(holds(fields, r.rec, "NAME~~\"SRAMEK\""));
    EXPECT_FALSE(holds(fields, r.rec, "NAME==\"Sram\""));

    AuxVariables aux;
    ArithMachine m(&aux);
    ArithOptions ao;
    ao.relation = &fields;
    std::string block = koi("NAME = \"Říha\"");
    LineCursor in{block};
    m.run(*compile_arithmetic(in, ArithMode::Statements, ao), r.rec.data());
    // The assignment is converted back into the relation's page before it is stored.
    EXPECT_EQ(rel::get_text(r.f("NAME"), r.rec.data()), "\xD8\xED\x68\x61");  // Říha in Windows 1250
}

}  // namespace
}  // namespace tarvo::expr
