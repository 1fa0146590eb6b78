// Procedure forms and record tables end to end: real procedures run headless
// with key scripts; the screen dump, the variables the procedure prints and
// the state file are checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/text_definition.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::procedure_forms_e2e {
namespace {

using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

ProgramRun run(const Workspace& dir, const std::string& procedure, const std::string& keys = {},
               const std::string& name = "t") {
    dir.write_bytes(name + ".cmd", from_utf8(procedure));
    return test_support::run_headless(dir, keys, {name});
}

bool shows(const ProgramRun& r, const std::string& utf8) { return joined(r.rows).find(utf8) != std::string::npos; }

std::uint32_t get32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}

// Three fields in one column; each field's `.ba` line logs the field before it
// takes input, so the log is the visiting order.
const char* kColumn =
    ".es\n.sets a = \"\"\n.sets b = \"\"\n.sets c = \"\"\n.sets log = \"\"\n.cf\n.bi\n"
    ".ba\n.sets log = \"'log'1\"\n.vsa 1 11 a 5\n"
    ".ba\n.sets log = \"'log'2\"\n.vsa 1 12 b 5\n"
    ".ba\n.sets log = \"'log'3\"\n.vsa 1 13 c 5\n"
    ".bp\n.lr\n\"poradi 'log' opusteno '$nul' pole '$exstat' a='a' b='b' c='c'\"\n.ef\nbye\n";

// A date-time field of a relation in a form shows its date and time, and
// Enter over it writes back the same date and time.
TEST(ProcedureForm, ADateTimeFieldKeepsItsTime) {
    Workspace dir;
    const rel::DateTime when{2026, 3, 14, 15, 9, 26, 0};
    {
        rel::RelationStructure s = rel::parse_inline_definition("N(dd:4), T(dt))", rel::DefinitionOptions{});
        rel::RelationContext ctx;
        auto f = rel::RelationFile::create(dir.file("r.rda"), s, ctx);
        std::vector<std::uint8_t> rec(f->record_length(), 0);
        rel::set_datetime(*f->structure().find("T"), rec.data(), when);
        f->append(rec.data());
        f->close();
    }
    ProgramRun r = run(dir, ".es\n_openrw v r.rda\n_read v 1\n.cf\n.bi\n.vsa 1 11 v.T 20\n.bp\n.lr\n_write v 1\n_close v\n\"hotovo\"\nbye\n",
                       "CR");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(shows(r, "hotovo")) << joined(r.rows);
    ASSERT_GE(r.rows.size(), 11u);
    EXPECT_NE(r.rows[10].find("15:09"), std::string::npos) << joined(r.rows);
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file("r.rda"), ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    f->read(1, rec.data());
    std::optional<rel::DateTime> stored = rel::get_datetime(*f->structure().find("T"), rec.data());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->year, 2026);
    EXPECT_EQ(stored->month, 3);
    EXPECT_EQ(stored->day, 14);
    EXPECT_EQ(stored->hour, 15);
    EXPECT_EQ(stored->minute, 9);
}

TEST(ProcedureForm, EnterVisitsTheFieldsInOrderAndLeavesAfterTheLast) {
    Workspace dir;
    ProgramRun r = run(dir, kColumn, "\"x\" CR \"y\" CR \"z\" CR");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(shows(r, "poradi 123 opusteno y pole 3 a=x b=y c=z")) << joined(r.rows);
    // The values stay on the form's rows.
    ASSERT_GE(r.rows.size(), 13u);
    EXPECT_EQ(r.rows[10], "x") << joined(r.rows);
    EXPECT_EQ(r.rows[11], "y") << joined(r.rows);
    EXPECT_EQ(r.rows[12], "z") << joined(r.rows);
}

// The same form compiled visits its fields in the same order.
TEST(ProcedureForm, TheSameFormRunsCompiled) {
    test_support::TwoForms setup = test_support::procedure_t(kColumn, "\"x\" CR \"y\" CR \"z\" CR");
    for (const ProgramRun& r : test_support::run_text_and_compiled(setup)) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(shows(r, "poradi 123 opusteno y pole 3 a=x b=y c=z")) << joined(r.rows);
    }
}

TEST(ProcedureForm, TheArrowKeysFollowTheNextFieldTable) {
    // Waiting fields, so that every key but a typing key ends the field.
    // a and b in column 1, c in column 20 on a's row.
    const std::string procedure =
        ".es\n.sets a = \"\"\n.sets b = \"\"\n.sets c = \"\"\n.sets log = \"\"\n.cf\n.bi\n"
        ".ba\n.sets log = \"'log'1\"\n.vsna 1 11 a 5\n"
        ".ba\n.sets log = \"'log'2\"\n.vsna 1 12 b 5\n"
        ".ba\n.sets log = \"'log'3\"\n.vsna 20 11 c 5\n"
        ".bp\n.lr\n\"poradi 'log' opusteno '$nul' pole '$exstat' klavesa '$strlen'\"\nbye\n";
    struct Case {
        const char* keys;
        const char* row;
    };
    const Case cases[] = {
        // Enter a->b; Right on the lowest of its column: the nearest column to the right (c);
        // Left with nothing above: the nearest column to the left, nearest in row (a);
        // Down: the nearest column to the right (c); End: the last field (c); Esc leaves.
        {"CR #333 #331 #336 #335 ESC", "poradi 123133 opusteno y pole 3 klavesa 27"},
        // Home from b goes to the first field; Up with no column to the left stays.
        {"CR #327 #328 F5", "poradi 1211 opusteno y pole 1 klavesa 319"},
        // In a field being edited, Right at the end of the text (a to b below) and Left at its start (b to a) leave it.
        {"#338 #333 #338 #331 ESC", "poradi 121 opusteno y pole 1 klavesa 27"},
    };
    for (const Case& c : cases) {
        // As text and compiled: `.bi` reads the compiled lines ahead as well.
        for (const ProgramRun& r : test_support::run_text_and_compiled(test_support::procedure_t(procedure, c.keys))) {
            EXPECT_EQ(r.exit_code, 0) << c.keys << "\n" << r.err;
            EXPECT_TRUE(shows(r, c.row)) << c.keys << "\n" << joined(r.rows);
        }
    }
}

TEST(ProcedureForm, AHundredthFieldIsError291AndTheFormKeepsNinetyNine) {
    Workspace dir;
    // Registered as the fields run, and read ahead by `.bi`.
    for (const char* begin : {"", ".bi\n"}) {
        std::string procedure = std::string(".es\n.onerr chyba\n.cf\n.dr\n") + begin;
        for (int i = 1; i <= 100; ++i)
            procedure += ".vsa 1 " + std::to_string(i % 20 + 1) + " v" + std::to_string(i) + " 3\n";
        procedure += ".bp\n\"bez chyby\"\nbye\n.chyba:\n\"chyba '$filerr'\"\n.sa pole.sav\nbye\n";
        ProgramRun r = run(dir, procedure);
        EXPECT_EQ(r.exit_code, 0) << begin << r.err;
        EXPECT_TRUE(has_row(r.rows, "chyba 291")) << begin << joined(r.rows);
        EXPECT_FALSE(shows(r, "bez chyby")) << begin;
        // The state file holds the form as it stayed: 99 fields.
        const std::string saved = dir.read("pole.sav");
        ASSERT_EQ(saved.size(), 4126u) << begin;
        EXPECT_EQ(get32(saved, 72 + 4000), 99u) << begin;
    }
}

TEST(ProcedureForm, DrWithACountPassesThatManyFields) {
    Workspace dir;
    const std::string procedure =
        ".es\n.sets a = \"A\"\n.sets b = \"B\"\n.sets c = \"\"\n.sets log = \"\"\n.cf\n.dr 2\n.bi\n"
        ".ba\n.sets log = \"'log'1\"\n.vsa 1 11 a 5\n"
        ".ba\n.sets log = \"'log'2\"\n.vsa 1 12 b 5\n"
        ".ba\n.sets log = \"'log'3\"\n.vsa 1 13 c 5\n"
        ".bp\n\"poradi 'log' a='a' b='b' c='c'\"\nbye\n";
    // Only the third field takes the keys.
    ProgramRun r = run(dir, procedure, "\"z\" CR");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(shows(r, "poradi 123 a=A b=B c=z")) << joined(r.rows);
}

TEST(ProcedureForm, DrawModeShowsTheFieldsWithoutInput) {
    Workspace dir;
    const std::string procedure =
        ".es\n.sets a = \"Alfa\"\n.setn n = 42\n.cf\n.dr\n.bi\n.vsa 3 12 a 6\n.vsa +2 + n 4\n.bp\n"
        "\"hotovo\"\nbye\n";
    ProgramRun r = run(dir, procedure, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_GE(r.rows.size(), 12u);
    EXPECT_EQ(r.rows[11], "  Alfa    42") << joined(r.rows);
    EXPECT_TRUE(shows(r, "hotovo")) << joined(r.rows);
}

TEST(ProcedureForm, AWaitingFieldKeepsOrReplacesItsValue) {
    Workspace dir;
    const std::string procedure =
        ".es\n.sets a = \"stare\"\n.sets b = \"druhe\"\n.sets c = \"treti\"\n.cf\n.bi\n"
        ".vsna 1 11 a 8\n.vsna 1 12 b 8\n.vsna 1 13 c 8\n.bp\n.lr\n"
        "\"a='a' b='b' c='c' klavesa '$strlen' pole '$exstat'\"\nbye\n";
    // a letter replaces the whole value; Enter keeps it; Left ends the field with Left.
    ProgramRun r = run(dir, procedure, "\"nove\" CR CR #331 ESC");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(shows(r, "a=nove b=druhe c=treti klavesa 27")) << joined(r.rows);
}

TEST(ProcedureForm, EeHandsEditingKeysToTheLineEditor) {
    Workspace dir;
    struct Case {
        const char* switch_statement;
        const char* row;
    };
    // With `.ee` End moves the caret and the letter is added; without it End
    // ends the field (the last field is the same one) and the letter replaces the value.
    const Case cases[] = {{".ee", "a=abcX"}, {".de", "a=X"}};
    for (const Case& c : cases) {
        const std::string procedure = std::string(".es\n.sets a = \"abc\"\n.cf\n") + c.switch_statement +
                                      "\n.bi\n.vsna 1 11 a 8\n.bp\n\"a='a'\"\nbye\n";
        ProgramRun r = run(dir, procedure, "#335 \"X\" CR");
        EXPECT_EQ(r.exit_code, 0) << c.switch_statement << "\n" << r.err;
        EXPECT_TRUE(has_row(r.rows, c.row)) << c.switch_statement << "\n" << joined(r.rows);
    }
}

TEST(ProcedureForm, ASingleFieldStandsOutsideTheForm) {
    Workspace dir;
    const std::string procedure =
        ".es\n.sets jm = \"\"\n.setn n = 0\n.vs 5 11 jm 10\n.rd 5 12 n 6\n"
        "\"jm='jm' n='n' pole '$exstat' klavesa '$strlen'\"\nbye\n";
    ProgramRun r = run(dir, procedure, "\"Jana\" CR \"12\" #328");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_row(r.rows, "jm=Jana n=12 pole 0 klavesa 328")) << joined(r.rows);
    ASSERT_GE(r.rows.size(), 12u);
    EXPECT_EQ(r.rows[10], "    Jana") << joined(r.rows);
}

TEST(ProcedureForm, AKeyOfTheProceduresListLeavesTheForm) {
    Workspace dir;
    const std::string procedure =
        ".es\n.my_key 316\n.sets a = \"\"\n.sets b = \"\"\n.cf\n.bi\n.vsa 1 11 a 5\n.vsa 1 12 b 5\n.bp\n.lr\n"
        "\"klavesa '$strlen' opusteno '$nul' pole '$exstat' a='a'\"\nbye\n";
    ProgramRun r = run(dir, procedure, "\"x\" F2");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_row(r.rows, "klavesa 316 opusteno y pole 1 a=x")) << joined(r.rows);
}

TEST(ProcedureForm, TheFormScrollsToAFieldBelowTheWindow) {
    Workspace dir;
    // A window of rows 6-15 from column 11; the second field lies on form
    // row 15: the form scrolls by five rows, the first field goes out of sight.
    const std::string procedure =
        ".es\n.sets a = \"\"\n.sets b = \"\"\n.okno(1,5,10,14,40,0,0)\n.opnwin(1)\n.cf\n.bi\n"
        ".vsa 1 2 a 5\n.vsa 1 15 b 5\n.bp\n";
    ProgramRun r = run(dir, procedure, "\"prvni\" CR \"druhe\"");
    ASSERT_GE(r.rows.size(), 15u) << joined(r.rows);
    EXPECT_EQ(r.rows[14].substr(10, 5), "druhe") << joined(r.rows);
    EXPECT_FALSE(shows(r, "prvni")) << joined(r.rows);
}

TEST(ProcedureForm, LrAfterBfReportsNoChangeUntilAFieldChanges) {
    Workspace dir;
    const std::string procedure =
        ".es\n.sets a = \"x\"\n.sets b = \"\"\n.setn k = 0\n.cf\n.bi\n.vsa 1 11 a 5\n.vsa 1 12 b 5\n.bp\n"
        ".if (k==1) .goto konec\n.lr\n\"prvni '$eof'\"\n.bf\n.lr\n\"po bf '$eof'\"\n.setn k = 1\n.er\n.bp\n"
        ".konec:\n.lr\n\"znovu '$eof'\"\nbye\n";
    // First pass: b changed. After `.bf` the form runs again, both fields left unchanged.
    ProgramRun r = run(dir, procedure, "CR \"q\" CR CR CR");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_row(r.rows, "prvni y")) << joined(r.rows);
    EXPECT_TRUE(has_row(r.rows, "po bf n")) << joined(r.rows);
    EXPECT_TRUE(has_row(r.rows, "znovu n")) << joined(r.rows);
}

TEST(ProcedureForm, GtaAndItsErrors) {
    Workspace dir;
    const std::string procedure =
        ".es\n.sets a = \"\"\n.sets b = \"\"\n.setn k = 0\n.cf\n.dr\n.bi\n.ba jedna\n.vsa 1 11 a 5\n.ba dva\n"
        ".vsa 1 12 b 5\n.bp\n.if (k==1) .goto konec\n.setn k = 1\n.er\n.onerr chyba\n.gta tri\nbye\n"
        ".chyba:\n\"chyba '$filerr'\"\n.onerr\n.gta dva\nbye\n.konec:\n\"a='a' b='b'\"\nbye\n";
    ProgramRun r = run(dir, procedure, "\"w\" CR");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_row(r.rows, "chyba 105")) << joined(r.rows);
    EXPECT_TRUE(has_row(r.rows, "a= b=w")) << joined(r.rows);
}

// A field's length or place of more than a field can hold is error 16,
// caught by `.onerr`; the largest length is taken.
TEST(ProcedureForm, APlaceOrLengthBeyondAnyFieldIsError16) {
    for (const char* field : {".vsa 1 11 a 99999999999", ".vsa 1 11 a 32768", ".vsa 4294967297 11 a 5",
                              ".vsa 1 99999999999# a 5", ".vsa 1 11 a%99999999999 5"}) {
        SCOPED_TRACE(field);
        Workspace dir;
        ProgramRun r = run(dir, std::string(".es\n.sets a = \"\"\n.onerr chyba\n.cf\n.dr\n.bi\n") + field +
                                    "\n.bp\n\"hotovo\"\nbye\n.chyba:\n\"chyba '$filerr'\"\nbye\n");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has_row(r.rows, "chyba 16")) << joined(r.rows);
    }
    Workspace dir;
    ProgramRun r = run(dir, ".es\n.sets a = \"\"\n.onerr chyba\n.cf\n.dr\n.bi\n.vsa 1 11 a 32767\n.bp\n\"hotovo\"\nbye\n"
                            ".chyba:\n\"chyba '$filerr'\"\nbye\n");
    EXPECT_TRUE(has_row(r.rows, "hotovo")) << joined(r.rows);
}

// --- the form state file ---------------------------------------------------------

// Fourteen lines of form: fields on lines 10, 12 and 13 (`.ba` on 9 and 11),
// `.bi` on 8, `.bp` on 14.
const char* kForm =
    ".es\n.sets a = \"\"\n.sets b = \"\"\n.sets c = \"\"\n.setn faze = 1\n.cf\n.dr\n.bi\n"
    ".ba prvni\n.vsa 1 11 a 5\n.ba druhe\n.vsa 1 12 b 5\n.vsa 1 13 c 5\n.bp\n";

std::string saving_procedure() {
    return std::string(kForm) +
           ".if (faze==2) .goto konec\n.setn faze = 2\n.er\n.at 2\n.sa forma.sav\n.ef\n.lo forma.sav\n.bp\n"
           ".konec:\n\"a='a' b='b' c='c'\"\n.lr\n\"pole '$exstat' opusteno '$nul'\"\nbye\n";
}

std::string loading_procedure() {
    return std::string(kForm) + ".onerr chyba\n.lo forma.sav\n\"nacteno\"\nbye\n.chyba:\n\"chyba '$filerr'\"\nbye\n";
}

void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
// The record's check word: FNV-1a of the record with the word itself zero.
void seal(std::string& b) {
    put32(b, 8, 0);
    std::uint32_t h = 2166136261u;
    for (char c : b) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    put32(b, 8, h);
}

TEST(FormStateFile, SaveAndLoadCarryTheFormAndItsTarget) {
    Workspace dir;
    // After `.lo`, `.bp` goes to the pending target (field 2, from `.at 2`).
    ProgramRun r = run(dir, saving_procedure(), "\"q\" CR \"r\" CR");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_row(r.rows, "a= b=q c=r")) << joined(r.rows);
    EXPECT_TRUE(has_row(r.rows, "pole 3 opusteno y")) << joined(r.rows);
    const std::string bytes = dir.read("forma.sav");
    ASSERT_EQ(bytes.size(), 4126u);
    EXPECT_EQ(get32(bytes, 72 + 20), 10u);         // field 1: its own line
    EXPECT_EQ(get32(bytes, 72 + 40 + 16), 11u);    // field 2: the line of its `.ba`
    EXPECT_EQ(bytes.substr(72 + 40 + 34, 6), "druhe ");
    EXPECT_EQ(get32(bytes, 72 + 3 * 40 + 16), 15u);  // the entry after the last field: where the form ends
    EXPECT_EQ(get32(bytes, 72 + 4000), 3u);          // the number of fields
}

TEST(FormStateFile, SaveAndLoadInACompiledProcedure) {
    test_support::TwoForms setup = test_support::procedure_t(saving_procedure(), "\"q\" CR \"r\" CR");
    for (const ProgramRun& r : test_support::run_text_and_compiled(setup)) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has_row(r.rows, "a= b=q c=r")) << joined(r.rows);
        EXPECT_TRUE(has_row(r.rows, "pole 3 opusteno y")) << joined(r.rows);
    }
}

TEST(FormStateFile, ATamperedFileIsRefused) {
    Workspace dir;
    ProgramRun saved = run(dir, saving_procedure(), "CR CR");
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    const std::string good = dir.read("forma.sav");
    ASSERT_EQ(good.size(), 4126u);
    struct Case {
        const char* what;
        std::string bytes;
        const char* row;
    };
    std::string flipped = good;
    flipped[72 + 4] ^= 1;  // a row changed, the check word not
    std::string not_a_field = good;
    put32(not_a_field, 72 + 40 + 20, 11);  // field 2 "on" the line of a `.ba`
    seal(not_a_field);
    std::string too_many = good;
    put32(too_many, 72 + 4000, 120);
    seal(too_many);
    std::string beyond = good;
    put32(beyond, 72 + 2 * 40 + 20, 900);  // a line the procedure does not have
    seal(beyond);
    std::string bad_target = good;
    put32(bad_target, 72 + 4000 + 8, 7);  // the target field 7 of 3
    seal(bad_target);
    const Case cases[] = {
        {"intact", good, "nacteno"},
        {"check word", flipped, "chyba 44"},
        {"field line", not_a_field, "chyba 44"},
        {"field count", too_many, "chyba 44"},
        {"line beyond the end", beyond, "chyba 44"},
        {"target", bad_target, "chyba 44"},
        {"short", good.substr(0, 4000), "chyba 44"},
    };
    for (const Case& c : cases) {
        dir.write_bytes("forma.sav", c.bytes);
        ProgramRun r = run(dir, loading_procedure(), "", "l");
        EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
        EXPECT_TRUE(has_row(r.rows, c.row)) << c.what << "\n" << joined(r.rows);
    }
    // The same checks in a compiled procedure, its lines read from the compiled file.
    for (const Case& c : cases) {
        test_support::TwoForms setup = test_support::procedure_t(loading_procedure(), "");
        setup.prepare = [&](const Workspace& w) { w.write_bytes("forma.sav", c.bytes); };
        for (const ProgramRun& r : test_support::run_text_and_compiled(setup)) {
            EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
            EXPECT_TRUE(has_row(r.rows, c.row)) << c.what << " (compiled)\n" << joined(r.rows);
        }
    }
}

// --- record tables ---------------------------------------------------------------

const char* kDefinition = "20 6\nMESTO 2 2 0 12 32 12 0\nJMENO 2 8 0 16 32 16 0\nCASTKA 4 16 200 2 32 10 0\n$\n";

void write_relation(const Workspace& dir) {
    dir.write_bytes("zak.rdf", kDefinition);
    rel::RelationStructure s = rel::parse_text_definition(kDefinition, rel::DefinitionOptions{});
    rel::RelationContext ctx;
    auto f = rel::RelationFile::create(dir.file("zak.rda"), s, ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    const std::pair<const char*, std::int64_t> rows[] = {
        {"Novák", 10000}, {"Svoboda", 25050}, {"Dvořák", 1000}, {"Černý", 500}, {"Malý", 300}};
    for (auto [name, castka] : rows) {
        std::fill(rec.begin(), rec.end(), 0);
        rel::set_text(*s.find("MESTO"), rec.data(), "Praha");
        rel::set_text(*s.find("JMENO"), rec.data(), from_utf8(name));
        rel::set_number(*s.find("CASTKA"), rec.data(), castka);
        f->append(rec.data());
    }
    f->close();
}

std::vector<std::string> names(const Workspace& dir) {
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file("zak.rda"), ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    std::vector<std::string> out;
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        f->read(n, rec.data());
        std::string t = rel::get_text(*f->structure().find("JMENO"), rec.data());
        while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
        out.push_back(to_utf8(t));
    }
    return out;
}

TEST(RecordTable, BandsShowOneRecordEachAndRoll) {
    Workspace dir;
    write_relation(dir);
    // Bands of 20 columns, the first one the form's own: three record bands.
    // `.br 1` fills them from the end: records 4 and 5, then a new record.
    const std::string procedure =
        ".es\n_openrw v zak\n.cf v,20,1\n.br 1\n\"pocet '$strlen'\"\n.dr\n.setn krok = 0\n.bi\n.znovu:\n"
        ".vsa 1 11 v.JMENO 12\n.bp\n.if (krok==1) .goto konec\n.setn krok = 1\n"
        ".br 0,1\n.rl -\n\"po rl 'v.JMENO' konec '$eof'\"\n.goto znovu\n.konec:\n"
        ".rl +\n.rl +\n\"dale 'v.JMENO'\"\nbye\n";
    ProgramRun r = run(dir, procedure, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_row(r.rows, "pocet 5")) << joined(r.rows);
    EXPECT_TRUE(shows(r, "po rl Dvořák konec n")) << joined(r.rows);
    EXPECT_TRUE(shows(r, "dale Malý")) << joined(r.rows);
    // Rolled back by one record the bands show Dvořák, Černý and Malý; the
    // form's own band stays blank.
    ASSERT_GE(r.rows.size(), 11u);
    const std::string row = r.rows[10];
    EXPECT_EQ(row.find_first_not_of(' '), 20u) << joined(r.rows);
    const std::size_t d = row.find("Dvořák"), c = row.find("Černý"), m = row.find("Malý");
    EXPECT_TRUE(d != std::string::npos && c != std::string::npos && m != std::string::npos && d < c && c < m)
        << joined(r.rows);
}

TEST(RecordTable, EnterWritesBandAfterBand) {
    Workspace dir;
    write_relation(dir);
    // Four bands of 20 columns: records 3-5 and a new one; `.br 0,1` makes
    // the first band (record 3) current.
    // Enter on the only field leaves the form; the procedure writes the
    // record, and `.bp` comes back with the table moved to the next band.
    const std::string procedure =
        ".es\n_openrw v zak\n.cf v,20,0\n.br 1\n.br 0,1\n.setn k = 0\n.bi\n.vsna 1 11 v.JMENO 12\n.bp\n"
        "_write v -1\n.inc k\n.if (k<2) .goto dalsi\n_close v\n\"hotovo\"\nbye\n.dalsi:\n.bp\n";
    ProgramRun r = run(dir, procedure, "\"Nikdo\" CR \"Nekdo\" CR");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(shows(r, "hotovo")) << joined(r.rows);
    EXPECT_EQ(names(dir), (std::vector<std::string>{"Novák", "Svoboda", "Nikdo", "Nekdo", "Malý"}));
    ASSERT_GE(r.rows.size(), 11u);
    EXPECT_EQ(r.rows[10].substr(0, 5), "Nikdo") << joined(r.rows);
    EXPECT_EQ(r.rows[10].substr(20, 5), "Nekdo") << joined(r.rows);
}

TEST(RecordTable, ConditionAndFind) {
    Workspace dir;
    write_relation(dir);
    const std::string procedure =
        ".es\n_openrw v zak\n.cf v,20,0\n.con CASTKA < 8\n.fnd + +\n\"prvni '$strlen' 'v.JMENO'\"\n"
        ".br 1\n.fnd -\n\"predchozi '$strlen' 'v.JMENO' '$eof'\"\n.fnd - -\n\"posledni '$strlen' 'v.JMENO'\"\n"
        ".con CASTKA > 1000\n.fnd + +\n\"zadny '$eof'\"\nbye\n";
    ProgramRun r = run(dir, procedure, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_row(r.rows, "prvni 4 Černý")) << joined(r.rows);
    EXPECT_TRUE(has_row(r.rows, "posledni 5 Malý")) << joined(r.rows);
    EXPECT_TRUE(has_row(r.rows, "zadny y")) << joined(r.rows);
}

TEST(RecordTable, ErrorsOfTheTableStatements) {
    Workspace dir;
    write_relation(dir);
    struct Case {
        const char* statements;
        const char* row;
    };
    const Case cases[] = {
        {".cf v,100,0", "chyba 327"},
        {".cf v,80,1", "chyba 327"},
        {".cf jmenodelsinez10,20,0", "chyba 301"},
        {".cf\n.rl +", "chyba 198"},
        {".cf\n.con CASTKA > 1", "chyba 198"},
        {".cf\n.fnd +", "chyba 303"},
        {".cf\n.br 1", "chyba 304"},
        {".lo nenitu.sav", "chyba 44"},
        {".cf\n.vsa 1 1 v.NENITU 5", "chyba 272"},
        {".cf\n.bi\n.vsa 1 1 a 5", "chyba 292"},
        {".cf\n.dr\n.vsa 1 1 a 5\n.bp\n.vsa 1 2 b 5", "chyba 304"},
        {".cf\n.gta  ", "chyba 293"},
    };
    for (const Case& c : cases) {
        const std::string procedure = std::string(".es\n_openrw v zak\n.onerr chyba\n") + c.statements +
                                      "\n\"bez chyby\"\nbye\n.chyba:\n\"chyba '$filerr'\"\nbye\n";
        ProgramRun r = run(dir, procedure, "");
        EXPECT_EQ(r.exit_code, 0) << c.statements << "\n" << r.err;
        EXPECT_TRUE(has_row(r.rows, c.row)) << c.statements << "\n" << joined(r.rows);
    }
}

// A band width, heading or pass number beyond a 32-bit number is error 16,
// never a wrapped value that lays out a table (4294967336 would read as 40).
TEST(RecordTable, NumbersBeyondAnyTableAreError16) {
    Workspace dir;
    write_relation(dir);
    struct Case {
        const char* statements;
        const char* row;
    };
    const Case cases[] = {
        {".cf v,4294967336,0", "chyba 16"},
        {".cf v,40,4294967296", "chyba 16"},
        {".cf v,99999999999999999999,0", "chyba 16"},
        {".cf\n.dr 4294967297", "chyba 16"},
        {".cf\n.dr 2147483647", "bez chyby"},
        {".cf v,40,0", "bez chyby"},
    };
    for (const Case& c : cases) {
        const std::string procedure = std::string(".es\n_openrw v zak\n.onerr chyba\n") + c.statements +
                                      "\n\"bez chyby\"\nbye\n.chyba:\n\"chyba '$filerr'\"\nbye\n";
        ProgramRun r = run(dir, procedure, "");
        EXPECT_EQ(r.exit_code, 0) << c.statements << "\n" << r.err;
        EXPECT_TRUE(has_row(r.rows, c.row)) << c.statements << "\n" << joined(r.rows);
    }
}

// --- the demo -------------------------------------------------------------------

TEST(DemoTable, CustomersSideBySideAreEditedAndWritten) {
    Workspace dir;
    for (const char* name : {"zakaznik.cmd", "zakaznik.rvf", "procforms_tabulka.cmd", "init5w"})
        dir.write_bytes(name, test_support::slurp(std::string(TARVO_SOURCE_DIR) + "/demo/" + name));
    // The customer form makes adresar.rda (Esc ends it); then the table,
    // filled from the end: customers 5 and 6 and a new one. The first band's
    // name replaced, Enter through both fields writes it and moves on to the
    // next customer; the key script ends there, with the table on the screen.
    ProgramRun r = test_support::run_headless(dir, "ESC \"procforms_tabulka\" CR \"Nováková\" CR CR", {"zakaznik"});
    EXPECT_TRUE(shows(r, "Adresář v tabulce")) << joined(r.rows);
    EXPECT_TRUE(shows(r, "Nováková          Kučerová")) << joined(r.rows);
    EXPECT_TRUE(shows(r, "Ostrava           Brno")) << joined(r.rows);
    auto name_of = [&](std::uint32_t n) {
        rel::RelationContext ctx;
        auto f = rel::RelationFile::open(dir.file("adresar.rda"), ctx);
        std::vector<std::uint8_t> rec(f->record_length());
        f->read(n, rec.data());
        std::string t = rel::get_text(*f->structure().find("JMENO"), rec.data());
        while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
        return to_utf8(t);
    };
    EXPECT_EQ(name_of(5), "Nováková");
    EXPECT_EQ(name_of(6), "Kučerová");
    // Before any key the whole table shows: each value on its label's row, the
    // towns too, though the form has not reached their field yet.
    ProgramRun first = test_support::run_headless(dir, "\"procforms_tabulka\" CR", {});
    auto row_with = [&](const std::string& a, const std::string& b) {
        for (const auto& row : first.rows)
            if (row.find(a) != std::string::npos && row.find(b) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(row_with("Jméno", "Kučerová")) << joined(first.rows);
    EXPECT_TRUE(row_with("Město", "Brno")) << joined(first.rows);
    // Esc ends the table and closes its window.
    ProgramRun ended = test_support::run_headless(dir, "\"procforms_tabulka\" CR ESC \"bye\" CR", {});
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
    EXPECT_FALSE(shows(ended, "Adresář v tabulce")) << joined(ended.rows);
}

}  // namespace
}  // namespace tarvo::procedure_forms_e2e
