// XML documents where a relation is read (`zuz`, `cmt`), `ins` writing tree
// records that `eml` writes as nested XML and `trs` sorts, `eml` with values
// computed by expressions and without empty values, and the document name
// asked again after a typing error. Run by the real program; the documents
// are written and read back by Python's xml.etree and xmllint.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/operations/program_fixture.h"
#include "tests/xmldoc/xml_peer.h"

namespace tarvo::xmldoc_e2e {
namespace {

using ops_e2e::ProgramDir;
using ops_e2e::screen_lines;

// Reports whether any entry of the test directory has a name beginning with "#$#"; the `rfind` at
// position 0 is a prefix test. The tests call it after a tool has ended, to check that no
// temporary file is left behind.
bool temporary_left(const ProgramDir& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir.file("")))
        if (e.path().filename().string().rfind("#$#", 0) == 0) return true;
    return false;
}

// One column of a relation: texts without trailing blanks, numbers with
// their decimals, dates as dd.mm.yyyy.
std::vector<std::string> column(const ProgramDir& dir, const std::string& relation, const std::string& field) {
    // Records are read by number from 1 to record_count, one buffer of record_length bytes reused
    // for each. The field's value class decides how the bytes become text.
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file(relation), ctx);
    const rel::RelationStructure& s = f->structure();
    const rel::FieldDescriptor* d = s.find(field);
    // A missing field fails the test and returns an empty column rather than dereferencing a null
    // descriptor.
    EXPECT_NE(d, nullptr) << field;
    std::vector<std::string> out;
    if (!d) return out;
    std::vector<std::uint8_t> rec(f->record_length());
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        f->read(n, rec.data());
        switch (rel::value_class(*d)) {
        case rel::ValueClass::Number: {
            // An empty number reads as 0 through value_or. The integer is then split by the
            // field's decimals: with 2 decimals, 1250 becomes "12.50" and 700 becomes "7.00".
            std::string t = std::to_string(rel::get_number(*d, rec.data()).value_or(0));
            if (d->decimals() > 0) {
                std::size_t dec = static_cast<std::size_t>(d->decimals());
                // Short values are padded with zeros first so the point has a digit before it: 5
                // with 2 decimals gives "005", then "0.05".
                if (t.size() <= dec) t.insert(0, dec - t.size() + 1, '0');
                t.insert(t.size() - dec, ".");
            }
            out.push_back(t);
            break;
        }
        case rel::ValueClass::Date: {
            auto day = rel::get_date(*d, rec.data());
            char b[16] = "";
            // An empty date leaves the buffer as its initial empty string.
            if (day) std::snprintf(b, sizeof b, "%02d.%02d.%04d", day->day, day->month, day->year);
            out.push_back(b);
            break;
        }
        default: {
            // Text fields are fixed-width, so trailing blanks and NUL bytes are cut off before
            // comparing with xml.etree's values.
            std::string t = to_utf8(rel::get_text(*d, rec.data()));
            while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
            out.push_back(t);
        }
        }
    }
    return out;
}

TEST(XmlSources, RestrictionReadsOneRecordPerInnermostGroup) {
    ProgramDir dir;
    write_fixtures(dir);
    // Three `zuz` runs read the UTF-8 document whole, the windows-1250 one with the condition
    // cena<100, and the UTF-16 one whole. `cmt` converts through its own definition into kody.rda.
    // Finally a relation variable k opens the document, reads record 2 and prints its nazev.
    auto run = dir.run("%zuz\nzbozi_utf8.xml\nvse.rda\n\n\n%\n"
                       "%zuz\nzbozi_1250.xml\nlevne.rda\ncena<100\n\n%\n"
                       "%zuz\nzbozi_utf16.xml\nutf16.rda\n\n\n%\n"
                       "%cmt\nzbozi_utf8.xml\n\n(kod(re:4), nazev(re:30), datum(da)) kody.rda\n\n\n%\n"
                       "_openr k zbozi_utf8.xml\n_read k 2\n.es\n\"nazev='k.nazev'\"\n_close k\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    ASSERT_TRUE(dir.exists("vse.rda") && dir.exists("levne.rda") && dir.exists("kody.rda")) << run.screen;
    const std::string doc = dir.file("zbozi_utf8.xml");
    // Every polozka is a record carrying its own values and the document element's.
    EXPECT_EQ(column(dir, "vse.rda", "nazev"), values(dir, "zbozi_utf8.xml", "polozka/nazev"));
    EXPECT_EQ(column(dir, "vse.rda", "cena"), values(dir, "zbozi_utf8.xml", "polozka/cena"));
    EXPECT_EQ(column(dir, "vse.rda", "datum"), values(dir, "zbozi_utf8.xml", "polozka/datum"));
    // kod comes from an attribute of polozka, so it is compared with the peer's `attrs` answer
    // rather than with element values.
    EXPECT_EQ(column(dir, "vse.rda", "kod"), peer_lines("attrs " + doc + " polozka kod"));
    // (The euro sign of the second note is the in-line control of a character the page lacks.)
    std::vector<std::string> notes = column(dir, "vse.rda", "pozn"),
                             theirs = values(dir, "zbozi_utf8.xml", "polozka/{urn:tarvo:poznamky}pozn");
    ASSERT_EQ(notes.size(), 3u);
    ASSERT_EQ(theirs.size(), 3u);
    EXPECT_EQ(notes[0], theirs[0]);
    EXPECT_EQ(notes[2], theirs[2]);
    // verze holds the same "2" in all three records, because each record repeats the value taken
    // from the document element.
    EXPECT_EQ(column(dir, "vse.rda", "verze"), std::vector<std::string>(3, "2"));
    // The selection sees the document's values; windows-1250 reads the same.
    EXPECT_EQ(column(dir, "levne.rda", "nazev"), (std::vector<std::string>{"Žluťoučký kůň", "Ďábelské ódy"}));
    EXPECT_EQ(column(dir, "utf16.rda", "nazev"), values(dir, "zbozi_utf8.xml", "polozka/nazev"));
    // cmt converts the document through its own structure into the target's fields.
    EXPECT_EQ(column(dir, "kody.rda", "kod"), (std::vector<std::string>{"A1", "B2", "C3"}));
    EXPECT_EQ(column(dir, "kody.rda", "datum"), values(dir, "zbozi_utf8.xml", "polozka/datum"));
    // A relation variable reads the document's records too.
    EXPECT_TRUE(has_line(run.screen, "nazev=Ďábelské ódy")) << run.screen;
    EXPECT_FALSE(temporary_left(dir));
}

TEST(XmlSources, DocumentErrorsKeepTheirNumbersAndWriteNothing) {
    ProgramDir dir;
    write_fixtures(dir);
    struct Case {
        const char* what;
        const char* procedure;
        const char* line;
    } cases[] = {
        {"a document that does not exist", "%zuz\nchybi.xml\nx.rda\n\n\n%\n", "chyba 44"},
        {"a path longer than 400 characters", "%zuz\ndlouha.xml\nx.rda\n\n\n%\n", "chyba 436"},
        {"a document named as the target", "%zuz\nzbozi_utf8.xml\nx.xml\n\n\n%\n", "chyba 44"},
        {"cmt of a document that does not exist", "%cmt\nchybi.xml\n\nx.rda\n\n\n%\n", "chyba 44"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = dir.run_caught(c.procedure);
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_TRUE(has_line(run.screen, c.line)) << run.screen;
        EXPECT_FALSE(dir.exists("x.rda"));
        EXPECT_FALSE(dir.exists("x.xml"));
        // A failing read must also remove any temporary file it started.
        EXPECT_FALSE(temporary_left(dir));
    }
}

// `ins` joins the parents in mesta.rda with the children in ceny.rda on NAZEV. Ostrava has no
// parent, so it is reported on the screen after "Pozor tisknu chyby".
TEST(TreeJoin, EachParentHoldsItsChildrenAsGroupsWrittenAsNestedXml) {
    ProgramDir dir;
    dir.relation("mesta.rda", {{"Brno", 1}, {"Praha", 2}, {"Zlin", 3}});
    // mesta.rda gets the helper's default fields, which the XML shows as NAZEV and N; ceny.rda
    // gets its own definition.
    dir.relation("ceny.rda", {{"Brno", 10}, {"Brno", 11}, {"Ostrava", 7}, {"Zlin", 12}}, "NAZEV(re:8), CENA(dd:6))");
    auto run = dir.run("%ins\nmesta.rda\nceny.rda\nstrom.rda\nNAZEV\n%\n"
                       "%eml\nid.\nstrom.rda\nstrom.xml\nmesta_ceny\nzaznam\n%\n"
                       "%zuz\nstrom.rda\nploche.rda\n\n\n%\n"
                       "%trs\nstrom.rda\nmesta\\ceny CENA-\n%\n"
                       "%eml\nid.\nstrom.rda\nsetrideno.xml\nmesta_ceny\nzaznam\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "Pozor tisknu chyby")) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "Ostrava")) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "3 + 3 / 1")) << run.screen;
    expect_well_formed(dir, "strom.xml");
    // One record per parent; its children nested in it, the key only in the parent.
    EXPECT_EQ(values(dir, "strom.xml", "zaznam/mesta/NAZEV"), (std::vector<std::string>{"Brno", "Praha", "Zlin"}));
    EXPECT_EQ(values(dir, "strom.xml", "zaznam/mesta/N"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(values(dir, "strom.xml", "zaznam/mesta[NAZEV='Brno']/ceny/CENA"), (std::vector<std::string>{"10", "11"}));
    // Praha has no child, so its record carries no ceny group at all.
    EXPECT_EQ(values(dir, "strom.xml", "zaznam/mesta[NAZEV='Praha']/ceny/CENA"), std::vector<std::string>{});
    EXPECT_EQ(values(dir, "strom.xml", "zaznam/mesta[NAZEV='Zlin']/ceny/CENA"), (std::vector<std::string>{"12"}));
    // The join key is stored only in the parent; a child's ceny group carries CENA alone.
    EXPECT_EQ(values(dir, "strom.xml", "zaznam/mesta/ceny/NAZEV"), std::vector<std::string>{});
    // Read as a source, every child (and every parent without children) is a flat record.
    ASSERT_TRUE(dir.exists("ploche.rda")) << run.screen;
    // Flattening gives one record per child and one per childless parent. Brno appears twice for
    // its two prices, Praha once with an empty CENA (read as 0), Zlin once, and the unmatched
    // Ostrava not at all.
    EXPECT_EQ(column(dir, "ploche.rda", "NAZEV"), (std::vector<std::string>{"Brno", "Brno", "Praha", "Zlin"}));
    EXPECT_EQ(column(dir, "ploche.rda", "N"), (std::vector<std::string>{"1", "1", "2", "3"}));
    EXPECT_EQ(column(dir, "ploche.rda", "CENA"), (std::vector<std::string>{"10", "11", "0", "12"}));
    // trs orders the children of every parent.
    EXPECT_EQ(values(dir, "setrideno.xml", "zaznam/mesta[NAZEV='Brno']/ceny/CENA"), (std::vector<std::string>{"11", "10"}));
}

TEST(TreeJoin, AnOwnDefinitionChoosesTheFieldsAndPlusAppends) {
    ProgramDir dir;
    dir.relation("mesta.rda", {{"Brno", 1}, {"Zlin", 3}});
    dir.relation("ceny.rda", {{"Brno", 10}, {"Zlin", 12}}, "NAZEV(re:8), CENA(dd:6))");
    dir.relation("dalsi.rda", {{"Praha", 2}});
    // The definition ahead of strom.rda limits the output to NAZEV and CENA, so the parents' N is
    // gone. `dalsi.rda[mesta]` puts dalsi's record under the group name mesta. The trailing '+' on
    // strom.rda appends to the existing relation.
    auto run = dir.run("%ins\nmesta.rda\nceny.rda\n(NAZEV(re:8), CENA(dd:6)) strom.rda\nNAZEV\n%\n"
                       "%ins\ndalsi.rda[mesta]\nceny.rda\n(NAZEV(re:8), CENA(dd:6)) strom.rda+\nNAZEV\n%\n"
                       "%eml\nid,ca.\nstrom.rda\nstrom.xml\nkoren\nzaznam\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    expect_well_formed(dir, "strom.xml");
    // The appended Praha comes after Brno and Zlin, and it is written under mesta, not dalsi.
    EXPECT_EQ(values(dir, "strom.xml", "zaznam/mesta/NAZEV"), (std::vector<std::string>{"Brno", "Zlin", "Praha"}));
    EXPECT_EQ(values(dir, "strom.xml", "zaznam/dalsi/NAZEV"), std::vector<std::string>{});
    EXPECT_EQ(values(dir, "strom.xml", "zaznam/mesta/N"), std::vector<std::string>{});
    EXPECT_EQ(values(dir, "strom.xml", "zaznam/mesta/ceny/CENA"), (std::vector<std::string>{"10", "12"}));
}

TEST(TreeJoin, UnsortedChildrenEndTheCommandAndAnEmptyAnswerDoesNothing) {
    ProgramDir dir;
    dir.relation("mesta.rda", {{"Brno", 1}, {"Zlin", 3}});
    // The children are not in key order (Zlin before Brno), so `ins` must stop with its message
    // about sorting and write no strom.rda.
    dir.relation("ceny.rda", {{"Zlin", 12}, {"Brno", 10}}, "NAZEV(re:8), CENA(dd:6))");
    auto run = dir.run("%ins\nmesta.rda\nceny.rda\nstrom.rda\nNAZEV\n%\n");
    EXPECT_NE(run.screen.find("setříděna"), std::string::npos) << run.screen;
    EXPECT_FALSE(dir.exists("strom.rda"));
    // An empty first answer ends `ins` without doing anything, so the procedure goes on to print
    // "hotovo".
    auto empty = dir.run("%ins\n\n%\n\"hotovo\"\n");
    EXPECT_NE(empty.screen.find("hotovo"), std::string::npos) << empty.screen;
}

TEST(XmlExport, IdentifierExpressionsAndEmptyValuesLeftOut) {
    ProgramDir dir;
    write_fixtures(dir);
    dir.workspace().write_bytes("prazdne.xml", "<a><b>1</b><c></c><d x=\"\">t</d></a>\n");
    // With `kb.`, each line before "/" pairs an identifier with an expression. "jiny" replaces
    // every nazev and 40+2 puts 42 into every cena, while datum keeps the document's values. For
    // prazdne.xml, `of.` drops the empty element c and the empty attribute x, whereas a plain
    // `%eml` keeps c.
    auto run = dir.run("%xml\nzbozi_utf8.xml\nzbozi.rda\n%\n"
                       "%eml\nkb.\nzbozi.rda\nk.xml\nnazev \"jiny\"\npolozka\\cena 40+2\n/\n%\n"
                       "%xml\nprazdne.xml\np.rda\n%\n"
                       "%eml\nof.\np.rda\nbez.xml\n%\n%eml\np.rda\ns.xml\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    expect_well_formed(dir, "k.xml");
    EXPECT_EQ(values(dir, "k.xml", "polozka/nazev"), (std::vector<std::string>(3, "jiny")));
    EXPECT_EQ(values(dir, "k.xml", "polozka/cena"), (std::vector<std::string>(3, "42")));
    EXPECT_EQ(values(dir, "k.xml", "polozka/datum"), values(dir, "zbozi_utf8.xml", "polozka/datum"));
    expect_well_formed(dir, "bez.xml");
    EXPECT_EQ(peer_lines("count " + dir.file("bez.xml") + " c"), std::vector<std::string>{"0"});
    EXPECT_EQ(peer_lines("count " + dir.file("s.xml") + " c"), std::vector<std::string>{"1"});
    EXPECT_EQ(values(dir, "bez.xml", "b"), std::vector<std::string>{"1"});
    EXPECT_EQ(dir.read("bez.xml").find("x=\"\""), std::string::npos);
    // An identifier the structure lacks is 409; nothing is written.
    auto bad = dir.run(".onerr chyba\n%eml\nkb.\nzbozi.rda\nx.xml\nneni 1\n/\n%\n\"hotovo\"\n.exit\n.chyba:\n.es\n"
                       "\"chyba '$filerr'\"\nbye\n");
    EXPECT_TRUE(has_line(bad.screen, "chyba 409")) << bad.screen;
    EXPECT_FALSE(dir.exists("x.xml"));
}

TEST(XmlDocuments, ATypedDocumentNameIsAskedAgainAfterError44) {
    ProgramDir dir;
    write_fixtures(dir);
    dir.write("t.cmd", "\"start\"\n");
    // The typed keys answer the document question twice: chybi.xml does not exist, so after error
    // 044 the same question accepts zbozi_utf8.xml, and z.rda is then the target.
    test_support::ProgramRun r = test_support::run_headless(
        dir.workspace(), "\"xml\" CR \"chybi.xml\" CR \"zbozi_utf8.xml\" CR \"z.rda\" CR \"bye\" CR", {"t"});
    std::string screen = test_support::joined(r.rows);
    EXPECT_EQ(r.exit_code, 0) << screen;
    EXPECT_NE(screen.find("Chyba číslo 044"), std::string::npos) << screen;
    EXPECT_TRUE(dir.exists("z.rda")) << screen;
}

}  // namespace
}  // namespace tarvo::xmldoc_e2e
