// `csv` run by the real program on files written by Python's csv module:
// Czech texts in 1250, UTF-8 (with and without a byte-order mark) and UTF-16,
// quoted values with separators, quotes and line breaks, the column kinds and
// names, the messages about lines that do not fit, the error file, and the
// records read back by a procedure.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

void write_fixtures(const ProgramDir& dir) {
    std::string command = std::string("/usr/bin/python3 ") + TARVO_SOURCE_DIR + "/tests/operations/csv_fixtures.py " +
                          dir.file("");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

bool has_line(const std::string& screen, const std::string& line) {
    for (const std::string& l : screen_lines(screen))
        if (l == line) return true;
    return false;
}

// Reads `n` records of `relation` and shows `shown` (field substitutions of variable r) for each.
std::string read_back(const std::string& relation, int n, const std::string& shown) {
    std::string p = "_openr r " + relation + "\n";
    for (int i = 0; i < n; ++i) p += "_read r 0\n\"" + shown + "\"\n";
    return p + "_close r\n";
}

// Runs the procedure with substitution of values in its texts.
ProgramDir::Run run_es(const ProgramDir& dir, const std::string& procedure) { return dir.run(".es\n" + procedure); }

struct Field {
    std::string name;
    int kind;
    int width;
    int decimals;
    int display;
};

std::vector<Field> fields_of(const ProgramDir& dir, const std::string& relation) {
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file(relation), ctx);
    std::vector<Field> out;
    const rel::RelationStructure& s = f->structure();
    for (int i = 0; i < s.user_fields; ++i) {
        const rel::FieldDescriptor& d = s.fields[static_cast<std::size_t>(i)];
        out.push_back({to_utf8(d.name), d.kind(), d.width(), d.decimals(), d.display});
    }
    return out;
}

bool operator==(const Field& a, const Field& b) {
    return a.name == b.name && a.kind == b.kind && a.width == b.width && a.decimals == b.decimals && a.display == b.display;
}

std::ostream& operator<<(std::ostream& o, const Field& f) {
    return o << f.name << "(" << f.kind << ":" << f.width << ":" << f.decimals << " /" << f.display << ")";
}

// The dates of a field, read by the relation's own reader ("" when empty).
std::vector<std::string> dates_of(const ProgramDir& dir, const std::string& relation, const std::string& field) {
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file(relation), ctx);
    std::vector<std::string> out;
    std::vector<std::uint8_t> rec(f->record_length());
    const rel::FieldDescriptor* d = f->structure().find(from_utf8(field));
    if (!d) return {"no field " + field};
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        f->read(n, rec.data());
        auto date = rel::get_date(*d, rec.data());
        char text[16] = "";
        if (date) std::snprintf(text, sizeof text, "%02d.%02d.%04d", date->day, date->month, date->year);
        out.push_back(text);
    }
    return out;
}

// The texts of a field as UTF-8, read by the relation's own reader.
std::vector<std::string> texts_of(const ProgramDir& dir, const std::string& relation, const std::string& field) {
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file(relation), ctx);
    std::vector<std::string> out;
    std::vector<std::uint8_t> rec(f->record_length());
    const rel::FieldDescriptor* d = f->structure().find(from_utf8(field));
    if (!d) return {"no field " + field};
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        f->read(n, rec.data());
        out.push_back(to_utf8(d->kind() == rel::kVarChars ? rel::get_var_text(f->structure(), *d, rec.data())
                                                          : rel::get_text(*d, rec.data())));
    }
    return out;
}

TEST(CsvImport, CzechTextsInEveryEncodingBecomeTypedRecords) {
    struct Case {
        const char* file;
        const char* switches;
    };
    const Case cases[] = {
        {"zbozi_1250.csv", "q5:61."},
        {"zbozi_utf8.csv", "q5:81."},
        {"zbozi_bom.csv", ""},
        {"zbozi_utf16.csv", "q5:91."},
        {"zbozi_utf16.csv", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ProgramDir dir;
        write_fixtures(dir);
        std::string switches = *c.switches ? std::string(c.switches) + "\n" : std::string();
        auto run = run_es(dir, "%csv\n" + switches + c.file + "\nzbozi.rda\n\n\n%\n" +
                           read_back("zbozi.rda", 3, "<'r.Název'|'r.Cena'>") + "bye\n");
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_TRUE(has_line(run.screen, "<Žluťoučký kůň|1234.50>")) << run.screen;
        EXPECT_TRUE(has_line(run.screen, "<Čáp|-7.00>")) << run.screen;
        EXPECT_TRUE(has_line(run.screen, "<Šťovík|12.50>")) << run.screen;
        EXPECT_EQ(texts_of(dir, "zbozi.rda", "Poznámka"), (std::vector<std::string>{"řekl \"ahoj\"; odešel", "krátký", ""}));
        EXPECT_EQ(dates_of(dir, "zbozi.rda", "Dodáno"), (std::vector<std::string>{"05.01.2016", "", "31.12.2024"}));
        EXPECT_TRUE(has_line(run.screen, "3 / 3")) << run.screen;
        EXPECT_EQ(fields_of(dir, "zbozi.rda"),
                  (std::vector<Field>{{"Název", rel::kVarChars, 13, 0, 13},
                                      {"Cena", rel::kDecimal, 2, 2, 7},
                                      {"Dodáno", rel::kDate2, 1, 0, 10},
                                      {"Poznámka", rel::kVarChars, 19, 0, 19}}));
    }
}

TEST(CsvImport, QuotedLineBreaksWithAndWithoutLf) {
    ProgramDir dir;
    write_fixtures(dir);
    auto joined = run_es(dir, "%csv\nlf,q5:81.\nradky.csv\nradky.rda\n\n\n%\n" +
                          read_back("radky.rda", 2, "<'r.Jméno'|'r.Adresa'>") + "bye\n");
    EXPECT_TRUE(has_line(joined.screen, "<Eva|Dlouhá 5Praha>")) << joined.screen;
    EXPECT_TRUE(has_line(joined.screen, "<Petr|Krátká 1>")) << joined.screen;
    EXPECT_TRUE(has_line(joined.screen, "2 / 2")) << joined.screen;
    // Without lf the line feed ends the value and the line: the rest is a line of one value.
    auto broken = run_es(dir, "%csv\nq5:81.\nradky.csv\nradky.rda\n\n\n%\nbye\n");
    EXPECT_TRUE(has_line(broken.screen, "Od řádku 00003 sloupců 0001 řádků 00001")) << broken.screen;
    EXPECT_TRUE(has_line(broken.screen, "Nejčastější počet sloupců je 0002 v počtu 00002")) << broken.screen;
    EXPECT_TRUE(has_line(broken.screen, "2 / 2")) << broken.screen;
}

// Lines with another number of values and a text in a number column are
// reported and written to the error file; with mx and re:2 they are kept.
TEST(CsvImport, LinesThatDoNotFitAreReportedAndWrittenToTheErrorFile) {
    ProgramDir dir;
    write_fixtures(dir);
    auto run = run_es(dir, "%csv\nch,q5:81.\npocty.csv\npocty.rda\n\n\n%\n" +
                       read_back("pocty.rda", 6, "<'r.Kod'|'r.Mnozstvi'>") + "bye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    for (const char* line : {"Od řádku 00004 sloupců 0002 řádků 00002", "Od řádku 00010 sloupců 0004 řádků 00001",
                             "Nejčastější počet sloupců je 0003 v počtu 00006",
                             "Řádek 00006 sloupec 002 hodnota=mnoho", "5 / 5"})
        EXPECT_TRUE(has_line(run.screen, line)) << line << "\n" << run.screen;
    // Both day orders of the same form: 05.01. and 25.01. are dates of one column.
    EXPECT_TRUE(has_line(run.screen, "<A|1>")) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "<F|6>")) << run.screen;
    EXPECT_FALSE(has_line(run.screen, "<E|0>")) << run.screen;
    EXPECT_EQ(dates_of(dir, "pocty.rda", "Den"),
              (std::vector<std::string>{"05.01.2016", "25.01.2016", "", "02.02.2016", "03.02.2016"}));
    EXPECT_EQ(dir.read("pocty.csvchb"),
              "0004; C;3\r\n0005; D;4\r\n0010; I;9;04.02.2016;navic\r\n"
              "Řádek 00006 sloupec 002 hodnota=mnoho; E;mnoho;01.02.2016\r\n");

    auto kept = run_es(dir, "%csv\nmx,re:2.\npocty.csv\npocty.rda\n\n\n%\n" +
                        read_back("pocty.rda", 9, "<'r.Kod'|'r.Mnozstvi'>") + "bye\n");
    EXPECT_TRUE(has_line(kept.screen, "9 / 9")) << kept.screen;
    EXPECT_TRUE(has_line(kept.screen, "<C|3>")) << kept.screen;
    EXPECT_TRUE(has_line(kept.screen, "<E|0>")) << kept.screen;
    EXPECT_TRUE(has_line(kept.screen, "<I|9>")) << kept.screen;
    EXPECT_EQ(dates_of(dir, "pocty.rda", "Den"), (std::vector<std::string>{"05.01.2016", "25.01.2016", "", "", "01.02.2016",
                                                                           "", "02.02.2016", "03.02.2016", "04.02.2016"}));
}

TEST(CsvImport, ColumnKindsAndNames) {
    ProgramDir dir;
    write_fixtures(dir);
    auto run = run_es(dir, "%csv\nq5:81.\nnazvy.csv\nnazvy.rda\n\n\n%\n%csv\ncisla.csv\ncisla.rda\n\n\n%\n"
                       "%csv\nroky.csv\nroky.rda\n\n\n%\n%csv\npr:2,ai,od:9.\nbez.txt\nbez.rda\n\n\n%\n" +
                       read_back("cisla.rda", 2, "<'r.a'|'r.b'>") + read_back("bez.rda", 2, "<'r.S0001'|'r.S0002'>") +
                       "bye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    std::vector<std::string> names;
    for (const Field& f : fields_of(dir, "nazvy.rda")) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Cena", "cena_002", "_x", "S0004", "a_b", "Dlouhý_název"}));
    EXPECT_EQ(fields_of(dir, "cisla.rda"),
              (std::vector<Field>{{"a", rel::kDecimal, 1, 0, 1}, {"b", rel::kDecimal, 1, 1, 3}}));
    EXPECT_TRUE(has_line(run.screen, "<1|2.5>")) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "<3|4.0>")) << run.screen;
    // A year of 1899 is not a date: a text in a date column.
    EXPECT_EQ(fields_of(dir, "roky.rda"), (std::vector<Field>{{"d", rel::kDate2, 1, 0, 10}}));
    EXPECT_TRUE(has_line(run.screen, "Řádek 00002 sloupec 001 hodnota=1899-12-31")) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "<x|1>")) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "<y|2>")) << run.screen;
}

// ov asks for a block over the file's record, oz keeps the target's block;
// di shortens the names, ai:2 numbers the columns with three digits, re:1
// makes every column a text.
TEST(CsvImport, SwitchesShapeNamesAndTheRestrictionSteps) {
    ProgramDir dir;
    write_fixtures(dir);
    auto run = run_es(dir, "%csv\nov,oz,q5:81.\nzbozi_utf8.csv\nvyber.rda\nCena = Cena * 2\nCena > 20\nCena = Cena + 1\n%\n"
                           "%csv\ndi:4,q5:81.\nnazvy.csv\nkratke.rda\n\n\n%\n%csv\nai:2.\ncisla.csv\ncisla.rda\n\n\n%\n"
                           "%csv\nre:1.\ncisla.csv\ntexty.rda\n\n\n%\n" +
                           read_back("vyber.rda", 2, "<'r.Cena'>") + read_back("cisla.rda", 3, "<'r.S001'|'r.S002'>") + "bye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "2 / 3")) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "<2470.00>")) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "<26.00>")) << run.screen;
    std::vector<std::string> names;
    for (const Field& f : fields_of(dir, "kratke.rda")) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Cena", "_002", "_x", "S0004", "a_b", "Dlou"}));
    // re:1: every column a text.
    EXPECT_EQ(fields_of(dir, "texty.rda"),
              (std::vector<Field>{{"a", rel::kVarChars, 1, 0, 1}, {"b", rel::kVarChars, 3, 0, 3}}));
    EXPECT_TRUE(has_line(run.screen, "<a|b>")) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "<3|4>")) << run.screen;
}

TEST(CsvImport, LongLineNumbersKeepAllTheirDigits) {
    ProgramDir dir;
    write_fixtures(dir);
    auto run = run_es(dir, "%csv\ndlouhy.csv\ndlouhy.rda\n\n\n%\nbye\n");
    EXPECT_TRUE(has_line(run.screen, "Od řádku 100003 sloupců 0001 řádků 00001")) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "Nejčastější počet sloupců je 0002 v počtu 100003")) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "100003 / 100003")) << run.screen;
}

// The error file takes its name through a new file: a link planted under
// that name is replaced, and what it points to stays as it was.
TEST(CsvImport, ErrorFileNeverFollowsAPlantedLink) {
    ProgramDir dir;
    write_fixtures(dir);
    dir.workspace().write_bytes("cizi.txt", "nedotknutelne");
    std::filesystem::create_symlink(dir.file("cizi.txt"), dir.file("pocty.csvchb"));
    auto run = run_es(dir, "%csv\nch,q5:81.\npocty.csv\npocty.rda\n\n\n%\nbye\n");
    EXPECT_EQ(dir.read("cizi.txt"), "nedotknutelne");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("pocty.csvchb")));
    EXPECT_EQ(dir.read("pocty.csvchb").substr(0, 11), "0004; C;3\r\n") << run.screen;
}

TEST(CsvImport, ErrorsKeepTheirNumbers) {
    ProgramDir dir;
    write_fixtures(dir);
    struct Case {
        const char* what;
        const char* procedure;
        const char* line;
    } cases[] = {
        {"a file that does not exist", "%csv\nchybi.csv\nx.rda\n\n\n%\n", "chyba 44"},
        {"a switch the command does not have", "%csv\nzz.\ncisla.csv\nx.rda\n\n\n%\n", "chyba 78"},
        {"a separator that cannot be one", "%csv\nod:0.\ncisla.csv\nx.rda\n\n\n%\n", "chyba 78"},
        {"a code page switch out of range", "%csv\nq5:5.\ncisla.csv\nx.rda\n\n\n%\n", "chyba 78"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = dir.run_caught(c.procedure);
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_TRUE(has_line(run.screen, c.line)) << run.screen;
        EXPECT_FALSE(has_line(run.screen, "hotovo")) << run.screen;
        EXPECT_FALSE(dir.exists("x.rda"));
    }
}

}  // namespace
}  // namespace tarvo::ops_e2e
