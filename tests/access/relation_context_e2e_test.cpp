// The session's one relation context, built from the configuration, end to
// end through the real program: the relation variables and the operations
// alike find definitions and data on the configured search path, read with
// the configured record checking, give new structures the system fields by
// default, stamp `#au` from `$autor`, and encipher with the run's key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "tests/access/item_fixture.h"
#include "tests/support/program_run.h"

namespace tarvo::access_e2e {
namespace {

namespace fs = std::filesystem;
using access_fixture::slurp;
using access_fixture::write_items;
using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

// Option line 3 with every setting at its default; `at` replaced from column `column`.
std::string settings_line(std::size_t column = 0, const std::string& at = {}) {
    std::string line = "-ES-OR+EB+ED-EQ-M6+A4+BP+SS-CZ+F8+SV-EM+CH-LC+AS+M2+M3-LN-00+M4";
    line.replace(column, at.size(), at);
    return line;
}

// A configuration: no colours, blank option lines 1 and 2, option line 3,
// no key tables, then the working directory (the configuration's own), the
// search path and the procedure search path (the working directory).
std::string configuration(const std::string& line3, const std::string& search_path = {}) {
    return "/\n\n\n" + line3 + "\n\n\n\n\n\n\n\"\"\n\"" + search_path + "\"\n\"\"\n";
}

ProgramRun run_t(const Workspace& dir, const std::string& source, const std::vector<std::string>& environment = {}) {
    dir.write_bytes("t.cmd", from_utf8(source));
    test_support::HeadlessOptions options;
    options.environment = environment;
    return test_support::run_headless(dir, "\"bye\" CR", {"t"}, options);
}

void expect_rows(const ProgramRun& run, const std::vector<std::string>& want) {
    for (const auto& row : want) EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
}

// Text of field `field` of record `n` of a relation file, blanks cut off.
std::string field_text(const std::string& path, const char* field, std::uint32_t n = 1) {
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(path, ctx);
    const rel::FieldDescriptor* d = f->structure().find(field);
    if (!d || n > f->record_count()) return "<none>";
    std::vector<std::uint8_t> rec(f->record_length());
    f->read(n, rec.data());
    std::string t = rel::get_text(*d, rec.data());
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
}

TEST(RelationContext, SearchPathFindsDefinitionAndDataForVariablesAndOperations) {
    const std::string source =
        ".es\n.onerr chyba\n"
        "_openr r item\n_read r 2\n\"druhy 'r.name'\"\n_close r\n"
        "%zuz\nitem\nvyber.rda\nCODE>10\n%\n"
        ".setn s = sum(\"item\",\"CODE\",0)\n\"soucet 's'\"\n"
        "\"hotovo\"\n.exit\n.chyba:\n\"chyba '$filerr'\"\n";
    for (bool configured : {true, false}) {
        SCOPED_TRACE(configured ? "search path lib" : "no search path");
        Workspace dir;
        write_items(dir);
        fs::create_directory(dir.file("lib"));
        fs::rename(dir.file("item.rdf"), dir.file("lib/item.rdf"));
        fs::rename(dir.file("item.rda"), dir.file("lib/item.rda"));
        if (configured) dir.write_text("init5w", configuration(settings_line(), "lib"));
        ProgramRun run = run_t(dir, source);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        if (configured) {
            expect_rows(run, {"druhy B", "4 / 5", "soucet 150", "hotovo"});
            EXPECT_EQ(field_text(dir.file("vyber.rda"), "NAME"), "B");
        } else {
            expect_rows(run, {"chyba 44"});
        }
    }
}

TEST(RelationContext, WorkersTakeTheRelationSettingsOfTheirSession) {
    Workspace dir;
    write_items(dir);
    fs::create_directory(dir.file("lib"));
    fs::rename(dir.file("item.rdf"), dir.file("lib/item.rdf"));
    fs::rename(dir.file("item.rda"), dir.file("lib/item.rda"));
    dir.write_text("init5w", configuration(settings_line(), "lib"));
    ProgramRun run = run_t(dir, ".begin_thr\n.es\n_openr r item\n_read r 2\n\"druhy 'r.name'\"\n_close r\n.end_thr\n"
                                ".wait_thr\n.es\n\"po cekani\"\n");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    expect_rows(run, {"po cekani"});
    EXPECT_EQ(slurp(dir.file("thread01.his")), "druhy B\r\n");
}

TEST(RelationContext, OldSyntaxGivesTheSelectionsItsOperators) {
    // In the old syntax `>` is "at least"; in the new one "more than".
    for (bool old_syntax : {true, false}) {
        SCOPED_TRACE(old_syntax ? "old syntax" : "new syntax");
        Workspace dir;
        write_items(dir);
        dir.write_text("init5w", configuration(settings_line(3, old_syntax ? "+" : "-")));
        ProgramRun run = run_t(dir, ".es\n_openr r item\n_find r CODE>20\n\"nalezeno 'r.code'\"\n");
        EXPECT_EQ(run.exit_code, 0) << run.err;
        expect_rows(run, {old_syntax ? "nalezeno 20" : "nalezeno 30"});
    }
}

TEST(RelationContext, RecordCheckingFollowsTheConfiguration) {
    // SV: `+` checks (339, zeros), `!` checks quietly (zeros), `-` reads the bytes as they are.
    // A text field of zeros is all padding: its value is empty.
    struct Case {
        const char* sv;  // nullptr: no configuration
        const char* row;
    };
    const Case cases[] = {{nullptr, "druha n 339 []"}, {"+", "druha n 339 []"},
                          {"!", "druha n 0 []"}, {"-", "druha n 0 [RQQQQQ]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sv ? c.sv : "none");
        Workspace dir;
        write_items(dir, {"AAAAAA", "QQQQQQ", "CCCCCC"});
        std::string bytes = slurp(dir.file("item.rda"));
        std::size_t at = bytes.find("QQQQQQ");
        ASSERT_NE(at, std::string::npos);
        bytes[at] = 'R';  // the check word no longer fits
        dir.write_bytes("item.rda", bytes);
        if (c.sv) dir.write_text("init5w", configuration(settings_line(33, c.sv)));
        ProgramRun run = run_t(dir, ".es\n_openr v item\n_read v 2\n\"druha '$eof' '$filerr' ['v.name']\"\n");
        EXPECT_EQ(run.exit_code, 0) << run.err;
        expect_rows(run, {c.row});
    }
}

TEST(RelationContext, SystemFieldsByDefaultAndAuthorStampedByVariablesAndOperations) {
    // Column 57 `+`: every new structure has the system fields; `$autor`
    // as it stands at each write goes into `#au`.
    Workspace dir;
    dir.write_text("init5w", configuration(settings_line(57, "+30")));
    dir.write_bytes("item.rdf", access_fixture::item_definition());
    ProgramRun run = run_t(dir,
                           ".sets $autor = \"NOVAK\"\n"
                           "_openw v item\nv.name = \"Alfa\"\nv.code = 1\n_write v 0\n_close v\n"
                           ".sets $autor = \"DVORAK\"\n"
                           "%zuz\nitem\nitem kopie.rda\nCODE>0\n%\n"
                           "%zuz\nitem\nnova.rda\nCODE>0\n%\n"
                           ".sets $autor = \"SVOBODA\"\n"
                           "_openrw w item\n_read w 1\nw.code = 2\n_write w -1\n_close w\n"
                           ".es\n\"hotovo\"\n");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    expect_rows(run, {"hotovo"});
    EXPECT_EQ(field_text(dir.file("kopie.rda"), "#au"), "DVORAK");
    // A target made from the source's fields gets them too.
    EXPECT_EQ(field_text(dir.file("nova.rda"), "#au"), "DVORAK");
    EXPECT_EQ(field_text(dir.file("nova.rda"), "NAME"), "Alfa");
    EXPECT_EQ(field_text(dir.file("item.rda"), "#au"), "SVOBOD");
    EXPECT_EQ(field_text(dir.file("item.rda"), "NAME"), "Alfa");
}

TEST(RelationContext, RunsKeyEnciphersNewFilesAndIsNeededToReadThem) {
    Workspace dir;
    dir.write_bytes("item.rdf", access_fixture::item_definition());
    const std::vector<std::string> key = {"TARVO_CIPHER_KEY=tajny klic"};
    ProgramRun made = run_t(dir, "_openw v item\nv.name = \"Tajne\"\n_write v 0\n_close v\n", key);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(slurp(dir.file("item.rda")).find("Tajne"), std::string::npos) << "stored in the clear";

    const std::string read = ".es\n.onerr chyba\n_openr r item\n_read r 1\n\"jmeno 'r.name'\"\n.exit\n"
                             ".chyba:\n\"chyba '$filerr'\"\n";
    expect_rows(run_t(dir, read, key), {"jmeno Tajne"});
    expect_rows(run_t(dir, read, {"TARVO_CIPHER_KEY"}), {"chyba 197"});
}

}  // namespace
}  // namespace tarvo::access_e2e
