// XML documents read by the real program into tree-structured relations,
// changed by an operation and written back, checked by Python's xml.etree
// and xmllint: Czech texts in UTF-8, UTF-16 and windows-1250, the records of
// one group, the definitions, and the errors by number.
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

// The document is well-formed for xmllint and holds what `original` holds for xml.etree.
void expect_same_document(const ProgramDir& dir, const std::string& original, const std::string& written) {
    // The peer's `compare` reads both files with xml.etree; when they differ, its output becomes
    // the failure message. Checking well-formedness first means a broken document fails with
    // xmllint's own report.
    expect_well_formed(dir, written);
    auto [same, diff] = shell(peer() + " compare " + dir.file(original) + " " + dir.file(written));
    EXPECT_TRUE(same) << diff;
}

// Each case loads one fixture into zbozi.rda with `%xml`, writes it back to zpet.xml with `%eml`,
// and compares the result with the UTF-8 fixture. So the UTF-16, windows-1250 and undeclared
// inputs must all give the same content as the UTF-8 one.
TEST(XmlDocuments, CzechTextsInEveryEncodingComeBackWhole) {
    struct Case {
        const char* switches;
        const char* file;
    } cases[] = {
        {"", "zbozi_utf8.xml"},
        {"", "zbozi_utf16.xml"},
        {"", "zbozi_1250.xml"},
        {"q5:61.\n", "zbozi_bez.xml"},  // no declaration: the switch names the page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ProgramDir dir;
        write_fixtures(dir);
        // A non-empty switch string ends in its own newline, so an empty one adds no extra answer
        // to the procedure.
        auto run = dir.run(std::string("%xml\n") + c.switches + c.file + "\nzbozi.rda\n%\n%eml\nzbozi.rda\nzpet.xml\n%\nbye\n");
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        ASSERT_TRUE(dir.exists("zpet.xml")) << run.screen;
        expect_same_document(dir, "zbozi_utf8.xml", "zpet.xml");
        // XML predefines no `euro` entity, so the written text must not use that reference.
        EXPECT_EQ(dir.read("zpet.xml").find("&euro;"), std::string::npos);
    }
}

// The first `trs` sorts katalog\polozka by cena and is written to levne.xml. The second sorts by
// `nazev-`; its expected order Ž, Ď, Č shows that the trailing '-' sorts downwards.
TEST(XmlDocuments, SortedGroupsAreWrittenBack) {
    ProgramDir dir;
    write_fixtures(dir);
    auto run = dir.run("%xml\nzbozi_utf8.xml\nzbozi.rda\n%\n%trs\nzbozi.rda\nkatalog\\polozka cena\n%\n"
                       "%eml\nzbozi.rda\nlevne.xml\n%\n%trs\nzbozi.rda\npolozka nazev-\n%\n%eml\nzbozi.rda\nabc.xml\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    // The order is numeric: as text, "1250.00" would come before "7.00".
    EXPECT_EQ(values(dir, "levne.xml", "polozka/cena"), (std::vector<std::string>{"7.00", "12.50", "1250.00"}));
    EXPECT_EQ(values(dir, "abc.xml", "polozka/nazev"),
              (std::vector<std::string>{"Žluťoučký kůň", "Ďábelské ódy", "Čtvrť"}));
    auto [lint, out] = shell("xmllint --noout " + dir.file("levne.xml"));
    EXPECT_TRUE(lint) << out;
}

// The `sk.` switch with the group polozka makes one record per polozka. The screen line
// "polozky.rda (3)" reports the three records. `%eml` with `id.` then wraps them in katalog and
// zaznam elements.
TEST(XmlDocuments, OneRecordPerGroupOccurrence) {
    ProgramDir dir;
    write_fixtures(dir);
    auto run = dir.run("%xml\nsk.\nzbozi_utf8.xml\npolozky.rda\npolozka\n%\n"
                       "%eml\nid.\npolozky.rda\npolozky.xml\nkatalog\nzaznam\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "polozky.rda (3)")) << run.screen;
    // The dates stay in document order (28.12.2015 last), so reading one record per group does not
    // reorder them.
    EXPECT_EQ(values(dir, "polozky.xml", "zaznam/polozka/datum"),
              (std::vector<std::string>{"13.02.2016", "01.03.2016", "28.12.2015"}));
}

// With `zk,ca.`, the line after the target name is the head and the next line is the tail. The
// head has a single-quoted declaration and a double-quoted `<doklady>`.
TEST(XmlDocuments, PrintBlocksWriteTheHeadAndTheTail) {
    ProgramDir dir;
    write_fixtures(dir);
    auto run = dir.run("%xml\nzbozi_utf8.xml\nzbozi.rda\n%\n%eml\nzk,ca.\nzbozi.rda\nobal.xml\n"
                       "'<?xml version=\"1.0\" encoding=\"UTF-8\"?>' \"<doklady>\"\n\"</doklady>\"\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    std::string xml = dir.read("obal.xml");
    // The `rfind` at position 0 is a prefix test: declaration and `<doklady>` are written with
    // nothing between them, then one newline, then the katalog element.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><doklady>\n<katalog", 0), 0u) << xml;
    EXPECT_EQ(values(dir, "obal.xml", "katalog/polozka/cena"), (std::vector<std::string>{"12.50", "7.00", "1250.00"}));
    auto [lint, out] = shell("xmllint --noout " + dir.file("obal.xml"));
    EXPECT_TRUE(lint) << out;
}

// `rs.` writes the definitions as text to katalog.txt and `df.` writes them as an image to
// katalog.rdf. The third `%xml` names katalog ahead of the windows-1250 document, and its output
// must match the UTF-8 fixture.
TEST(XmlDocuments, DefinitionsAsTextAndImageLoadTheSameDocument) {
    ProgramDir dir;
    write_fixtures(dir);
    auto run = dir.run("%xml\nrs.\nzbozi_utf8.xml\nkatalog.txt\n%\n%xml\ndf.\nzbozi_utf8.xml\nkatalog.rdf\n%\n"
                       "%xml\nkatalog zbozi_1250.xml\nz.rda\n%\n%eml\nz.rda\nz.xml\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    std::string text = dir.read("katalog.txt");
    // The text definitions use CRLF line ends and two more blanks per nesting level. The prefixed
    // name p:pozn is kept as written.
    EXPECT_NE(text.find("\r\n  polozka\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n    nazev 2 "), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n    p:pozn 2 "), std::string::npos) << text;
    std::string image = dir.read("katalog.rdf");
    ASSERT_GE(image.size(), 256u);
    EXPECT_EQ(static_cast<unsigned char>(image[0]), 128);
    EXPECT_EQ(image[4] & 1, 1);
    expect_same_document(dir, "zbozi_utf8.xml", "z.xml");
}

// Each output name is first a symlink to cil.txt. The tools must put a regular file in the link's
// place and leave the link's target untouched.
TEST(XmlDocuments, OutputsReplaceAPlantedLinkNeverFollowIt) {
    ProgramDir dir;
    write_fixtures(dir);
    dir.workspace().write_bytes("cil.txt", "puvodni");
    for (const char* name : {"zbozi.rda", "zpet.xml", "def.rdf"})
        std::filesystem::create_symlink(dir.file("cil.txt"), dir.file(name));
    auto run = dir.run("%xml\nzbozi_utf8.xml\nzbozi.rda\n%\n%eml\nzbozi.rda\nzpet.xml\n%\n"
                       "%xml\ndf.\nzbozi_utf8.xml\ndef.rdf\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_EQ(dir.read("cil.txt"), "puvodni");
    for (const char* name : {"zbozi.rda", "zpet.xml", "def.rdf"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(std::filesystem::is_symlink(dir.file(name)));
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.file(name)));
    }
    expect_same_document(dir, "zbozi_utf8.xml", "zpet.xml");
}

TEST(XmlDocuments, ErrorsKeepTheirNumbers) {
    ProgramDir dir;
    write_fixtures(dir);
    // plocha.rda is made by the fixture helper, which gives it no tree structure; the cases with
    // error 182 rely on that.
    dir.relation("plocha.rda", {{"a", 1}});
    struct Case {
        const char* what;
        const char* procedure;
        const char* line;
    } cases[] = {
        {"a document that does not exist", "%xml\nchybi.xml\nx.rda\n%\n", "chyba 44"},
        {"an empty group name", "%xml\nsk.\nzbozi_utf8.xml\nx.rda\n\n%\n", "chyba 411"},
        {"a group the structure lacks", "%xml\nsk.\nzbozi_utf8.xml\nx.rda\nneni\n%\n", "chyba 409"},
        {"a path list without its end", "%xml\nzi.\nzbozi_utf8.xml\nx.rda\nkatalog\\polozka\n%\n", "chyba 411"},
        {"a path longer than 400 characters", "%xml\ndlouha.xml\nx.rda\n%\n", "chyba 436"},
        {"a switch the tool does not have", "%xml\nzz.\nzbozi_utf8.xml\nx.rda\n%\n", "chyba 78"},
        {"sorting a relation without a tree structure", "%trs\nplocha.rda\nkatalog cena\n%\n", "chyba 182"},
        {"writing a relation without a tree structure", "%eml\nplocha.rda\nx.xml\n%\n", "chyba 182"},
        {"sorting a group the structure lacks",
         "%xml\nzbozi_utf8.xml\nz.rda\n%\n%trs\nz.rda\nkatalog\\neni cena\n%\n", "chyba 407"},
    };
    // All cases share one directory, so a stray x.rda or x.xml left by one case would also fail
    // every later case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = dir.run_caught(c.procedure);
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_TRUE(has_line(run.screen, c.line)) << run.screen;
        // "hotovo" must not appear, so the error has to end the procedure rather than let it run
        // on.
        EXPECT_FALSE(has_line(run.screen, "hotovo")) << run.screen;
        EXPECT_FALSE(dir.exists("x.rda"));
        EXPECT_FALSE(dir.exists("x.xml"));
    }
}

}  // namespace
}  // namespace tarvo::xmldoc_e2e
