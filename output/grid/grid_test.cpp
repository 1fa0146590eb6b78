// The grid's texts: layouts read and written, conditions composed from cell
// and typed values (and refused when a value could change what the
// condition does), sort keys and their line, the menu texts file, the
// clipboard text.
#include <gtest/gtest.h>

#include "host/messages/tarvo_error.h"
#include "output/grid/grid_browser.h"
#include "output/grid/grid_column.h"
#include "output/grid/grid_conditions.h"
#include "output/grid/grid_layout.h"
#include "output/grid/grid_menus.h"
#include "output/grid/grid_print.h"
#include "platform/codepages/code_page.h"
#include "relations/structure/definition_options.h"
#include "relations/structure/inline_definition.h"

namespace tarvo::grid {
namespace {

// Texts are in the internal page (KOI8-CS).
const bool tables_built = [] {
    // Runs during static initialisation, before any test, so every from_utf8 and to_utf8 in the
    // tests converts through the KOI8-CS tables.
    build_tables(kPageKoi8Cs);
    return true;
}();

// Six fields: CISLO and CENA are numeric, JMENO is a 20-character text, DATUM is a date, OBDOBI is
// an mr field and CAS is a dt field.
rel::RelationStructure invoices() {
    return rel::parse_inline_definition("CISLO(dd:6), JMENO(re:20), CENA(dd:8:2), DATUM(da), OBDOBI(mr), CAS(dt))",
                                        rel::DefinitionOptions{});
}

// Gives the field kind of a named field, in the form compose_condition and written_value take.
int kind_of(const rel::RelationStructure& s, const char* name) { return s.fields[static_cast<std::size_t>(s.index_of(name))].kind(); }

TEST(GridLayout, DefaultColumnsEveryFieldVisibleWithItsName) {
    rel::RelationStructure s = invoices();
    // Cell width 8: a column's pixel width is its characters times 8 plus 30, so JMENO's 20
    // characters give 190.
    auto cols = default_columns(s, 8, 75);
    ASSERT_EQ(cols.size(), 6u);
    EXPECT_EQ(cols[1].heading, "JMENO");
    EXPECT_EQ(cols[1].char_width, 20);
    EXPECT_EQ(cols[1].pixel_width, 20 * 8 + 30);
    EXPECT_TRUE(cols[0].visible());
}

TEST(GridLayout, WidthsOfTextAndObjectFieldsAndTheWindowCut) {
    rel::RelationStructure s =
        rel::parse_inline_definition("A(re:100), T(tx:10), O(ob:10))", rel::DefinitionOptions{});
    ASSERT_EQ(kind_of(s, "T"), 22);
    ASSERT_EQ(kind_of(s, "O"), 23);
    auto cols = default_columns(s, 8, 75);
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_EQ(cols[0].char_width, 75);  // cut to the window less five characters
    // The text and the object field were both defined with 10, yet they get default widths of 40
    // and 24 characters.
    EXPECT_EQ(cols[1].char_width, 40);
    EXPECT_EQ(cols[2].char_width, 24);
    EXPECT_EQ(cols[2].pixel_width, 24 * 8 + 30);
}

TEST(GridLayout, ColumnTips) {
    rel::RelationStructure s = invoices();
    auto cols = default_columns(s, 8, 75);
    cols[2].condition = "CENA > 5";
    // Makes column 2 a descending sort key, which the tip's fourth line reports.
    request_sort(cols, 2, true);
    std::vector<std::string> tip = column_tip(s, cols[2], true);
    ASSERT_EQ(tip.size(), 5u);
    EXPECT_EQ(to_utf8(tip[0]), "Interní jméno: CENA");
    EXPECT_EQ(to_utf8(tip[1]), "Typ údaje: Numerický");
    EXPECT_EQ(to_utf8(tip[2]), "Podmínka : CENA > 5");
    EXPECT_EQ(to_utf8(tip[3]), "Třídění  : Sestupně");
    // With the last argument true the tip ends with the global negation line. That line is plain
    // ASCII, so it is compared without to_utf8.
    EXPECT_EQ(tip[4], "Globalni negace nastavena");
    EXPECT_EQ(to_utf8(column_tip(s, cols[5], false)[1]), "Typ údaje: Datum a čas");
}

// Sets each part the file stores: flags, place, title, grid condition, two sort keys, the sum
// flag, a quoted condition, a date-part condition, an own heading, an own width, a hidden column
// and a fixed count. A single write, read and write therefore covers every kind of line.
TEST(GridLayout, SavedReopenedAndSavedAgainIsByteIdentical) {
    rel::RelationStructure s = invoices();
    GridLayout layout;
    layout.relation = "faktura.rda";
    layout.window_flags = {"r1", "sh"};
    layout.left = 10;
    layout.top = 20;
    layout.width = 6400;
    layout.height = 3984;
    layout.title = from_utf8("Faktury zákazníků");
    layout.grid_condition = "CENA > 100";
    layout.columns = default_columns(s, 8, 75);
    ASSERT_EQ(request_sort(layout.columns, 1, false), SortRequest::Added);
    ASSERT_EQ(request_sort(layout.columns, 2, true), SortRequest::Added);
    layout.columns[2].flags |= kSumInPrint;
    // The value contains '"', so compose_condition has to choose another quote sign, and reading
    // must return the identical condition text.
    layout.columns[1].condition = *compose_condition("JMENO", kind_of(s, "JMENO"), 1, "Novák \"a\" syn");
    layout.columns[3].condition = "DATUM:2 == 5";
    layout.columns[0].heading = from_utf8("Číslo");
    layout.columns[4].char_width = 9;
    layout.columns[4].flags |= kOwnWidth;
    layout.columns[4].pixel_width = pixel_width_for(9, 8);
    // A hidden column goes last.
    GridColumn hidden = layout.columns[5];
    hidden.flags &= static_cast<std::uint16_t>(~kVisible);
    layout.columns.erase(layout.columns.begin() + 5);
    layout.columns.push_back(hidden);
    layout.fixed = 2;
    const std::string first = write_layout(layout, s, 8);
    auto read = read_layout(first, s, 8);
    ASSERT_TRUE(read);
    const std::string second = write_layout(*read, s, 8);
    EXPECT_EQ(first, second);
    EXPECT_EQ(read->columns.size(), 6u);
    EXPECT_FALSE(read->columns[5].visible());
    EXPECT_EQ(read->columns[1].sort_priority(), 1);
    EXPECT_TRUE(read->columns[2].descending());
    EXPECT_TRUE(read->columns[2].flags & kSumInPrint);
    EXPECT_EQ(read->fixed, 2);
    EXPECT_EQ(read->title, layout.title);
    EXPECT_EQ(read->grid_condition, "CENA > 100");
    EXPECT_EQ(read->columns[1].condition, layout.columns[1].condition);
    EXPECT_EQ(read->columns[0].heading, layout.columns[0].heading);
    EXPECT_EQ(read->window_flags, layout.window_flags);
    // The written form of the lines.
    EXPECT_NE(first.find("{r1|sh,0010#,0020#,6400#,3984#,<07000>,<17000>,\""), std::string::npos) << first;
    EXPECT_NE(first.find("!JMENO+1"), std::string::npos) << first;  // the last fixed column
    // These fragments match the settings above: CENA is the second key, descending and summed; CAS
    // is hidden; OBDOBI keeps its own width of 9.
    EXPECT_NE(first.find("+CENA-2?"), std::string::npos) << first;
    EXPECT_NE(first.find("-CAS"), std::string::npos) << first;
    EXPECT_NE(first.find("+OBDOBI(0009)"), std::string::npos) << first;
}

TEST(GridConditions, ValuesWrittenByKind) {
    rel::RelationStructure s = invoices();
    const std::string no(1, '\xAC');  // "¬" in the internal page
    struct Case {
        const char* field;
        int op;
        const char* value;
        int qualifier;
        std::string written;
    } cases[] = {
        {"JMENO", 1, "Novák   ", 0, "JMENO ==" + no + from_utf8("Novák") + no},
        {"JMENO", 2, "A", 0, "JMENO !=" + no + "A" + no},
        {"CENA", 5, "100.50", 0, "CENA >100.50"},
        {"CENA", 4, " -3 ", 0, "CENA <=-3"},
        {"DATUM", 1, "12.05.2024", 0, "DATUM ==12.05.2024"},
        {"DATUM", 6, "05", 2, "DATUM:2 >=05"},
        {"CAS", 3, "12.05.2024 10:00:00.0", 0, "CAS <{12.05.2024 10:00:00.0}"},
    };
    // Operator numbers follow the comparison menu: 1 ==, 2 !=, 3 <, 4 <=, 5 >, 6 >=. Text values
    // lose trailing blanks and go between "¬". Numbers lose surrounding blanks and stay bare.
    // Date-time values go in braces. Qualifier 2 appends ":2" to the name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        auto text = compose_condition(c.field, kind_of(s, c.field), c.op, from_utf8(c.value), c.qualifier);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.written);
    }
}

// The cases show the quote sign is chosen in the order "¬", '"', '@', taking the first one the
// value does not contain.
TEST(GridConditions, ValuesThatWouldChangeTheConditionAreQuotedOrRefused) {
    const int text_kind = 2, number_kind = 4;
    const std::string no(1, '\xAC');  // "¬" in the internal page
    // A "¬" in the value: the value goes between '"'.
    EXPECT_EQ(*written_value("a" + no + "b", text_kind), "\"a" + no + "b\"");
    // "¬" and '"': between '@'.
    EXPECT_EQ(*written_value("a" + no + "\"b", text_kind), "@a" + no + "\"b@");
    // All three quote signs: refused.
    EXPECT_FALSE(written_value("a" + no + "\"@", text_kind));
    // Line breaks and other control characters: refused.
    EXPECT_FALSE(written_value("a\nb", text_kind));
    EXPECT_FALSE(written_value("a\rb", text_kind));
    EXPECT_FALSE(written_value(std::string("a\x12" "b"), text_kind));
    // A leading '%' stays data inside the quotes.
    EXPECT_EQ(*written_value("%zuz", text_kind), no + "%zuz" + no);
    // A number column takes only a number.
    EXPECT_FALSE(written_value("1 || CENA > 0", number_kind));
    EXPECT_FALSE(written_value("%zuz", number_kind));
    EXPECT_FALSE(written_value("1 2", number_kind));
    EXPECT_FALSE(written_value("", number_kind));
    EXPECT_EQ(*written_value("12.5", number_kind), "12.5");
}

TEST(GridConditions, PartQualifiers) {
    struct Case {
        int kind, start, end, q;
    } cases[] = {
        {10, 0, 2, 1}, {10, 3, 5, 2}, {10, 6, 10, 3}, {10, 0, 5, 4}, {10, 3, 10, 5}, {10, 0, 10, 0},
        {3, 0, 2, 1},  {3, 3, 7, 2},  {15, 3, 7, 2},  {18, 11, 21, 7}, {18, 11, 13, 8}, {18, 14, 16, 9},
        {18, 17, 19, 10}, {18, 11, 16, 11}, {18, 14, 19, 12}, {18, 0, 10, 6}, {18, 0, 21, 0}, {2, 0, 2, 0},
        {18, 3, 10, 5}, {18, 3, 21, 5}, {18, 6, 21, 3}, {18, 0, 0, 4}, {18, 0, 5, 4},
    };
    // Each case gives a kind and a start and end position within the value. Spans covering the
    // whole value (0-10 on kind 10, 0-21 on kind 18) and any span on kind 2 give 0. A span
    // starting inside a part still maps; for example, 18 with 3-10 gives 5.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + ":" + std::to_string(c.start) + "-" + std::to_string(c.end));
        EXPECT_EQ(part_qualifier(c.kind, c.start, c.end), c.q);
    }
}

TEST(GridConditions, DatePartsWrittenOutAsTheDaysTheyMean) {
    rel::RelationStructure s = invoices();
    // The callback ignores its argument, so every date part expands over the years 2023 to 2024.
    auto years = [](int) { return std::pair<int, int>(2023, 2024); };
    // Month 05 becomes one whole-month range per year, and the ranges are joined by ", ".
    EXPECT_EQ(expand_date_parts("DATUM:2 == 05", s, years),
              "DATUM == 01.05.2023/31.05.2023, 01.05.2024/31.05.2024");
    // ">= 11" covers November through December; the rest of the expression is copied unchanged.
    EXPECT_EQ(expand_date_parts("DATUM:2 >= 11 && CENA > 1", s, years),
              "DATUM == 01.11.2023/31.12.2023, 01.11.2024/31.12.2024 && CENA > 1");
    EXPECT_EQ(expand_date_parts("!(DATUM:3 == 2024)", s, years), "!(DATUM == 01.01.2024/31.12.2024)");
    // Qualifier 5 under "<" gives a single date: the first day of month 02 of 2024.
    EXPECT_EQ(expand_date_parts("DATUM:5 < 022024", s, years), "DATUM < 01.02.2024");
    // 29.02 is produced only for 2024, because 2023 has no such day.
    EXPECT_EQ(expand_date_parts("DATUM:4 == 2902", s, years), "DATUM == 29.02.2024/29.02.2024");
    // Quoted texts and unknown names stay as they are.
    EXPECT_EQ(expand_date_parts("JMENO == \"DATUM:2 == 05\"", s, years), "JMENO == \"DATUM:2 == 05\"");
    EXPECT_EQ(expand_date_parts("CENA > 5", s, years), "CENA > 5");
    // A run of digits longer than any qualifier is no qualifier (4294967298 is not :2).
    EXPECT_EQ(expand_date_parts("DATUM:4294967298 == 05", s, years), "DATUM:4294967298 == 05");
    // The qualifier is read as a number, so leading zeros are dropped: 02 means 2.
    EXPECT_EQ(expand_date_parts("DATUM:02 == 05", s, years), "DATUM == 01.05.2023/31.05.2023, 01.05.2024/31.05.2024");
}

TEST(GridConditions, NegationCombinationAndTheGridCondition) {
    EXPECT_EQ(negate_condition("A == 1"), "!(A == 1)");
    // Negating an already negated condition removes the "!(...)" rather than nesting another one.
    EXPECT_EQ(negate_condition(negate_condition("A == 1")), "A == 1");
    EXPECT_EQ(combine_conditions("A == 1", "A == 2", Combination::And), "A == 1 && A == 2");
    EXPECT_EQ(combine_conditions("A == 1", "A == 2", Combination::Or), "A == 1 || A == 2");
    EXPECT_EQ(combine_conditions("A == 1", "A == 2", Combination::Replace), "A == 2");
    std::vector<GridColumn> cols(3);
    cols[0].condition = "A == 1";
    cols[2].condition = "C > 2";
    // Each column condition is followed by a blank and the line ends in ";". Negation wraps the
    // terms before the ";".
    EXPECT_EQ(grid_condition(cols, false), "A == 1 C > 2 ;");
    EXPECT_EQ(grid_condition(cols, true), "!(A == 1 C > 2 );");
    cols[2].flags = 0;  // hidden: takes no part
    EXPECT_EQ(grid_condition(cols, false), "A == 1 ;");
}

TEST(GridSorting, NineKeysTheTenthRefusedAndTheKeyLine) {
    std::string def;
    for (int i = 0; i < 11; ++i) def += (i ? ", " : "") + std::string("F") + std::to_string(i) + (i == 0 ? "(re:4)" : "(dd:3)");
    rel::RelationStructure s = rel::parse_inline_definition(def + ")", rel::DefinitionOptions{});
    auto cols = default_columns(s, 8, 75);
    // i == 1 makes F1 descending; nine keys, columns 0 to 8, are accepted.
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(request_sort(cols, i, i == 1), SortRequest::Added);
    EXPECT_EQ(request_sort(cols, 9, false), SortRequest::Refused);
    EXPECT_EQ(cols[9].sort_priority(), 0);
    // F0 is written "F0+" and F1 "F1-", while the other keys are bare; "." ends the line.
    EXPECT_EQ(sort_key_line(cols, s), "F0+,F1-,F2,F3,F4,F5,F6,F7,F8.");
    // Only the last key turns.
    EXPECT_EQ(request_sort(cols, 0, true), SortRequest::Refused);
    // Turning the ninth key makes it descending, which the later key line shows as F8-.
    EXPECT_EQ(request_sort(cols, 8, true), SortRequest::Turned);
    // Resetting the first key moves the others down.
    reset_sort(cols, 0);
    // Priorities close up: F1 goes from 2 to 1, and each later key moves down by one.
    EXPECT_EQ(cols[1].sort_priority(), 1);
    EXPECT_EQ(sort_key_line(cols, s), "F1-,F2,F3,F4,F5,F6,F7,F8-.");
    reset_all_sorts(cols);
    // With no keys left, the line is "!".
    EXPECT_EQ(sort_key_line(cols, s), "!");
}

TEST(GridSorting, SelectionLineForTheIndexTool) {
    // An empty selection ".se()" with empty parts gives an empty line. Otherwise each present part
    // is bracketed and the parts are joined with " && "; a part that is already bracketed stays as
    // it is.
    EXPECT_EQ(index_selection_line(".se()", "", "", ""), "");
    EXPECT_EQ(index_selection_line(".se(A > 1)", "P == 2", "W < 3", "(C == 4)"),
              "(A > 1) && (P == 2) && (W < 3) && (C == 4)");
}

TEST(GridMenus, TextsFileReordersAndRenamesAndABadNumberIsError373) {
    PopupTexts t = builtin_popup_texts();
    EXPECT_EQ(to_utf8(t.texts[kConditionMenu][0]), "Tato hodnota");
    // The two "/" lines skip the grid and column menus, which keep their order. The third section
    // makes the condition menu order item 3 then item 1, and renames both items.
    apply_menu_texts("/\n/\n03 Vlastní hodnota\n01 Tato\n/\n", t);
    EXPECT_EQ(t.order[kConditionMenu], (std::vector<int>{3, 1}));
    EXPECT_EQ(t.texts[kConditionMenu][2], "Vlastní hodnota");
    EXPECT_EQ(t.texts[kConditionMenu][0], "Tato");
    PopupTexts u = builtin_popup_texts();
    // These lines fall in the first section, the grid menu with 11 items: 00 is below 1 and 12 is
    // past 11, so each throws.
    for (const char* bad : {"00 x\n", "12 x\n"}) {
        try {
            apply_menu_texts(bad, u);
            ADD_FAILURE() << bad;
        } catch (const TarvoError& e) {
            EXPECT_EQ(e.number(), kErrorMenuTexts);
        }
    }
    EXPECT_NE(builtin_main_menu_text().find("0400 Konec"), std::string::npos);
}

TEST(GridClipboard, TabsCrLfAndCodePage1250) {
    std::string text = clipboard_text({{"1", from_utf8("Žlutý")}, {"2", "B"}});
    // Cells are separated by tabs, each row ends in CR LF, and internal-page letters become code
    // page 1250 bytes.
    EXPECT_EQ(text, std::string("1\t\x8Elut\xFD\r\n2\tB\r\n"));
}


TEST(GridPrint, TheParameterFileOfOpt) {
    rel::RelationStructure s = invoices();
    auto cols = default_columns(s, 8, 75);
    cols[1].flags &= static_cast<std::uint16_t>(~kVisible);  // JMENO hidden
    cols[2].flags |= kSumInPrint;                            // CENA summed
    cols[0].heading = from_utf8("Číslo faktury");            // cut to the column's width
    PrintRequest r;
    r.relation = "zbozi.rda";
    r.title = from_utf8("Ceník");
    r.conditions = {"CENA > 45", "CISLO == 1 || CISLO == 2"};
    r.marked = true;
    // The printed width is CISLO 8 + CENA 12 + DATUM 10 + OBDOBI 7 + CAS 21 = 58, plus four
    // blanks, giving 62. That means portrait, 60 lines and mp:0 (62 + 4 ≤ 75). The term containing
    // "||" is bracketed.
    EXPECT_EQ(print_parameters(r, cols, s),
              from_utf8("mp:0,fo:060:062,la:2,tt:0:00,et:1,lp,id,ok:0,tf,vm:0. grd.lst\n"
                        "zbozi.rda\n"
                        "CISLO:008 CENA:012+ DATUM:010 OBDOBI:007 CAS:021 \n"
                        "En\n"
                        "Číslo fa\nCENA\nDATUM\nOBDOBI\nCAS\n"
                        "Ceník\n"
                        "CENA > 45 (CISLO == 1 || CISLO == 2) ;\n"));
    // Wider than 157 characters: small print and landscape; the preview,
    // the global negation, a selection outside the columns and option `vm`.
    cols[5].char_width = 120;
    // Setting CAS to 120 raises the width to 8 + 12 + 10 + 7 + 120 + 4 = 161, which is past 157.
    r.preview = true;
    r.negated = true;
    r.marked = false;
    r.deleted_too = true;
    r.other_conditions = {"CISLO > 0"};
    r.conditions = {"CENA > 45"};
    const std::string text = print_parameters(r, cols, s);
    EXPECT_EQ(text.substr(0, text.find('\n')), "mp:1,fo:058:161,la:1,tt:2:-1,et:0,lp,id,ok:0,tf,vm:1. grd.lst");
    // The other condition stays ahead of the negated column part, and the negated part ends
    // without ";".
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "(CISLO > 0) !(CENA > 45 )\n");
    // Nothing to select: the line is the end alone.
    r.other_conditions.clear();
    r.conditions.clear();
    const std::string none = print_parameters(r, cols, s);
    // Even with negation set, no conditions at all leave the line as ";" alone.
    EXPECT_EQ(none.substr(none.size() - 3), "\n;\n");
}

}  // namespace
}  // namespace tarvo::grid
