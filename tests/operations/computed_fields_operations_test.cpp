// Computed fields read by the operations of the real program, headless: a
// relation whose field SUM is computed as X*3+1 is restricted, copied,
// summed, joined, exported, listed in a table and a report (with their
// blocks) and summed by sum(); each result holds the computed values, as
// `_read` shows them.
#include <gtest/gtest.h>

#include "relations/structure/text_definition.h"
#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

// G (2 characters), X (number), SUM = X*3+1 computed; X of 1, 5 and 10 give SUM 4, 16 and 31.
void computed_relation(const ProgramDir& dir) {
    rel::RelationStructure s = rel::parse_text_definition(
        "10 6\nG 2 8 0 2 32 2 0\nX 4 2 0 2 32 6 0\nSUM 6 4 0 2 32 6 0\n$\nX*3+1\n", rel::DefinitionOptions{});
    rel::RelationContext ctx;
    auto f = rel::RelationFile::create(dir.file("calc.rda"), s, ctx);
    std::vector<std::uint8_t> rec(s.record_bytes);
    for (std::int64_t x : {1, 5, 10}) {
        std::fill(rec.begin(), rec.end(), 0);
        rel::set_text(*s.find("G"), rec.data(), "A");
        rel::set_number(*s.find("X"), rec.data(), x);
        f->append(rec.data());
    }
    f->close();
}

// The numbers of field `name` in a relation the run wrote, in file order.
std::vector<std::int64_t> numbers(const ProgramDir& dir, const std::string& file, const std::string& name) {
    std::vector<std::int64_t> out;
    if (!dir.exists(file)) return out;
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file(file), ctx);
    const rel::FieldDescriptor* field = f->structure().find(name);
    if (!field) return out;
    std::vector<std::uint8_t> rec(f->record_length());
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        f->read(n, rec.data());
        out.push_back(rel::get_number(*field, rec.data()).value_or(-1));
    }
    return out;
}

TEST(ComputedFieldsInOperations, EveryOperationReadsTheComputedValues) {
    ProgramDir dir;
    computed_relation(dir);
    dir.relation("k.rda", {{"A", 0}}, "G(re:2), K(dd:2))");
    dir.write("calc.rvs", "calc.rda\nX SUM en\n");
    const std::string procedure =
        ".es\n"
        "_openr r calc.rda\n_read r 2\n\"precteno 'r.SUM'\"\n_close r\n"
        // Restriction by the computed field, its value copied into a plain field.
        "%zuz\ncalc.rda\n(G(re:2), X(dd:6), SUM(dd:6)) z.rda\nSUM==16\n%\n"
        // Groups: the computed values summed.
        "%sum\ncalc.rda\n(G(re:2), SUM(dd:8)) s.rda\nG\nSUM\n!\n!\n%\n"
        // Join: t1's computed field selects and is copied.
        "%spo\ncalc.rda\nk.rda\n(G(re:2), X(dd:6), SUM(dd:6)) j.rda\nG\n\n\nSUM>10\n%\n"
        // Export through a view, selected by the computed field.
        "%kon\ncalc+\nSUM>10\nkon.txt\n%\n"
        // Table listing: a block over the computed field, a total of it.
        "%opt\nok:0. o.lst\n40\ncalc.rda\nX = SUM + 100\n\nX, SUM+\nIks\nSoucet\nen\nTitulek\nSUM>10\n%\n"
        // Table report: the selection and the print block.
        "%tbn\nok:0. r.lst\ncalc.rda\n0\n\n\n40\n\n1.2027\n\n\n\n\n\n\n\n\nSUM>10\n\n\n\n.pr(\"radek\" X SUM)\n%\n"
        ".setn t = sum(\"calc.rda\",\"SUM\",0)\n\"soucet 't'\"\n"
        "bye\n";
    ProgramDir::Run run = dir.run(procedure);
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_EQ(run.screen.find("Chyba"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("precteno 16"), std::string::npos) << run.screen;
    EXPECT_EQ(numbers(dir, "z.rda", "X"), (std::vector<std::int64_t>{5}));
    EXPECT_EQ(numbers(dir, "z.rda", "SUM"), (std::vector<std::int64_t>{16}));
    EXPECT_EQ(numbers(dir, "s.rda", "SUM"), (std::vector<std::int64_t>{51}));
    EXPECT_EQ(numbers(dir, "j.rda", "X"), (std::vector<std::int64_t>{5, 10}));
    EXPECT_EQ(numbers(dir, "j.rda", "SUM"), (std::vector<std::int64_t>{16, 31}));
    const std::vector<std::string> exported = screen_lines(dir.read("kon.txt"));
    EXPECT_EQ(exported.size(), 2u) << dir.read("kon.txt");
    if (exported.size() == 2) {
        EXPECT_NE(exported[0].find("16"), std::string::npos) << exported[0];
        EXPECT_NE(exported[1].find("31"), std::string::npos) << exported[1];
    }
    // The listing: X from the block (SUM + 100), SUM and its total.
    const std::string listing = dir.read("o.lst");
    for (const char* shown : {"116", "131", "47"}) EXPECT_NE(listing.find(shown), std::string::npos) << shown << "\n" << listing;
    const std::string report = dir.read("r.lst");
    // The report: one line per selected record, X and SUM.
    for (const char* shown : {"radek      5     16", "radek     10     31"})
        EXPECT_NE(report.find(shown), std::string::npos) << shown << "\n" << report;
    EXPECT_EQ(report.find("radek      1"), std::string::npos) << report;
    EXPECT_NE(run.screen.find("soucet 51"), std::string::npos) << run.screen;
}

}  // namespace
}  // namespace tarvo::ops_e2e
