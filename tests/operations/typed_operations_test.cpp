// Operations typed at the "TI:" command line of the real program, headless,
// with the answers coming from the key script: each step shows its question
// and usage line on the screen, and the result is what the answers asked for.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/structure/inline_definition.h"
#include "tests/support/program_run.h"

namespace tarvo::ops_typed {
namespace {

using test_support::Workspace;

void make_relation(const Workspace& dir, const std::vector<std::pair<std::string, int>>& rows) {
    rel::RelationStructure s = rel::parse_inline_definition("NAZEV(re:8), N(dd:6))", rel::DefinitionOptions{});
    rel::RelationContext ctx;
    auto f = rel::RelationFile::create(dir.file("t.rda"), s, ctx);
    std::vector<std::uint8_t> rec(s.record_bytes);
    for (const auto& [name, n] : rows) {
        std::fill(rec.begin(), rec.end(), 0);
        rel::set_text(s.fields[0], rec.data(), from_utf8(name));
        rel::set_number(s.fields[1], rec.data(), n);
        f->append(rec.data());
    }
    f->close();
}

std::vector<std::string> names_in(const Workspace& dir, const std::string& file) {
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file(file), ctx);
    std::vector<std::string> out;
    std::vector<std::uint8_t> rec(f->record_length());
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        f->read(n, rec.data());
        out.push_back(to_utf8(rel::get_text(f->structure().fields[0], rec.data())));
    }
    return out;
}

bool shows(const std::vector<std::string>& rows, const std::string& text) {
    return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.find(text) != std::string::npos; });
}

TEST(TypedOperations, SortAndRestrictionAskStepByStepAndWriteTheirResults) {
    Workspace dir;
    make_relation(dir, {{"IVAN", 1}, {"CHATA", 20}, {"HORA", 3}, {"CESTA", 40}});
    const std::string keys =
        "\"tri\" CR \"t.rda\" CR \"NAZEV\" CR "
        "\"zuz\" CR \"t.rda\" CR \"(NAZEV(re:8)) v.rda\" CR \"N > 2\" CR CR "
        "\"bye\" CR";
    test_support::ProgramRun run = test_support::run_headless(dir, keys, {});
    EXPECT_EQ(run.exit_code, 0) << run.err << test_support::joined(run.rows);
    // Czech collation: CH comes after H.
    EXPECT_EQ(names_in(dir, "t.rda"), (std::vector<std::string>{"CESTA", "HORA", "CHATA", "IVAN"}));
    EXPECT_EQ(names_in(dir, "v.rda"), (std::vector<std::string>{"CESTA", "HORA", "CHATA"}));
    // Questions and usage lines of the steps, as the screen shows them.
    for (const char* text : {"Relace? t.rda", "<úplná specifikace relace>", "Třídit dle? NAZEV", "<seznam třídících klíčů>",
                             "Zužovaná? t.rda", "Zúžená? (NAZEV(re:8)) v.rda", "Co? N > 2", "<výběrový výraz>",
                             "Operace?", "<podmíněný aritmetický blok>", "t.rda byl setříděn!", "3 / 4"})
        EXPECT_TRUE(shows(run.rows, text)) << text << "\n" << test_support::joined(run.rows);
}

TEST(TypedOperations, TableListingWritesItsTableOnTheScreen) {
    Workspace dir;
    make_relation(dir, {{"IVAN", 1}, {"CHATA", 20}, {"HORA", 3}});
    const std::string keys =
        "\"opt\" CR \"30\" CR \"t.rda\" CR CR CR \"NAZEV N+\" CR \"Jméno\" CR \"Počet\" CR CR \"Seznam\" CR \"N > 1\" CR "
        "\"bye\" CR";
    test_support::ProgramRun run = test_support::run_headless(dir, keys, {});
    EXPECT_EQ(run.exit_code, 0) << run.err << test_support::joined(run.rows);
    // The first steps have scrolled off the screen by the end.
    for (const char* text : {"Součtovat dle?", "Tisknout? NAZEV N+", "<sloupcový nadpis položky>",
                             "Tisknout nebo en?", "Záhlaví? Seznam", "Co? N > 1"})
        EXPECT_TRUE(shows(run.rows, text)) << text << "\n" << test_support::joined(run.rows);
    // The table under its heading, the selection applied, the total of the `+` column.
    auto titles = std::find(run.rows.begin(), run.rows.end(), "Jméno       Počet");
    ASSERT_NE(titles, run.rows.end()) << test_support::joined(run.rows);
    EXPECT_EQ(std::vector<std::string>(titles, std::min(titles + 6, run.rows.end())),
              (std::vector<std::string>{"Jméno       Počet", "-------- --------", "CHATA          20", "HORA            3",
                                        "-------- --------", "Celkem         23"}));
}

}  // namespace
}  // namespace tarvo::ops_typed
