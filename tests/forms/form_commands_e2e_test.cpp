// The other ways into the record editor and the other data-entry commands,
// end to end: edk, the form statements _vstbegin/_vst/_vstclose and vst(),
// the `bp` parameter file, forms that cannot be opened or loaded, nak().
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/structure/text_definition.h"
#include "tests/support/program_run.h"

namespace tarvo::form_commands_e2e {
namespace {

using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

// Definition of relation zak with fields MESTO, JMENO and CASTKA. CASTKA keeps two decimals, so
// the stored 10000 shows as 100.00.
const char* kDefinition = "20 6\nMESTO 2 2 0 12 32 12 0\nJMENO 2 8 0 16 32 16 0\nCASTKA 4 16 200 2 32 10 0\n$\n";

// Writes zak.rdf and creates zak.rda with four Praha records whose amounts are 100.00, 250.50,
// 10.00 and 5.00, then a form over JMENO and CASTKA.
void write_relation(const Workspace& dir) {
    dir.write_bytes("zak.rdf", kDefinition);
    rel::RelationStructure s = rel::parse_text_definition(kDefinition, rel::DefinitionOptions{});
    rel::RelationContext ctx;
    auto f = rel::RelationFile::create(dir.file("zak.rda"), s, ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    const std::pair<const char*, std::int64_t> rows[] = {{"Novák", 10000}, {"Svoboda", 25050}, {"Dvořák", 1000}, {"Černý", 500}};
    for (auto [name, castka] : rows) {
        // Zeroes the whole buffer for each row, so no bytes of the previous record carry over into
        // fields left unset.
        std::fill(rec.begin(), rec.end(), 0);
        rel::set_text(*s.find("MESTO"), rec.data(), "Praha");
        rel::set_text(*s.find("JMENO"), rec.data(), from_utf8(name));
        rel::set_number(*s.find("CASTKA"), rec.data(), castka);
        f->append(rec.data());
    }
    f->close();
    dir.write_bytes("zak.rvf", "zak\nJMENO\nCASTKA\n");
}

// Amounts of each record in hundredths, in record order. A field holding no number gives -1.
std::vector<std::int64_t> amounts(const Workspace& dir) {
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file("zak.rda"), ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    std::vector<std::int64_t> out;
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        f->read(n, rec.data());
        out.push_back(rel::get_number(*f->structure().find("CASTKA"), rec.data()).value_or(-1));
    }
    return out;
}

// JMENO of record n, with trailing spaces and NULs stripped and converted to UTF-8. Record numbers
// start at 1.
std::string name_of(const Workspace& dir, std::uint32_t n) {
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file("zak.rda"), ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    f->read(n, rec.data());
    std::string t = rel::get_text(*f->structure().find("JMENO"), rec.data());
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return to_utf8(t);
}

ProgramRun run(const Workspace& dir, const std::string& procedure, const std::string& keys = {}) {
    // The procedure is written in the program's code page before the headless run starts it as t.
    dir.write_bytes("t.cmd", from_utf8(procedure));
    return test_support::run_headless(dir, keys, {"t"});
}

bool shows(const ProgramRun& r, const std::string& utf8) { return joined(r.rows).find(utf8) != std::string::npos; }

TEST(Edk, ChangesTheRecordsThatMeetTheSelection) {
    Workspace dir;
    write_relation(dir);
    // The answers are the relation, the selection CASTKA < 50, the assignment, and "a" to confirm.
    // Records 3 and 4 (10.00 and 5.00) match and are doubled to 20.00 and 10.00, and $strlen then
    // holds the count 2.
    ProgramRun r = run(dir, ".es\n%edk\nzak\nCASTKA < 50\nCASTKA = CASTKA * 2\na\n%\n\"opraveno '$strlen'\"\nbye\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(amounts(dir), (std::vector<std::int64_t>{10000, 25050, 2000, 1000}));
    EXPECT_TRUE(shows(r, "Stav před opravou: MESTO=Praha JMENO=Dvořák CASTKA=10.00")) << joined(r.rows);
    EXPECT_TRUE(shows(r, "Stav po opravě: MESTO=Praha JMENO=Dvořák CASTKA=20.00")) << joined(r.rows);
    EXPECT_TRUE(has_row(r.rows, "opraveno 2")) << joined(r.rows);
}

TEST(Edk, AnsweringNoChangesNothingAndNoMatchSaysSo) {
    Workspace dir;
    write_relation(dir);
    // Answering "n" writes nothing. A selection that no record meets (none reaches 5000.00) prints
    // "Nenalezen!" and also changes nothing.
    ProgramRun no = run(dir, ".es\n%edk\nzak\nCASTKA < 50\nCASTKA = 0\nn\n%\nbye\n");
    EXPECT_EQ(no.exit_code, 0) << no.err;
    EXPECT_EQ(amounts(dir), (std::vector<std::int64_t>{10000, 25050, 1000, 500}));
    ProgramRun none = run(dir, ".es\n%edk\nzak\nCASTKA > 5000\nCASTKA = 0\na\n%\nbye\n");
    EXPECT_TRUE(shows(none, "Nenalezen!")) << joined(none.rows);
    EXPECT_EQ(amounts(dir), (std::vector<std::int64_t>{10000, 25050, 1000, 500}));
}

TEST(Edd, AppliesTheFilesCommandsToTheRecordsTheySelect) {
    Workspace dir;
    write_relation(dir);
    // After the relation line come pairs of a `?` selection and an assignment, each pair run on
    // the records as the previous one left them. Svoboda becomes 1.00. No record exceeds 5000.00.
    // CASTKA < 20 then matches records 2, 3 and 4 (1.00, 10.00 and 5.00) and adds 1 to each,
    // giving 2.00, 11.00 and 6.00. The count is 1 + 0 + 3 = 4.
    dir.write_bytes("opravy.txt", from_utf8("zak\n?JMENO == \"Svoboda\"\nCASTKA = 1\n?CASTKA > 5000\nCASTKA = 0\n?CASTKA < 20\nCASTKA = CASTKA + 1\n"));
    ProgramRun r = run(dir, ".es\n%edd\nopravy.txt\n%\n\"opraveno '$strlen'\"\nbye\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(amounts(dir), (std::vector<std::int64_t>{10000, 200, 1100, 600})) << "commands run in turn";
    EXPECT_TRUE(shows(r, "Oprava dle opravy.txt relace zak")) << joined(r.rows);
    EXPECT_TRUE(shows(r, "Nenalezen CASTKA > 5000")) << joined(r.rows);
    EXPECT_TRUE(has_row(r.rows, "opraveno 4")) << joined(r.rows);
}

TEST(Vsd, WritesTheDataFilesRecordsOrNoneOfThem) {
    Workspace dir;
    write_relation(dir);
    // Each line after the relation line is one record, with assignments separated by ";". A quoted
    // value may itself hold ";". Record 5 gets 12.50; record 6 gets the name A;B, the town Brno
    // and the amount 0.
    dir.write_bytes("data.txt", from_utf8("zak\nJMENO=Nový; CASTKA=12.5\nJMENO=\"A;B\"; MESTO=Brno\n"));
    ProgramRun r = run(dir, ".es\n%vsd\ndata.txt\n%\n\"zapsano '$strlen'\"\nbye\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(amounts(dir), (std::vector<std::int64_t>{10000, 25050, 1000, 500, 1250, 0}));
    EXPECT_EQ(name_of(dir, 6), "A;B");
    // A name that is no field: error 69, nothing written.
    dir.write_bytes("chyba.txt", "zak\nJMENO=X\nNEMA=1\n");
    ProgramRun bad = run(dir, ".es\n.onerr c\n%vsd\nchyba.txt\n%\n.c:\n\"chyba '$filerr'\"\nbye\n");
    EXPECT_TRUE(shows(bad, "NEMA Neznamy identifikator")) << joined(bad.rows);
    EXPECT_TRUE(has_row(bad.rows, "chyba 69")) << joined(bad.rows);
    // Still six records: the valid first line of chyba.txt was not written either.
    EXPECT_EQ(amounts(dir).size(), 6u);
    // A .rdv file names its view; only the view's fields may be given.
    dir.write_bytes("jen.rvs", "zak\nJMENO\nen\n");
    dir.write_bytes("d.rdv", "jen*\nJMENO=Pohled\n");
    ProgramRun view = run(dir, ".es\n%vsd\nd.rdv\n%\nbye\n");
    EXPECT_EQ(view.exit_code, 0) << view.err;
    EXPECT_EQ(name_of(dir, 7), "Pohled");
}

// The .rdv file the export through a view writes (view, relation, then one
// record a line in the view's layout) is read back record for record.
TEST(Vsd, ReadsTheRdvFileTheExportWrote) {
    Workspace dir;
    write_relation(dir);
    dir.write_bytes("jc.rvs", "zak\nJMENO CASTKA en\n");
    // `kon` exports through view jc+ the records with CASTKA < 200.00, which are records 1, 3 and
    // 4. `vsd` reads the export back and appends those three again as records 5 to 7.
    ProgramRun r = run(dir, ".es\n%kon\njc+\nCASTKA < 200\nout.rdv\n%\n%vsd\nout.rdv\n%\n\"zapsano '$strlen'\"\nbye\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_row(r.rows, "zapsano 3")) << joined(r.rows);
    EXPECT_EQ(amounts(dir), (std::vector<std::int64_t>{10000, 25050, 1000, 500, 10000, 1000, 500}));
    EXPECT_EQ(name_of(dir, 5), "Novák");
    EXPECT_EQ(name_of(dir, 7), "Černý");
}

TEST(Vsk, FillsARelationFieldByField) {
    Workspace dir;
    write_relation(dir);
    dir.write_bytes("jc.rvs", "zak\nJMENO\nCASTKA\nen\n");
    // Two records answered; a refused amount is asked again; the empty name ends.
    ProgramRun r = run(dir, ".es\n%vsk\njc\n\nPrvni\n1.234\n3.5\na\nDruhy\n4\nn\n\n%\n\"zapsano '$strlen'\"\nbye\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(shows(r, "Doplnění relace zak.rda konverzačně")) << joined(r.rows);
    EXPECT_TRUE(shows(r, "Příliš mnoho desetinných míst!")) << joined(r.rows);
    EXPECT_EQ(amounts(dir), (std::vector<std::int64_t>{10000, 25050, 1000, 500, 350}));
    EXPECT_EQ(name_of(dir, 5), "Prvni");
    EXPECT_TRUE(has_row(r.rows, "zapsano 1")) << joined(r.rows);
}

TEST(FormStatements, VstBeginRunsTheFormIntoAVariableAndClosesIt) {
    Workspace dir;
    write_relation(dir);
    ProgramRun r = run(dir,
                       ".es\n_vstbegin v zak\n_vst v\n.sets n = [v.jmeno]\n\"po editaci '$strlen' 'n'\"\n"
                       "_vstclose v\n\"zavreno '$eof'\"\nbye\n",
                       "SD CDE \"Petr\" F2 ESC");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(name_of(dir, 2), "Petr");
    EXPECT_TRUE(has_row(r.rows, "po editaci 2 Petr")) << joined(r.rows);
    EXPECT_TRUE(has_row(r.rows, "zavreno n")) << joined(r.rows);
}

TEST(FormStatements, TheVstFunctionRunsTheFormFromARecord) {
    Workspace dir;
    write_relation(dir);
    // vst(3, 1) starts the form on record 3 in its first field (JMENO). The value it returns, 3,
    // is that record's number.
    ProgramRun r = run(dir, ".es\n_vstbegin v zak\n.setn k = vst(3, 1)\n\"vysledek 'k'\"\n_vstclose v\nbye\n",
                       "CDE \"Tomáš\" F2 ESC");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(name_of(dir, 3), "Tomáš");
    // From the second field: the amount is what is typed over.
    ProgramRun second = run(dir, ".es\n_vstbegin v zak\n.setn k = vst(2, 2)\n_vstclose v\nbye\n", "CDE \"7\" F2 ESC");
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(amounts(dir)[1], 700);
    EXPECT_TRUE(has_row(r.rows, "vysledek 3")) << joined(r.rows);
}

TEST(FormStatements, TheEditorPublishesRecordFormAndField) {
    Workspace dir;
    write_relation(dir);
    ProgramRun r = run(dir,
                       ".es\n_vstbegin v zak\n_vst v\n\"stav '$veta' '$form' '$vstpol' '$dp'\"\n_vstclose v\nbye\n",
                       "SD SD TAB ESC");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_row(r.rows, "stav 3 1 CASTKA 0")) << joined(r.rows);
}

// .vstrefr reads the form variable's record again: a change written by
// another writer meanwhile shows.
TEST(FormStatements, VstRefreshReadsTheRecordAgain) {
    Workspace dir;
    write_relation(dir);
    ProgramRun r = run(dir,
                       ".es\n_vstbegin v zak\n_vst v\n_openrw w zak\n_read w 2\n.sets w.jmeno = \"Jiny\"\n_write w -1\n_close w\n"
                       ".sets a = [v.jmeno]\n.vstrefr v\n.sets b = [v.jmeno]\n\"pred 'a' po 'b' '$eof'\"\n_vstclose v\nbye\n",
                       "SD ESC");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_row(r.rows, "pred Svoboda po Jiny n")) << joined(r.rows);
}

TEST(FormErrors, AFormThatCannotBeOpenedIs44AndAMalformedOne64) {
    Workspace dir;
    write_relation(dir);
    dir.write_bytes("spatny.rvf", "zak\nJMENO\n12x\n");
    dir.write_bytes("cizi.rvf", "zak\nNEMA\n");
    ProgramRun r = run(dir,
                       ".es\n.onerr a\n%vst\nnema.rvf\n%\n.a:\n\"chyba '$filerr'\"\n"
                       ".onerr b\n%vst\nspatny\n%\n.b:\n\"chyba '$filerr'\"\n"
                       ".onerr c\n%vst\ncizi\n%\n.c:\n\"chyba '$filerr'\"\n"
                       ".onerr d\n%vst\nnema zak\n%\n.d:\n\"chyba '$filerr'\"\nbye\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string screen = joined(r.rows);
    std::size_t at = 0;
    // Each search starts just past the previous match, so the four errors must appear in this
    // order.
    for (const char* expected : {"chyba 44", "chyba 64", "chyba 64", "chyba 44"}) {
        at = screen.find(expected, at);
        EXPECT_NE(at, std::string::npos) << expected << "\n" << screen;
        if (at == std::string::npos) break;
        ++at;
    }
}

TEST(ParameterFile, WrittenOnceAndRebuiltWhenStaleOrDamaged) {
    Workspace dir;
    write_relation(dir);
    // The `bp.` answer asks for a parameter file, and the next line names it zak.par.
    const std::string procedure = ".es\n%vst\nzak\nbp.\nzak.par\n%\nbye\n";
    ProgramRun first = run(dir, procedure, "ESC");
    EXPECT_EQ(first.exit_code, 0) << first.err;
    ASSERT_TRUE(dir.exists("zak.par"));
    const std::string made = dir.read("zak.par");
    EXPECT_EQ(made.substr(0, 4), "TVFC") << "the magic number";
    // Damaged: rebuilt, the same as made.
    std::string damaged = made;
    // Changing one byte near the end damages the file. The rebuilt file must equal the first one
    // byte for byte, which shows it is made the same way each time.
    damaged[made.size() - 2] ^= 0x21;
    dir.write_bytes("zak.par", damaged);
    ProgramRun again = run(dir, procedure, "ESC");
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(dir.read("zak.par"), made);
    // Stale (the form changed): rebuilt, and the new form is what shows.
    dir.write_bytes("zak.rvf", "zak\nCASTKA\nMESTO\n");
    // The key script ends inside the editor, so the exit code is not checked. The screen shows the
    // new form with CASTKA first and no JMENO.
    ProgramRun stale = run(dir, procedure, "");
    EXPECT_NE(dir.read("zak.par"), made);
    EXPECT_TRUE(shows(stale, "CASTKA : 100.00")) << joined(stale.rows);
    EXPECT_FALSE(shows(stale, "JMENO")) << joined(stale.rows);
    // An empty answer for the file ends the command.
    ProgramRun empty = run(dir, ".es\n%vst\nzak\nbp.\n\n%\n\"dal\"\nbye\n", "");
    EXPECT_EQ(empty.exit_code, 0) << empty.err;
    EXPECT_TRUE(has_row(empty.rows, "dal")) << joined(empty.rows);
}

TEST(Nak, LaysATextFileOutInPages) {
    Workspace dir;
    std::string text;
    // Twelve numbered lines, "radek 1" to "radek 12".
    for (int i = 1; i <= 12; ++i) text += "radek " + std::to_string(i) + "\n";
    dir.write_bytes("doc.txt", text);
    ProgramRun r = run(dir, ".es\n.sets v = nak(\"doc.txt\", 2, \"l5\", \"out.txt\")\n\"vystup 'v'\"\n"
                            ".sets w = nak(\"nema.txt\", 1, \"\", \"x.txt\")\n\"chybi 'w'.\"\nbye\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_row(r.rows, "vystup out.txt")) << joined(r.rows);
    EXPECT_TRUE(has_row(r.rows, "chybi .")) << joined(r.rows);
    EXPECT_EQ(dir.read("out.txt"), "radek 6\r\nradek 7\r\nradek 8\r\nradek 9\r\nradek 10\r\n\fradek 11\r\nradek 12\r\n\f");
}

}  // namespace
}  // namespace tarvo::form_commands_e2e
