// The record editor and the condition builder end to end: the real program
// runs `vst` headless from a procedure, keys come from the key script, and
// each test reads the relation file afterwards and the screen dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/structure/text_definition.h"
#include "tests/support/program_run.h"

namespace tarvo::forms_e2e {
namespace {

using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

// Invoices: town, name, amount (two decimals), count (whole numbers, 8 digits).
const char* kDefinition =
    "20 6\nMESTO 2 2 0 12 32 12 0\nJMENO 2 8 0 16 32 16 0\nCASTKA 4 16 200 2 32 10 0\nPOCET 4 18 0 2 32 8 0\n$\n";

struct Row {
    std::string mesto, jmeno;
    std::int64_t castka;  // hundredths
    std::int64_t pocet;
};

const std::vector<Row> kRows = {
    {"Praha", "Novák", 10000, 1}, {"Brno", "Svoboda", 25050, 2}, {"Plzeň", "Dvořák", 1000, 3}, {"Plzen", "Černý", 500, 4}};

void write_relation(const Workspace& dir, const std::vector<Row>& rows = kRows) {
    dir.write_bytes("zak.rdf", kDefinition);
    rel::RelationStructure s = rel::parse_text_definition(kDefinition, rel::DefinitionOptions{});
    rel::RelationContext ctx;
    auto f = rel::RelationFile::create(dir.file("zak.rda"), s, ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    for (const Row& r : rows) {
        std::fill(rec.begin(), rec.end(), 0);
        rel::set_text(*s.find("MESTO"), rec.data(), from_utf8(r.mesto));
        rel::set_text(*s.find("JMENO"), rec.data(), from_utf8(r.jmeno));
        rel::set_number(*s.find("CASTKA"), rec.data(), r.castka);
        rel::set_number(*s.find("POCET"), rec.data(), r.pocet);
        f->append(rec.data());
    }
    f->close();
    dir.write_bytes("zak.rvf", "zak\nJMENO\nMESTO\nCASTKA\nPOCET\n");
}

struct Stored {
    std::string mesto, jmeno;
    std::int64_t castka = 0, pocet = 0;
    bool deleted = false;
};

std::string text_of(const rel::FieldDescriptor& f, const std::uint8_t* rec) {
    std::string t = rel::get_text(f, rec);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return to_utf8(t);
}

// The small reader: every record of zak.rda as stored.
std::vector<Stored> stored(const Workspace& dir) {
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file("zak.rda"), ctx);
    const rel::RelationStructure& s = f->structure();
    std::vector<Stored> out;
    std::vector<std::uint8_t> rec(f->record_length());
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        int status = f->read(n, rec.data());
        Stored r;
        r.mesto = text_of(*s.find("MESTO"), rec.data());
        r.jmeno = text_of(*s.find("JMENO"), rec.data());
        r.castka = rel::get_number(*s.find("CASTKA"), rec.data()).value_or(-999);
        r.pocet = rel::get_number(*s.find("POCET"), rec.data()).value_or(-999);
        r.deleted = status >= 0 && (status & 0x8000);
        out.push_back(r);
    }
    return out;
}

// Runs `vst` on zak.rvf with the answers given after the form (switches,
// local condition, global condition), then the keys.
ProgramRun edit(const Workspace& dir, const std::string& keys, const std::string& answers = {}) {
    dir.write_bytes("t.cmd", from_utf8("\"pred editaci\"\n%vst\nzak\n" + answers + "%\n\"konec editace\"\nbye\n"));
    return test_support::run_headless(dir, keys, {"t"});
}

bool shows(const ProgramRun& run, const std::string& utf8) {
    return joined(run.rows).find(utf8) != std::string::npos;
}

TEST(RecordEditor, ChangeAFieldAndWrite) {
    Workspace dir;
    write_relation(dir);
    // JMENO of record 1 cleared and typed again, F2 writes, Esc ends.
    ProgramRun run = edit(dir, "CDE \"Nováková\" F2 ESC");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<Stored> r = stored(dir);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].jmeno, "Nováková");
    EXPECT_EQ(r[1].jmeno, "Svoboda");
    // The editor's window is gone: the procedure's screen is back.
    EXPECT_TRUE(shows(run, "pred editaci")) << joined(run.rows);
    EXPECT_TRUE(shows(run, "konec editace")) << joined(run.rows);
    EXPECT_FALSE(shows(run, "F2 Zapsat")) << joined(run.rows);
}

TEST(RecordEditor, TheFormShowsTheRecordAndTheStatusLine) {
    Workspace dir;
    write_relation(dir);
    ProgramRun run = edit(dir, "SD");  // the script ends on record 2
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_TRUE(shows(run, "JMENO  : Svoboda")) << joined(run.rows);
    EXPECT_TRUE(shows(run, "CASTKA : 250.50")) << joined(run.rows);
    EXPECT_TRUE(shows(run, " Pro 000002 Platí    Prohlížet nebo ESC konec")) << joined(run.rows);
    EXPECT_TRUE(shows(run, "F2 Zapsat")) << joined(run.rows);
}

TEST(RecordEditor, F1ListsTheActionsAndTheirKeys) {
    Workspace dir;
    write_relation(dir);
    ProgramRun run = edit(dir, "F1");
    EXPECT_TRUE(shows(run, "Klávesy editoru vět")) << joined(run.rows);
    for (const char* row : {"Na první větu             Ctrl+PgUp", "Přidat novou větu         F3",
                            "Podmínka                  F4", "Na zápis                  Enter"})
        EXPECT_TRUE(shows(run, row)) << row << "\n" << joined(run.rows);
}

TEST(RecordEditor, VssIsTheSameEditor) {
    Workspace dir;
    write_relation(dir);
    dir.write_bytes("t.cmd", "%vss\nzak\n%\nbye\n");
    ProgramRun run = test_support::run_headless(dir, "SD CDE \"Vss\" F2 ESC", {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(stored(dir)[1].jmeno, "Vss");
}

// With `po` a corrected record asks "Pokračovat v opravách?"; No ends the editor.
TEST(RecordEditor, AskingToGoOnAfterACorrection) {
    Workspace dir;
    write_relation(dir);
    ProgramRun run = edit(dir, "CDE \"Jiný\" F2 TAB CR", "po.\n");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(stored(dir)[0].jmeno, "Jiný");
    EXPECT_TRUE(shows(run, "konec editace")) << joined(run.rows);
}

TEST(RecordEditor, AddANewRecord) {
    Workspace dir;
    write_relation(dir);
    ProgramRun shown = edit(dir, "F3");
    EXPECT_TRUE(shows(shown, "REŽIM OPRAVY VĚTY!")) << joined(shown.rows);
    EXPECT_TRUE(shows(shown, " Vst 000005 ")) << "the number it will get" << joined(shown.rows);
    ProgramRun run = edit(dir, "F3 \"Nový\" TAB \"Ostrava\" TAB \"12.5\" TAB \"7\" F2 ESC");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<Stored> r = stored(dir);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[4].jmeno, "Nový");
    EXPECT_EQ(r[4].mesto, "Ostrava");
    EXPECT_EQ(r[4].castka, 1250);
    EXPECT_EQ(r[4].pocet, 7);
}

TEST(RecordEditor, ANewRecordDiscardedLeavesTheCountUnchanged) {
    Workspace dir;
    write_relation(dir);
    // Esc on the changed new record: "Zapsat větu?", Tab to No, Enter.
    ProgramRun run = edit(dir, "F3 \"Nikdo\" ESC TAB CR");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(stored(dir).size(), 4u);
}

TEST(RecordEditor, DeleteAndRestore) {
    Workspace dir;
    write_relation(dir);
    ProgramRun del = edit(dir, "SD F8 CR");  // record 2, "Zrušit větu?" yes; the script ends there
    EXPECT_EQ(del.exit_code, 3);
    EXPECT_TRUE(stored(dir)[1].deleted);
    EXPECT_TRUE(shows(del, " Pro 000002 Neplatí")) << joined(del.rows);
    ProgramRun restore = edit(dir, "SD F8 CR ESC");  // "Obnovit větu?" yes
    EXPECT_EQ(restore.exit_code, 0) << restore.err;
    std::vector<Stored> r = stored(dir);
    EXPECT_FALSE(r[1].deleted);
    EXPECT_EQ(r[1].jmeno, "Svoboda");
}

TEST(RecordEditor, ALocalConditionRefusesAndThenAcceptsOnConfirmation) {
    Workspace dir;
    write_relation(dir);
    // Local condition CASTKA < 200: an amount of 500 asks "Zapsat větu?" on the line.
    ProgramRun no = edit(dir, "TAB TAB CDE \"500\" F2 \"N\"", "\nCASTKA < 200\n");
    EXPECT_EQ(no.exit_code, 3);
    EXPECT_EQ(stored(dir)[0].castka, 10000) << "N keeps the record unwritten";
    ProgramRun asked = edit(dir, "TAB TAB CDE \"500\" F2", "\nCASTKA < 200\n");
    EXPECT_TRUE(shows(asked, "Podmínka nesplněna! Zapsat větu? A,Enter(ano) K(ano a konec) N(ne)")) << joined(asked.rows);
    ProgramRun yes = edit(dir, "TAB TAB CDE \"500\" F2 \"A\" ESC", "\nCASTKA < 200\n");
    EXPECT_EQ(yes.exit_code, 0) << yes.err;
    EXPECT_EQ(stored(dir)[0].castka, 50000);
}

TEST(RecordEditor, AGlobalConditionRefuses) {
    Workspace dir;
    write_relation(dir);
    // Global condition CASTKA >= 0: a negative amount is not written; the
    // box is acknowledged, Esc asks "Zapsat větu?", Tab to No.
    ProgramRun run = edit(dir, "TAB TAB CDE \"-5\" F2 CR ESC TAB CR", "\n\nCASTKA >= 0\n");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(stored(dir)[0].castka, 10000);
    // The form's own write condition (a `?` line) refuses too: "Odmítnuto!"
    // with the relation, and the record is back as it was read.
    dir.write_bytes("zak.rvf", "zak\nJMENO\nMESTO\nCASTKA\nPOCET\n? CASTKA >= 0\n");
    ProgramRun form = edit(dir, "TAB TAB CDE \"-5\" F2");
    EXPECT_TRUE(shows(form, "Odmítnuto! zak")) << joined(form.rows);
    EXPECT_TRUE(shows(form, "CASTKA : 100.00")) << joined(form.rows);
    EXPECT_EQ(stored(dir)[0].castka, 10000);
    ProgramRun ended = edit(dir, "TAB TAB CDE \"-5\" F2 ESC");
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
    EXPECT_EQ(stored(dir)[0].castka, 10000);
    // Of several `?` lines the refusal names the one the record fails.
    dir.write_bytes("zak.rvf", "zak\nJMENO\nMESTO\nCASTKA\nPOCET\n? POCET >= 0\n? CASTKA >= 0\n");
    ProgramRun named = edit(dir, "TAB TAB CDE \"-5\" F2");
    EXPECT_TRUE(shows(named, "Odmítnuto! zak.rda: podmínka CASTKA >= 0")) << joined(named.rows);
    dir.write_bytes("zak.rvf", "zak\nJMENO\nMESTO\nCASTKA\nPOCET\n? CASTKA < 1000\n? POCET >= 0\n");
    ProgramRun first = edit(dir, "TAB TAB CDE \"5000\" F2");
    EXPECT_TRUE(shows(first, "Odmítnuto! zak.rda: podmínka CASTKA < 1000")) << joined(first.rows);
}

TEST(RecordEditor, FieldErrorsKeepTheFieldCurrent) {
    struct Case { const char* keys; const char* message; };
    const Case cases[] = {
        {"TAB TAB CDE \"1.234\" TAB", "Příliš mnoho desetinných míst!"},
        {"TAB TAB TAB CDE \"1.5\" TAB", "Číslo je celé!"},
        {"TAB TAB TAB CDE \"123456789\" TAB", "Překročen rozsah čísla"},
    };
    for (const Case& c : cases) {
        Workspace dir;
        write_relation(dir);
        ProgramRun run = edit(dir, c.keys);
        EXPECT_TRUE(shows(run, c.message)) << c.keys << "\n" << joined(run.rows);
        EXPECT_EQ(stored(dir)[0].castka, 10000);
        EXPECT_EQ(stored(dir)[0].pocet, 1);
    }
}

// --- the condition builder ------------------------------------------------------

// F4 opens the builder on the current field (JMENO); Down moves to MESTO,
// CASTKA; Insert picks; pick lists take Down and Enter.
TEST(ConditionBuilder, AnIntervalOfAmounts) {
    Workspace dir;
    write_relation(dir);
    // CASTKA, "Interval hodnot" (item 9), 10 and 200, no further condition;
    // then PgDn twice: records 1 and 3 only.
    ProgramRun run = edit(dir, "F4 DO DO IN DO DO DO DO DO DO DO DO CR \"10\" CR \"200\" CR CR SD SD");
    EXPECT_TRUE(shows(run, "Podmínka: CASTKA 10/200")) << joined(run.rows);
    EXPECT_TRUE(shows(run, " Pro 000003 ")) << joined(run.rows);
}

TEST(ConditionBuilder, TwoConditionsJoinedByOr) {
    Workspace dir;
    write_relation(dir);
    // CASTKA "Menší než hodnota" 10, " Nebo", MESTO substring "Brno".
    ProgramRun run = edit(dir, "F4 DO DO IN DO DO CR \"10\" CR DO DO CR NA IN CR \"Brno\" CR CR SD");
    EXPECT_TRUE(shows(run, "Podmínka: CASTKA<<10 || MESTO \"Brno\"")) << joined(run.rows);
    EXPECT_TRUE(shows(run, " Pro 000004 ")) << "Brno is record 2, 5.00 record 4\n" << joined(run.rows);
}

// A value typed straight into a field takes the first criterion: a
// substring without regard to diacritics for text, equality for numbers.
TEST(ConditionBuilder, AValueTypedStraightIntoAField) {
    Workspace dir;
    write_relation(dir);
    ProgramRun text = edit(dir, "F4 DO \"rno\" CR CR");
    EXPECT_TRUE(shows(text, "Podmínka: MESTO \"rno\"")) << joined(text.rows);
    EXPECT_TRUE(shows(text, " Pro 000002 ")) << joined(text.rows);
    ProgramRun number = edit(dir, "F4 DO DO DO \"3\" CR CR");
    EXPECT_TRUE(shows(number, "Podmínka: POCET  3")) << joined(number.rows);
    EXPECT_TRUE(shows(number, " Pro 000003 ")) << joined(number.rows);
}

TEST(ConditionBuilder, BackspaceRemovesTheLastCondition) {
    Workspace dir;
    write_relation(dir);
    // CASTKA<<10 || POCET  7, then the builder again: Backspace, Esc.
    ProgramRun two = edit(dir, "F4 DO DO IN DO DO CR \"10\" CR DO DO CR DO IN CR \"7\" CR CR");
    EXPECT_TRUE(shows(two, "Podmínka: CASTKA<<10 || POCET  7")) << joined(two.rows);
    ProgramRun run = edit(dir, "F4 DO DO IN DO DO CR \"10\" CR DO DO CR DO IN CR \"7\" CR CR F4 BS ESC");
    EXPECT_TRUE(shows(run, "Podmínka: CASTKA<<10")) << joined(run.rows);
    EXPECT_FALSE(shows(run, "POCET  7")) << joined(run.rows);
}

TEST(ConditionBuilder, EqualityThatHeedsDiacritics) {
    Workspace dir;
    write_relation(dir);
    // MESTO, "Rovnost s ohledem na diakritiku" (item 4), "Plzeň": record 3, not 4 (Plzen).
    ProgramRun run = edit(dir, "F4 DO IN DO DO DO CR \"Plzeň\" CR CR SD");
    EXPECT_TRUE(shows(run, "Podmínka: MESTO \"+-Plzeň\"")) << joined(run.rows);
    EXPECT_TRUE(shows(run, " Pro 000003 ")) << joined(run.rows);
    // Without diacritics (item 3) both Plzeň and Plzen are found.
    ProgramRun loose = edit(dir, "F4 DO IN DO DO CR \"Plzeň\" CR CR SD");
    EXPECT_TRUE(shows(loose, " Pro 000004 ")) << joined(loose.rows);
}

TEST(ConditionBuilder, AValueWithAQuoteIsWrittenWithAnotherDelimiter) {
    Workspace dir;
    write_relation(dir, {{"Praha", "A\"B", 100, 1}, {"Brno", "AB", 100, 1}});
    ProgramRun run = edit(dir, "F4 IN CR \"A\\\"B\" CR CR SD");
    EXPECT_TRUE(shows(run, "Podmínka: JMENO @A\"B@")) << joined(run.rows);
    EXPECT_TRUE(shows(run, " Pro 000001 ")) << "only the name with the quote\n" << joined(run.rows);
}

TEST(ConditionBuilder, A201stCharacterIsRefused) {
    Workspace dir;
    write_relation(dir);
    const std::string long_value = "\"" + std::string(60, 'x') + "\"";
    // MESTO "Praha" (13), then two OR conditions of 69 characters each (159
    // with the joins); a third would make 232: refused, the script ends there.
    std::string keys = "F4 DO IN CR \"Praha\" CR DO DO CR";
    for (int i = 0; i < 3; ++i) keys += " IN CR " + long_value + " CR" + (i < 2 ? " DO DO CR" : "");
    ProgramRun run = edit(dir, keys);
    EXPECT_TRUE(shows(run, "Příliš dlouhá podmínka!!")) << joined(run.rows);
    // Esc then searches with the two conditions kept: record 1 (Praha).
    ProgramRun kept = edit(dir, keys + " ESC");
    EXPECT_TRUE(shows(kept, "Podmínka: MESTO \"Praha\" || MESTO \"xxxx")) << joined(kept.rows);
    EXPECT_TRUE(shows(kept, " Pro 000001 ")) << joined(kept.rows);
}

}  // namespace
}  // namespace tarvo::forms_e2e
