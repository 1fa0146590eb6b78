// Enumeration and memo fields in the record editor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/structure/text_definition.h"
#include "tests/support/program_run.h"

namespace tarvo::special_fields_e2e {
namespace {

using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

// The definition holds non-ASCII enumeration texts, so every use passes it through from_utf8 into
// the program's code page first.
const char* kDefinition =
    "16 6\nJMENO 2 2 0 16 32 16 0\nPOZN 25 10 0 4 32 20 0\nSTAV 9 14 0 4 32 10 0\n$\n3 Nový Zaplaceno Storno\n";

// Leaves poz.rdf, a poz.rda with one record (JMENO Novak, STAV 1, a two-line memo in POZN) and a
// t.cmd that runs %vst on poz and then bye.
void write_relation(const Workspace& dir) {
    dir.write_bytes("poz.rdf", from_utf8(kDefinition));
    rel::RelationStructure s = rel::parse_text_definition(from_utf8(kDefinition), rel::DefinitionOptions{});
    rel::RelationContext ctx;
    auto f = rel::RelationFile::create(dir.file("poz.rda"), s, ctx);
    // Zero-filled so every field the test does not set holds zeros.
    std::vector<std::uint8_t> rec(f->record_length(), 0);
    rel::set_text(*s.find("JMENO"), rec.data(), "Novak");
    rel::set_number(*s.find("STAV"), rec.data(), 1);
    // Appended first so the record has the number n; write_memo is then given the buffer, and
    // rewrite stores that buffer again under n.
    std::uint32_t n = f->append(rec.data());
    f->write_memo(*f->structure().find("POZN"), rec.data(), from_utf8("první řádek\r\ndruhý řádek"));
    f->rewrite(n, rec.data());
    f->close();
    dir.write_bytes("t.cmd", "%vst\npoz\n%\nbye\n");
}

// Opens the file afresh and reads record 1; an absent STAV gives -1, which no expected value
// matches.
std::int64_t state_of(const Workspace& dir) {
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file("poz.rda"), ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    f->read(1, rec.data());
    return rel::get_number(*f->structure().find("STAV"), rec.data()).value_or(-1);
}

// Searches all screen rows joined, so the text may sit anywhere on the screen.
bool shows(const ProgramRun& r, const std::string& utf8) { return joined(r.rows).find(utf8) != std::string::npos; }

TEST(SpecialFields, AnEnumerationIsChosenFromItsTexts) {
    Workspace dir;
    write_relation(dir);
    // No keys: the screen is the form as it opens, where the stored STAV 1 shows as its text Nový.
    ProgramRun shown = test_support::run_headless(dir, "", {"t"});
    EXPECT_TRUE(shows(shown, "STAV  : Nový")) << joined(shown.rows);
    // Two TABs go from JMENO past POZN to STAV; CR opens the choice, DO moves one text down, CR
    // takes it, F2 writes and ESC leaves, so STAV goes from 1 to 2.
    ProgramRun r = test_support::run_headless(dir, "TAB TAB CR DO CR F2 ESC", {"t"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(state_of(dir), 2);
}

// The program has the text editor, so Enter on a memo field edits the memo in it.
TEST(SpecialFields, AMemoOpensInTheTextEditor) {
    Workspace dir;
    write_relation(dir);
    // One TAB reaches POZN, which shows <memo> and the memo's first line.
    ProgramRun form = test_support::run_headless(dir, "TAB", {"t"});
    EXPECT_TRUE(shows(form, "POZN  : <memo> první řádek")) << joined(form.rows);
    // CR on the memo field opens the text editor, whose screen carries the title and the memo's
    // second line.
    ProgramRun r = test_support::run_headless(dir, "TAB CR", {"t"});
    EXPECT_TRUE(shows(r, " Editace memo")) << joined(r.rows);
    EXPECT_TRUE(shows(r, "druhý řádek")) << joined(r.rows);
}

}  // namespace
}  // namespace tarvo::special_fields_e2e
