/*
 * Checks views and definition sources end to end. A view is parsed and applied to an inline
 * structure, and one record is formatted, parsed and formatted again. An .rdv prologue is written
 * and read back. Definition sources of one or several relations are compiled, and a table of bad
 * sources must each give its error number.
 */
#include <gtest/gtest.h>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/codecs/view_layout.h"
#include "relations/structure/definition_source.h"
#include "relations/structure/inline_definition.h"

namespace tarvo::rel {
namespace {

TEST(ViewFile, ReordersAndReportsUnknownNames) {
    auto s = parse_inline_definition("~ NAME(re:6), QTY(dd:4), DAY(da), NOTE(re:3))", DefinitionOptions{});
    // The CR of the reference line is dropped, and each field keeps the character after its name
    // as its separator.
    ViewFile v = parse_view_file("zbozi[Z] data\r\nDAY; NAME QTY|\n en\nignored");
    EXPECT_EQ(v.reference, "zbozi[Z] data");
    ASSERT_EQ(v.fields.size(), 3u);
    EXPECT_EQ(v.fields[0].separator, ';');
    EXPECT_EQ(v.fields[2].separator, '|');
    auto viewed = apply_view(s, v);
    // NOTE is not in the view, so only the view's three fields are user fields; #cv follows them
    // at index 3.
    ASSERT_EQ(viewed.user_fields, 3);
    EXPECT_EQ(viewed.fields[0].name, "DAY");
    EXPECT_EQ(viewed.fields[1].name, "NAME");
    EXPECT_EQ(viewed.fields[3].name, "#cv");

    try {
        apply_view(s, parse_view_file("x\nNAME PRICE en"));
        FAIL() << "unknown field accepted";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 69);
        EXPECT_EQ(e.detail(), "PRICE v RVS");
    }

    // A record through the view and back.
    std::vector<std::uint8_t> rec(s.record_bytes, 0), back(s.record_bytes, 0);
    set_text(*s.find("NAME"), rec.data(), "Hrebik");
    set_number(*s.find("QTY"), rec.data(), 42);
    set_date(*s.find("DAY"), rec.data(), CivilDate{2024, 2, 29});
    std::string line = format_view_line(viewed, v, rec.data());
    EXPECT_EQ(line, "29.02.24;Hrebik     42|");
    parse_view_line(viewed, v, line, back.data());
    // Parsing the line and formatting it again must give the same text, so the widths and the
    // short date form survive the round trip.
    EXPECT_EQ(format_view_line(viewed, v, back.data()), line);

    std::size_t pos = 0;
    std::string text = write_rdv_prologue({"zbozi.rvs", "zbozi"}) + line + "\n";
    auto p = read_rdv_prologue(text, pos);
    EXPECT_EQ(p.view_name, "zbozi.rvs");
    EXPECT_EQ(p.reference, "zbozi");
    // pos is left at the first record line, after the two prologue lines.
    EXPECT_EQ(text.substr(pos), line + "\n");
    pos = 0;
    EXPECT_THROW(read_rdv_prologue("no star\nx\n", pos), TarvoError);
}

TEST(DefinitionSource, OneAndSeveralRelations) {
    auto one = compile_definition_source("zbozi &/2\nNAZEV re 20\nCENA dd:8:2\n; comment\nKOD cc 999\n", DefinitionOptions{});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "zbozi");
    EXPECT_TRUE(one[0].structure.case_sensitive());
    EXPECT_EQ(one[0].structure.levels(), 2);
    ASSERT_EQ(one[0].structure.user_fields, 3);
    EXPECT_EQ(one[0].structure.fields[1].decimals(), 2);
    EXPECT_EQ(one[0].structure.fields[2].width(), 10);

    auto many = compile_definition_source("datbas\nA!\nX re 4\nB ~\nY da\nZ dt\n", DefinitionOptions{});
    ASSERT_EQ(many.size(), 2u);
    EXPECT_TRUE(many[0].structure.flags & kFlagImage);
    EXPECT_TRUE(many[1].structure.has_system_fields());
    EXPECT_EQ(many[1].structure.user_fields, 2);

    struct Case { const char* text; int error; };
    // Each bad source is paired with the error number it must throw.
    const Case cases[] = {{"r\nA qq 4\n", 76}, {"r\nA re 4 x\n", 181}, {"A re 4\n", 181}, {"r\nA re 4\nA dd 2\n", 89},
                          {"r\nA cc 0\n", 242}, {"r\ns\n", 181}};
    for (const auto& c : cases) {
        // Stays 0 when nothing throws, so a source that is wrongly accepted fails with its text in
        // the message.
        int got = 0;
        try {
            compile_definition_source(c.text, DefinitionOptions{});
        } catch (const TarvoError& e) {
            got = e.number();
        }
        EXPECT_EQ(got, c.error) << c.text;
    }
}

}  // namespace
}  // namespace tarvo::rel
