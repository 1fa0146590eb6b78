// Data sources' tables as relations, with the real program run headless
// against real drivers: SQLite's ODBC driver over a database the test makes,
// and a private PostgreSQL cluster the test starts and stops. What the
// program read is checked in the relation files it wrote; what it wrote back
// with the sqlite3 and psql clients.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/codecs/field_values.h"
#include "relations/files/relation_file.h"
#include "tests/odbc/data_sources.h"
#include "tests/support/program_run.h"

namespace tarvo::odbc_e2e {
namespace {

using namespace test_support;

constexpr const char* kPassword = "Tajne-Heslo-77";

using Row = std::pair<std::string, std::int64_t>;

// The live records of a relation with fields NAZEV and N, in file order.
std::vector<Row> rows(const Workspace& dir, const std::string& name) {
    rel::RelationContext ctx;
    std::vector<Row> out;
    if (!dir.exists(name)) return out;
    auto f = rel::RelationFile::open(dir.file(name), ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    const rel::RelationStructure& s = f->structure();
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        if (f->read(n, rec.data()) & rel::kDeletedBit) continue;
        std::string text = to_utf8(rel::get_text(*s.find("NAZEV"), rec.data()));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        auto v = rel::get_number_value(*s.find("N"), rec.data());
        out.push_back({text, v ? v->integer_part() : -1});
    }
    return out;
}

// The values of a number field as text, in file order.
std::vector<std::string> numbers(const Workspace& dir, const std::string& name, const std::string& field) {
    rel::RelationContext ctx;
    std::vector<std::string> out;
    if (!dir.exists(name)) return out;
    auto f = rel::RelationFile::open(dir.file(name), ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        if (f->read(n, rec.data()) & rel::kDeletedBit) continue;
        auto v = rel::get_number_value(*f->structure().find(field), rec.data());
        out.push_back(v ? v->to_string() : "-");
    }
    return out;
}

// Every file the run left (not the procedure, which holds the password as
// the user wrote it), the screen and the program's output: none holds the password.
void expect_no_password(const Workspace& dir, const ProgramRun& run) {
    EXPECT_EQ(joined(run.rows).find(kPassword), std::string::npos) << joined(run.rows);
    EXPECT_EQ(run.err.find(kPassword), std::string::npos) << run.err;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (!e.is_regular_file()) continue;
        std::string name = e.path().filename().string();
        if (name == "t.cmd" || name == "run.keys") continue;
        std::string rel_name = std::filesystem::relative(e.path(), dir.path()).string();
        EXPECT_EQ(dir.read(rel_name).find(kPassword), std::string::npos) << rel_name;
    }
}

// The data sources of one test: SQLite always, PostgreSQL when asked.
class Sources {
public:
    explicit Sources(const Workspace& dir) : dir_(dir) { config_.dir = dir.path(); }

    bool sqlite(const std::string& sql) {
        std::string driver = driver_library("libsqlite3odbc.so");
        if (driver.empty()) return false;
        Shell s = shell("sqlite3 " + dir_.file("data.db") + " " + shell_quote(sql));
        EXPECT_EQ(s.status, 0) << s.out;
        config_.add("tarvo_lite", "Driver=" + driver + "\nDatabase=" + dir_.file("data.db") + "\n");
        config_.write();
        return true;
    }
    std::string sqlite_query(const std::string& sql) const { return shell("sqlite3 " + dir_.file("data.db") + " " + shell_quote(sql)).out; }

    void postgres(const PostgresCluster& pg, const std::string& name = "tarvo_pg", const std::string& more_lines = "") {
        config_.add(name, pg.odbc_lines() + more_lines);
        config_.write();
    }

    ProgramRun run(const std::string& procedure, const std::string& keys = "\"bye\" CR",
                   const std::string& program = program_path()) const {
        // The procedure in the program's page; '¬', which that page lacks, as the byte procedures bring it in.
        std::string bytes;
        for (std::size_t at = 0, next; at <= procedure.size(); at = next + 2) {
            next = std::min(procedure.find("¬", at), procedure.size());
            bytes += from_utf8(procedure.substr(at, next - at));
            if (next < procedure.size()) bytes += '\xAC';
        }
        dir_.write_bytes("t.cmd", bytes);
        HeadlessOptions options;
        options.environment = config_.environment();
        options.program = program;
        options.seconds = 120;
        return run_headless(dir_, keys, {"t"}, options);
    }

private:
    const Workspace& dir_;
    OdbcConfig config_;
};

const std::string kLite = std::string("{{[tarvo_lite;ann;") + kPassword + "]\\";

// The SQL of the form may take several lines.
TEST(OdbcSqlite, ReadsATableRestrictsWithSqlAndWritesBack) {
    Workspace dir;
    Sources src(dir);
    if (!src.sqlite("CREATE TABLE zbozi(nazev VARCHAR(8), n INTEGER);"
                    "INSERT INTO zbozi VALUES ('IVAN',1),('CHATA',20),('HORA',3),('CESTA',40),('DŮM',5);"
                    "CREATE TABLE kopie(nazev VARCHAR(8), n INTEGER); INSERT INTO kopie VALUES ('STARY',9);"))
        GTEST_SKIP() << "SQLite's ODBC driver is not installed";
    ProgramRun run = src.run("%zuz\n" + kLite + "zbozi}}\nvse.rda\n%\n"
                             "%zuz\n" + kLite + "zbozi ¬SELECT nazev, n\n  FROM zbozi\n  WHERE n > 10 ORDER BY n¬}}\nvelke.rda\n%\n"
                             "%zuz\nvse.rda\n" + kLite + "kopie}}\nN<10\nN = N * 2\n%\n"
                             "%zuz\nvse.rda\n" + kLite + "kopie}}+\nN>30\n%\n"
                             "\"hotovo\"\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "hotovo")) << joined(run.rows);
    EXPECT_EQ(rows(dir, "vse.rda"), (std::vector<Row>{{"IVAN", 1}, {"CHATA", 20}, {"HORA", 3}, {"CESTA", 40}, {"DŮM", 5}}));
    EXPECT_EQ(rows(dir, "velke.rda"), (std::vector<Row>{{"CHATA", 20}, {"CESTA", 40}}));
    // Replaced by the restriction, then one row added by the append.
    EXPECT_EQ(src.sqlite_query("SELECT nazev || ',' || n FROM kopie ORDER BY rowid"), "IVAN,2\nHORA,6\nDŮM,10\nCESTA,40\n");
    EXPECT_NE(joined(run.rows).find("Aktualizace tabulky kopie"), std::string::npos) << joined(run.rows);
    expect_no_password(dir, run);
    // Nothing of the station's copies is left behind.
    for (const std::string& name : dir.list()) EXPECT_EQ(name.find("$$"), std::string::npos) << name;
}

// Outside values never change the SQL: a table name is one quoted
// identifier, and values are parameters (quotes in them are data).
TEST(OdbcSqlite, NamesAreQuotedAndValuesAreParameters) {
    Workspace dir;
    Sources src(dir);
    if (!src.sqlite("CREATE TABLE \"divna\"\"tab\"(nazev VARCHAR(30), n INTEGER);"
                    "INSERT INTO \"divna\"\"tab\" VALUES ('a''); DROP TABLE x; --',1);"
                    "CREATE TABLE x(nazev VARCHAR(30), n INTEGER);"))
        GTEST_SKIP() << "SQLite's ODBC driver is not installed";
    // A table named like an injection is just a table that does not exist.
    ProgramRun bad = src.run("%zuz\n" + kLite + "x;DROP}}\nz.rda\n%\nbye\n");
    EXPECT_TRUE(has_row_starting(bad.rows, "Chyba číslo 357")) << joined(bad.rows);
    ProgramRun run = src.run("%zuz\n" + kLite + "divna\"tab}}\nz.rda\n%\n%zuz\nz.rda\n" + kLite + "x}}\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << joined(run.rows);
    EXPECT_EQ(src.sqlite_query("SELECT nazev FROM x"), "a'); DROP TABLE x; --\n");
}

// Errors: the source is named, never the password, in the message, the
// screen, the error log, the histories and the run file.
TEST(OdbcSqlite, ErrorsNameTheSourceNeverThePassword) {
    struct Case {
        std::string procedure;
        const char* error;
    } cases[] = {
        {"%zuz\n{{[nikde;ann;" + std::string(kPassword) + "]\\zbozi}}\nz.rda\n%\n", "357"},
        {"%zuz\n" + kLite + "chybi}}\nz.rda\n%\n", "357"},
        {"_connect nikde;ann;" + std::string(kPassword) + "\n", "357"},
        {"_sqlexec DELETE FROM zbozi\n", "356"},
        {"_connect tarvo_lite;ann;" + std::string(kPassword) + "\n_sqlexec DELETE FROM chybi\n", "357"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procedure);
        Workspace dir;
        Sources src(dir);
        if (!src.sqlite("CREATE TABLE zbozi(nazev VARCHAR(8), n INTEGER); INSERT INTO zbozi VALUES ('A',1);"))
            GTEST_SKIP() << "SQLite's ODBC driver is not installed";
        ProgramRun run = src.run(c.procedure + "\"konec\"\nbye\n");
        EXPECT_TRUE(has_row_starting(run.rows, std::string("Chyba číslo ") + c.error)) << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "konec")) << joined(run.rows);
        expect_no_password(dir, run);
        EXPECT_EQ(src.sqlite_query("SELECT count(*) FROM zbozi"), "1\n");
    }
}

// Typed at the command line: the command history, the run file and the error
// log keep the line with its password masked.
TEST(OdbcSqlite, TypedCommandsKeepNoPassword) {
    Workspace dir;
    Sources src(dir);
    if (!src.sqlite("CREATE TABLE zbozi(nazev VARCHAR(8), n INTEGER);"))
        GTEST_SKIP() << "SQLite's ODBC driver is not installed";
    const std::string keys = "\"_connect tarvo_lite;ann;" + std::string(kPassword) + "\" CR "
                             "\"_connect nikde;ann;" + std::string(kPassword) + "\" CR "
                             "\"odbcadd " + driver_library("libsqlite3odbc.so") + ";DSN=psane;PWD=" + kPassword + "\" CR \"bye\" CR";
    HeadlessOptions options;
    options.environment = {"ODBCINI=" + dir.file("odbc.ini"), "ODBCSYSINI=" + dir.path()};
    ProgramRun run = run_headless(dir, keys, {}, options);
    EXPECT_TRUE(has_row_starting(run.rows, "Chyba číslo 357")) << joined(run.rows);
    ASSERT_TRUE(dir.exists("atp000.his"));
    EXPECT_NE(dir.read("atp000.his").find("_connect nikde;ann;********"), std::string::npos) << dir.read("atp000.his");
    EXPECT_NE(dir.read("atp000.his").find(";DSN=psane;PWD=********"), std::string::npos) << dir.read("atp000.his");
    // The screen shows the line being typed, as typed; nothing else holds the password.
    for (const std::string& row : run.rows)
        if (!row.starts_with("TI:")) {
            EXPECT_EQ(row.find(kPassword), std::string::npos) << row;
        }
    for (const std::string& name : dir.list())
        if (name != "screen.txt" && name != "run.keys") {
            EXPECT_EQ(dir.read(name).find(kPassword), std::string::npos) << name;
        }
}

// A write the server refuses halfway is rolled back: the table keeps all its
// old rows and none of the new ones, and the error names the source.
TEST(OdbcSqlite, ARefusedWriteBackLeavesTheTableAsItWas) {
    Workspace dir;
    Sources src(dir);
    if (!src.sqlite("CREATE TABLE zbozi(nazev VARCHAR(8), n INTEGER); INSERT INTO zbozi VALUES ('A',1),('B',2),('C',30);"
                    "CREATE TABLE male(nazev VARCHAR(8), n INTEGER CHECK (n < 10)); INSERT INTO male VALUES ('STARY',1);"))
        GTEST_SKIP() << "SQLite's ODBC driver is not installed";
    ProgramRun run = src.run("%zuz\n" + kLite + "zbozi}}\n" + kLite + "male}}\n%\n\"konec\"\nbye\n");
    EXPECT_TRUE(has_row_starting(run.rows, "Chyba číslo 357: ODBC tarvo_lite male")) << joined(run.rows);
    EXPECT_FALSE(has_row(run.rows, "konec"));
    EXPECT_EQ(src.sqlite_query("SELECT nazev || ',' || n FROM male"), "STARY,1\n");
    expect_no_password(dir, run);
    for (const std::string& name : dir.list()) EXPECT_EQ(name.find("$$"), std::string::npos) << name;
}

// The statements: _connect and _sqlexec through the session's connection,
// _openc/_closec a table as a relation variable written back when closed.
TEST(OdbcSqlite, ConnectExecuteAndCursorStatements) {
    Workspace dir;
    Sources src(dir);
    if (!src.sqlite("CREATE TABLE zbozi(nazev VARCHAR(8) PRIMARY KEY, n INTEGER); INSERT INTO zbozi VALUES ('A',1),('B',2);"))
        GTEST_SKIP() << "SQLite's ODBC driver is not installed";
    ProgramRun run = src.run("_connect tarvo_lite;ann;" + std::string(kPassword) + "\n"
                             "_sqlexec UPDATE zbozi SET n = n + 10\n"
                             
                             "_openc v " + kLite + "zbozi}}\n"
                             "_read v 2\n.sets v.n = 99\n_write v\n"
                             "_closec v\n"
                             "_openr r " + kLite + "zbozi}}\n_read r 1\n\"precteno '$r.nazev'\"\n_close r\n"

                             "\"hotovo\"\nbye\n");
    EXPECT_TRUE(has_row(run.rows, "hotovo")) << joined(run.rows);
    EXPECT_EQ(src.sqlite_query("SELECT nazev || ',' || n FROM zbozi ORDER BY nazev"), "A,11\nB,99\n");
    EXPECT_TRUE(has_row_starting(run.rows, "precteno")) << joined(run.rows);
    EXPECT_NE(joined(run.rows).find("Aktualizace tabulky zbozi"), std::string::npos) << joined(run.rows);
    // A cursor that changed nothing leaves the table alone.
    Workspace quiet_dir;
    Sources quiet(quiet_dir);
    ASSERT_TRUE(quiet.sqlite("CREATE TABLE zbozi(nazev VARCHAR(8), n INTEGER); INSERT INTO zbozi VALUES ('A',1);"));
    ProgramRun unchanged = quiet.run("_openc w " + kLite + "zbozi}}\n_read w 1\n_closec w\n\"hotovo\"\nbye\n");
    EXPECT_TRUE(has_row(unchanged.rows, "hotovo")) << joined(unchanged.rows);
    EXPECT_EQ(joined(unchanged.rows).find("Aktualizace"), std::string::npos) << joined(unchanged.rows);
    expect_no_password(dir, run);
}

// A relation read through an SQL restriction goes back row by row: a changed
// row is updated by its key, the rows a target made anew replaces are
// deleted by their keys, and the rows the SELECT left out are never touched
// (a relation variable, `ari` and a `zuz` target).
TEST(OdbcSqlite, RestrictedSelectWritesBackOnlyTheRowsItFetched) {
    Workspace dir;
    Sources src(dir);
    if (!src.sqlite("CREATE TABLE zbozi(id INTEGER PRIMARY KEY, nazev VARCHAR(8), n INTEGER);"
                    "INSERT INTO zbozi VALUES (1,'IVAN',1),(2,'CHATA',20),(3,'HORA',3),(4,'CESTA',40),(5,'DŮM',5);"
                    "CREATE TABLE nove(id INTEGER, nazev VARCHAR(8), n INTEGER); INSERT INTO nove VALUES (6,'LES',60),(7,'POLE',70);"))
        GTEST_SKIP() << "SQLite's ODBC driver is not installed";
    ProgramRun run = src.run(".es\n_openc v " + kLite + "zbozi ¬SELECT * FROM zbozi WHERE n > 10¬}}\n"
                             "_read v 1\n.sets v.n = 21\n_write v\n_closec v\n\"zapsano '$eof'\"\n"
                             "%ari\n" + kLite + "zbozi ¬SELECT id, n FROM zbozi WHERE n < 10¬}}\nN = N * 10\n%\n"
                             "%zuz\n" + kLite + "nove}}\n" + kLite + "zbozi ¬SELECT * FROM zbozi WHERE n >= 40¬}}\n%\n"
                             "\"hotovo\"\nbye\n");
    EXPECT_TRUE(has_row(run.rows, "zapsano n")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "hotovo")) << joined(run.rows);
    EXPECT_EQ(src.sqlite_query("SELECT id || ',' || nazev || ',' || n FROM zbozi ORDER BY id"),
              "1,IVAN,10\n2,CHATA,21\n3,HORA,30\n6,LES,60\n7,POLE,70\n");
    EXPECT_NE(joined(run.rows).find("Aktualizace tabulky zbozi"), std::string::npos) << joined(run.rows);
    expect_no_password(dir, run);
    for (const std::string& name : dir.list()) EXPECT_EQ(name.find("$$"), std::string::npos) << name;
}

// A change to one row leaves every other value as the table holds it: a text
// of 300 characters, integers of 19 digits, dates and NULLs; a row added
// from them carries them at full length and precision.
TEST(OdbcSqlite, ValuesComeBackAsTheTableHoldsThem) {
    Workspace dir;
    Sources src(dir);
    if (!src.sqlite("CREATE TABLE udaje(id INTEGER PRIMARY KEY, text VARCHAR(300), velke BIGINT, den DATE, nic VARCHAR(10), n INTEGER);"
                    "INSERT INTO udaje VALUES (1, 'A' || replace(hex(zeroblob(149)), '0', 'x') || 'Z', 9123456789012345678, '2024-02-29',"
                    " NULL, 1), (2, 'kratky', -9123456789012345678, NULL, NULL, 2);"))
        GTEST_SKIP() << "SQLite's ODBC driver is not installed";
    ProgramRun run = src.run("_openc v " + kLite + "udaje}}\n_read v 2\n.sets v.n = 22\n_write v\n_closec v\n"
                             "%zuz\n" + kLite + "udaje ¬SELECT * FROM udaje WHERE id = 1¬}}\n" + kLite + "udaje}}+\n\nID = 3\n%\n"
                             "\"hotovo\"\nbye\n");
    EXPECT_TRUE(has_row(run.rows, "hotovo")) << joined(run.rows);
    EXPECT_EQ(src.sqlite_query("SELECT id, length(text), substr(text, 1, 1) || substr(text, 300, 1), velke, quote(den), quote(nic), n"
                               " FROM udaje ORDER BY id"),
              "1|300|AZ|9123456789012345678|'2024-02-29'|NULL|1\n"
              "2|6|k|-9123456789012345678|NULL|NULL|22\n"
              "3|300|AZ|9123456789012345678|'2024-02-29'|''|1\n");
}

// A fetched row is found again by the primary key, else by a unique index.
// Without either (or without the key's column in the SELECT) a change is
// refused with 357 naming the source and the reason before anything is
// written (`.onerr` takes it), new rows are still added, a sort changes no
// row, and a relation variable whose changes are refused shows why on the
// message line, whether `_closec` closes it ($eof y) or the end of the run.
TEST(OdbcSqlite, ATableWithoutAKeyTakesOnlyNewRows) {
    Workspace dir;
    Sources src(dir);
    if (!src.sqlite("CREATE TABLE volne(nazev VARCHAR(8), n INTEGER); INSERT INTO volne VALUES ('B',2),('A',1);"
                    "CREATE TABLE jedinecne(kod VARCHAR(4) NOT NULL, n INTEGER); CREATE UNIQUE INDEX kody ON jedinecne(kod);"
                    "INSERT INTO jedinecne VALUES ('X',1),('Y',2);"))
        GTEST_SKIP() << "SQLite's ODBC driver is not installed";
    ProgramRun run = src.run(".es\n.onerr chyba\n%ari\n" + kLite + "volne}}\nN = N + 1\n%\n\"po ari\"\n.exit\n"
                             ".chyba:\n.onerr bezklice\n\"chyba '$filerr'\"\n"
                             "%zuz\n" + kLite + "volne}}\n" + kLite + "volne}}+\nN==2\nN = 20\n%\n"
                             "%tri\n" + kLite + "volne}}\nNAZEV\n%\n"
                             "%ari\n" + kLite + "jedinecne}}\nN = N * 10\n%\n"
                             "%ari\n" + kLite + "jedinecne ¬SELECT n FROM jedinecne¬}}\nN = N + 1\n%\n\"po druhem\"\n.exit\n"
                             ".bezklice:\n.onerr\n\"bez klice '$filerr'\"\n"
                             "_openc c " + kLite + "volne}}\n_read c 2\n.sets c.n = 7\n_write c\n_closec c\n\"zavreno '$eof'\"\n"
                             "_openrw w " + kLite + "volne}}\n_read w 1\n.sets w.n = 5\n_write w\n\"nechano\"\n");
    EXPECT_TRUE(has_row(run.rows, "chyba 357")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "bez klice 357")) << joined(run.rows);
    EXPECT_FALSE(has_row(run.rows, "po ari")) << joined(run.rows);
    EXPECT_FALSE(has_row(run.rows, "po druhem")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "zavreno y")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "nechano")) << joined(run.rows);
    const std::string screen = joined(run.rows);
    EXPECT_NE(screen.find("Chyba číslo 357: ODBC tarvo_lite volne: no primary key or unique index"), std::string::npos) << screen;
    EXPECT_EQ(src.sqlite_query("SELECT nazev || ',' || n FROM volne ORDER BY rowid"), "B,2\nA,1\nB,20\n");
    EXPECT_EQ(src.sqlite_query("SELECT kod || ',' || n FROM jedinecne ORDER BY kod"), "X,10\nY,20\n");
    expect_no_password(dir, run);
    for (const std::string& name : dir.list()) EXPECT_EQ(name.find("$$"), std::string::npos) << name;
}

// _listc lists the connection of _connect and each table of _openc while its
// variable is open, never a password.
TEST(OdbcSqlite, ListcListsTheOpenConnections) {
    Workspace dir;
    Sources src(dir);
    if (!src.sqlite("CREATE TABLE zbozi(nazev VARCHAR(8), n INTEGER); INSERT INTO zbozi VALUES ('A',1);"))
        GTEST_SKIP() << "SQLite's ODBC driver is not installed";
    ProgramRun run = src.run(".es\n_listc\n\"zadne '$strlen' '$eof'\"\n"
                             "_connect tarvo_lite;ann;" + std::string(kPassword) + "\n"
                             "_openc v " + kLite + "zbozi}}\n"
                             "_listc\n\"obe '$strlen' '$eof'\"\n"
                             "_closec v\n"
                             "_listc\n\"jedno '$strlen' '$eof'\"\n"
                             "bye\n");
    EXPECT_TRUE(has_row(run.rows, "zadne 0 y")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "tarvo_lite ann")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "v tarvo_lite ann zbozi")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "obe 2 n")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "jedno 1 n")) << joined(run.rows);
    expect_no_password(dir, run);
}

// odbcadd writes a data source into the user's configuration (the file
// ODBCINI names) through the installer; a relation is read through it;
// odbcremove takes it out again and reading through it is 357. A password is
// never stored there.
TEST(OdbcSqlite, OdbcaddAndOdbcremoveManageAUserDataSource) {
    Workspace dir;
    Sources src(dir);
    if (!src.sqlite("CREATE TABLE zbozi(nazev VARCHAR(8), n INTEGER); INSERT INTO zbozi VALUES ('IVAN',1),('HORA',3);"))
        GTEST_SKIP() << "SQLite's ODBC driver is not installed";
    const std::string added = std::string("{{[pridany;ann;") + kPassword + "]\\";
    ProgramRun add = src.run(".es\nodbcadd " + driver_library("libsqlite3odbc.so") + ";DSN=pridany;Database=" + dir.file("data.db") +
                             "\n\"pridano '$eof'\"\n"
                             "%zuz\n" + added + "zbozi}}\npres.rda\n%\n\"hotovo\"\nbye\n");
    EXPECT_TRUE(has_row(add.rows, "pridano n")) << joined(add.rows);
    EXPECT_TRUE(has_row(add.rows, "hotovo")) << joined(add.rows);
    EXPECT_EQ(rows(dir, "pres.rda"), (std::vector<Row>{{"IVAN", 1}, {"HORA", 3}}));
    std::string ini = dir.read("odbc.ini");
    EXPECT_NE(ini.find("[pridany]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[tarvo_lite]"), std::string::npos) << ini;  // the others stay
    expect_no_password(dir, add);

    ProgramRun remove = src.run(".es\nodbcremove pridany\n\"odebrano '$eof'\"\n"
                                "odbcremove pridany\n\"znovu '$eof'\"\n"
                                "%zuz\n" + added + "zbozi}}\nz.rda\n%\n\"konec\"\nbye\n");
    EXPECT_TRUE(has_row(remove.rows, "odebrano n")) << joined(remove.rows);
    EXPECT_TRUE(has_row(remove.rows, "znovu y")) << joined(remove.rows);
    EXPECT_TRUE(has_row_starting(remove.rows, "Chyba číslo 357: ODBC pridany")) << joined(remove.rows);
    EXPECT_FALSE(has_row(remove.rows, "konec"));
    ini = dir.read("odbc.ini");
    EXPECT_EQ(ini.find("pridany"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[tarvo_lite]"), std::string::npos) << ini;
    expect_no_password(dir, remove);

    // A password is refused, not written in the clear; a command without a name is 75.
    ProgramRun refused = src.run("odbcadd " + driver_library("libsqlite3odbc.so") + ";DSN=sheslem;PWD=" + kPassword +
                                 "\n\"konec\"\nbye\n");
    EXPECT_TRUE(has_row_starting(refused.rows, "Chyba číslo 357: ODBC sheslem")) << joined(refused.rows);
    EXPECT_EQ(dir.read("odbc.ini").find("sheslem"), std::string::npos) << dir.read("odbc.ini");
    expect_no_password(dir, refused);
    ProgramRun nameless = src.run("odbcadd " + driver_library("libsqlite3odbc.so") + ";Database=x.db\n\"konec\"\nbye\n");
    EXPECT_TRUE(has_row_starting(nameless.rows, "Chyba číslo 075")) << joined(nameless.rows);
    // A driver that is neither installed nor a driver library is refused before anything is written.
    ProgramRun unknown = src.run("odbcadd NeniTakovy;DSN=nikam;Database=x.db\n\"konec\"\nbye\n");
    EXPECT_TRUE(has_row_starting(unknown.rows, "Chyba číslo 357: ODBC nikam")) << joined(unknown.rows);
    EXPECT_EQ(dir.read("odbc.ini").find("nikam"), std::string::npos) << dir.read("odbc.ini");
}

// Added, used, removed and used again within one run: the removal is seen at once.
TEST(OdbcSqlite, ARemovedDataSourceIsGoneWithinTheSameRun) {
    Workspace dir;
    Sources src(dir);
    if (!src.sqlite("CREATE TABLE zbozi(nazev VARCHAR(8), n INTEGER); INSERT INTO zbozi VALUES ('IVAN',1);"))
        GTEST_SKIP() << "SQLite's ODBC driver is not installed";
    const std::string added = std::string("{{[pridany;ann;") + kPassword + "]\\";
    ProgramRun run = src.run("odbcadd " + driver_library("libsqlite3odbc.so") + ";DSN=pridany;Database=" + dir.file("data.db") + "\n"
                             "%zuz\n" + added + "zbozi}}\npres.rda\n%\n\"precteno\"\n"
                             "odbcremove pridany\n"
                             "%zuz\n" + added + "zbozi}}\nz.rda\n%\n\"konec\"\nbye\n");
    EXPECT_TRUE(has_row(run.rows, "precteno")) << joined(run.rows);
    EXPECT_EQ(rows(dir, "pres.rda"), (std::vector<Row>{{"IVAN", 1}}));
    EXPECT_TRUE(has_row_starting(run.rows, "Chyba číslo 357: ODBC pridany")) << joined(run.rows);
    EXPECT_FALSE(has_row(run.rows, "konec"));
    expect_no_password(dir, run);
}

// The driver named as odbcinst.ini names it (ODBCSYSINI's file).
TEST(OdbcSqlite, OdbcaddTakesADriverByItsInstalledName) {
    Workspace dir;
    Sources src(dir);
    if (!src.sqlite("CREATE TABLE zbozi(nazev VARCHAR(8), n INTEGER); INSERT INTO zbozi VALUES ('HORA',3);"))
        GTEST_SKIP() << "SQLite's ODBC driver is not installed";
    dir.write_bytes("odbcinst.ini", "[Lite Driver]\nDriver=" + driver_library("libsqlite3odbc.so") + "\n");
    ProgramRun run = src.run("odbcadd Lite Driver;DSN=jmenem;Database=" + dir.file("data.db") + "\n"
                             "%zuz\n{{[jmenem;ann;" + kPassword + "]\\zbozi}}\npres.rda\n%\n\"hotovo\"\nbye\n");
    EXPECT_TRUE(has_row(run.rows, "hotovo")) << joined(run.rows);
    EXPECT_EQ(rows(dir, "pres.rda"), (std::vector<Row>{{"HORA", 3}}));
    EXPECT_NE(dir.read("odbc.ini").find("Driver=Lite Driver"), std::string::npos) << dir.read("odbc.ini");
}

// --- PostgreSQL ----------------------------------------------------------

const std::string kPg = std::string("{{[tarvo_pg;tarvo;") + kPassword + "]\\";

class OdbcPostgres : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cluster_ = new PostgresCluster(kPassword); }
    static void TearDownTestSuite() {
        delete cluster_;
        cluster_ = nullptr;
    }
    void SetUp() override {
        if (driver_library("psqlodbcw.so").empty()) GTEST_SKIP() << "PostgreSQL's ODBC driver is not installed";
        if (cluster_->bin().empty()) GTEST_SKIP() << cluster_->why_not();
        ASSERT_TRUE(cluster_->ready()) << cluster_->why_not();
    }
    static PostgresCluster* cluster_;
};
PostgresCluster* OdbcPostgres::cluster_ = nullptr;

TEST_F(OdbcPostgres, ReadsRestrictsWritesBackAndRefusesAWrongPassword) {
    PostgresCluster& pg = *cluster_;
    ASSERT_EQ(pg.psql("tarvo", "DROP TABLE IF EXISTS zbozi, kopie; CREATE TABLE zbozi(nazev varchar(8), n integer);"
                               "INSERT INTO zbozi VALUES ('IVAN',1),('CHATA',20),('HORA',3),('CESTA',40),('DŮM',5);"
                               "CREATE TABLE kopie(nazev varchar(8), n integer);").status, 0);
    Workspace dir;
    Sources src(dir);
    src.postgres(pg);
    ProgramRun run = src.run("%zuz\n" + kPg + "zbozi ¬SELECT nazev, n FROM zbozi WHERE n > 10 ORDER BY n¬}}\nvelke.rda\n%\n"
                             "%zuz\n" + kPg + "zbozi}}\n" + kPg + "kopie}}\nN<10\nN = N * 2\n%\n"
                             "\"hotovo\"\nbye\n");
    EXPECT_TRUE(has_row(run.rows, "hotovo")) << joined(run.rows);
    EXPECT_EQ(rows(dir, "velke.rda"), (std::vector<Row>{{"CHATA", 20}, {"CESTA", 40}}));
    EXPECT_EQ(pg.psql("tarvo", "SELECT nazev || ',' || n FROM kopie ORDER BY n").out, "IVAN,2\nHORA,6\nDŮM,10\n");
    expect_no_password(dir, run);

    Workspace other;
    Sources wrong(other);
    wrong.postgres(pg);
    ProgramRun refused = wrong.run("%zuz\n{{[tarvo_pg;tarvo;Spatne-Heslo-1]\\zbozi}}\nz.rda\n%\n\"konec\"\nbye\n");
    EXPECT_TRUE(has_row_starting(refused.rows, "Chyba číslo 357")) << joined(refused.rows);
    EXPECT_NE(joined(refused.rows).find("tarvo_pg"), std::string::npos) << joined(refused.rows);
    EXPECT_EQ(joined(refused.rows).find("Spatne-Heslo-1"), std::string::npos) << joined(refused.rows);
    EXPECT_FALSE(has_row(refused.rows, "konec"));
}

// Every kind of the mapping goes to the server and back as it was: texts with
// diacritics, whole numbers, decimals, dates, moments, and NULL (an empty
// text goes back as '', the other kinds as NULL).
TEST_F(OdbcPostgres, ColumnKindsGoBackAndForth) {
    PostgresCluster& pg = *cluster_;
    ASSERT_EQ(pg.psql("tarvo", "DROP TABLE IF EXISTS udalost, kopie2;"
                               "CREATE TABLE udalost(nazev varchar(10), pocet bigint, cena numeric(9,2), den date, chvile timestamp);"
                               "INSERT INTO udalost VALUES ('Žluťoučký',-7,1234.5,'2024-02-29','2024-03-01 13:45:07'),"
                               "(NULL,NULL,NULL,NULL,NULL);"
                               "CREATE TABLE kopie2 (LIKE udalost);").status, 0);
    Workspace dir;
    Sources src(dir);
    src.postgres(pg);
    ProgramRun run = src.run("%zuz\n" + kPg + "udalost}}\n" + kPg + "kopie2}}\n%\n\"hotovo\"\nbye\n");
    EXPECT_TRUE(has_row(run.rows, "hotovo")) << joined(run.rows);
    EXPECT_EQ(pg.psql("tarvo", "SELECT coalesce(nazev,'-') || ',' || coalesce(pocet::text,'-') || ',' || coalesce(cena::text,'-') || ','"
                               " || coalesce(den::text,'-') || ',' || coalesce(chvile::text,'-') FROM kopie2 ORDER BY pocet").out,
              "Žluťoučký,-7,1234.50,2024-02-29,2024-03-01 13:45:07\n,-,-,-,-\n");
}

// The operations a site's procedures use run unchanged over a table on the
// server. A table has no order of its own: `tri` over it changes no row (and
// writes nothing), and the operations that need their input in key order
// read it through the form's ORDER BY.
TEST_F(OdbcPostgres, SortRestrictJoinAndSumOverAServerTable) {
    PostgresCluster& pg = *cluster_;
    ASSERT_EQ(pg.psql("tarvo", "DROP TABLE IF EXISTS pohyb, cenik; CREATE TABLE pohyb(nazev varchar(8), n integer);"
                               "INSERT INTO pohyb VALUES ('HORA',3),('DUM',20),('HORA',4),('CESTA',40),('DUM',1);"
                               "CREATE TABLE cenik(nazev varchar(8), cena numeric(8,2));"
                               "INSERT INTO cenik VALUES ('HORA',1.5),('DUM',2),('CESTA',10);").status, 0);
    Workspace dir;
    Sources src(dir);
    src.postgres(pg);
    const std::string sorted = kPg + "pohyb ¬SELECT * FROM pohyb ORDER BY nazev, n¬}}";
    ProgramRun run = src.run("%tri\n" + kPg + "pohyb}}\nNAZEV,N\n%\n"
                             "%zuz\n" + sorted + "\nmale.rda\nN<10\n%\n"
                             "%sum\n" + sorted + "\n(NAZEV(re:8), N(dd:8)) soucty.rda\nNAZEV\nN\n%\n"
                             "%spo\n" + sorted + "\n" + kPg + "cenik ¬SELECT * FROM cenik ORDER BY nazev¬}}\n"
                             "(NAZEV(re:8), N(dd:6), CENA(dd:6:2)) spojeni.rda\nNAZEV\n%\n"
                             "\"hotovo\"\nbye\n");
    EXPECT_TRUE(has_row(run.rows, "hotovo")) << joined(run.rows);
    EXPECT_EQ(joined(run.rows).find("Aktualizace"), std::string::npos) << joined(run.rows);
    EXPECT_EQ(pg.psql("tarvo", "SELECT nazev || ',' || n FROM pohyb ORDER BY nazev, n").out, "CESTA,40\nDUM,1\nDUM,20\nHORA,3\nHORA,4\n");
    EXPECT_EQ(rows(dir, "male.rda"), (std::vector<Row>{{"DUM", 1}, {"HORA", 3}, {"HORA", 4}}));
    EXPECT_EQ(rows(dir, "soucty.rda"), (std::vector<Row>{{"CESTA", 40}, {"DUM", 21}, {"HORA", 7}}));
    EXPECT_EQ(rows(dir, "spojeni.rda"), (std::vector<Row>{{"CESTA", 40}, {"DUM", 1}, {"DUM", 20}, {"HORA", 3}, {"HORA", 4}}));
    EXPECT_EQ(numbers(dir, "spojeni.rda", "CENA"), (std::vector<std::string>{"10.00", "2.00", "2.00", "1.50", "1.50"}));
    expect_no_password(dir, run);
}

// A restricted SELECT changed by `ari` updates only the rows it fetched, by
// the primary key; every value of the table comes back as the table holds
// it (a text of 300 characters, 19-digit integers, NUMERIC(20,4) even beyond
// what a field holds, dates, moments to the microsecond, NULLs), and a row
// added from them carries them at full precision.
TEST_F(OdbcPostgres, WriteBackKeepsEveryValueAndTheRowsItNeverFetched) {
    PostgresCluster& pg = *cluster_;
    ASSERT_EQ(pg.psql("tarvo", "DROP TABLE IF EXISTS hodnoty; CREATE TABLE hodnoty(id integer PRIMARY KEY, text varchar(300),"
                               " velke bigint, presne numeric(20,4), den date, chvile timestamp, nic varchar(10), n integer);"
                               "INSERT INTO hodnoty VALUES (1, repeat('x', 299) || 'Z', 9123456789012345678, 9999999999999999.9999,"
                               " '2024-02-29', '2024-03-01 13:45:07.123456', NULL, 1),"
                               "(2, 'Žluťoučký', -9123456789012345678, 123456789012345.6789, NULL, NULL, NULL, 20),"
                               "(3, 'treti', 1, 1.5, '2000-01-01', NULL, 'x', 30);").status, 0);
    Workspace dir;
    Sources src(dir);
    src.postgres(pg);
    ProgramRun run = src.run(".es\n%ari\n" + kPg + "hodnoty ¬SELECT * FROM hodnoty WHERE n > 10¬}}\nN = N + 1\n%\n"
                             "%zuz\n" + kPg + "hodnoty ¬SELECT * FROM hodnoty WHERE id = 2¬}}\n" + kPg + "hodnoty}}+\n\nID = 4\n%\n"
                             "_openc v " + kPg + "hodnoty}}\n_read v 1\n.sets v.nic = \"novy\"\n_write v\n_closec v\n"
                             "\"hotovo '$eof'\"\nbye\n");
    EXPECT_TRUE(has_row(run.rows, "hotovo n")) << joined(run.rows);
    EXPECT_EQ(pg.psql("tarvo", "SELECT id, length(text), right(text, 1), velke, presne, coalesce(den::text, '-'),"
                               " coalesce(chvile::text, '-'), coalesce(nic, '-'), n FROM hodnoty ORDER BY id").out,
              "1|300|Z|9123456789012345678|9999999999999999.9999|2024-02-29|2024-03-01 13:45:07.123456|novy|1\n"
              "2|9|ý|-9123456789012345678|123456789012345.6789|-|-|-|21\n"
              "3|5|i|1|1.5000|2000-01-01|-|x|31\n"
              "4|9|ý|-9123456789012345678|123456789012345.6789|-|-||21\n");
    expect_no_password(dir, run);
}

// --- Reading many blocks with one processor and with two ----------------

// The program held to one processor (the first this test may use), so it
// reads every block itself; without the wrapper it fetches the next blocks
// on a second thread wherever two processors are usable.
std::string one_processor_program(const Workspace& dir) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int first = 0;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        while (first < CPU_SETSIZE - 1 && !CPU_ISSET(first, &set)) ++first;
    dir.write_bytes("one_cpu.sh", "#!/bin/sh\nexec taskset -c " + std::to_string(first) + " " + shell_quote(program_path()) + " \"$@\"\n");
    ::chmod(dir.file("one_cpu.sh").c_str(), 0755);
    return dir.file("one_cpu.sh");
}

// 80,000 rows (157 blocks of 512): texts with Czech letters, 19-digit whole
// numbers, decimals, dates (some before what a date field holds), moments,
// and NULLs in every column; and a view whose row 70,000 divides by zero.
void many_rows(const PostgresCluster& pg) {
    ASSERT_EQ(pg.psql("tarvo", "DROP VIEW IF EXISTS spatne; DROP TABLE IF EXISTS mnoho;"
                               "CREATE TABLE mnoho(id integer PRIMARY KEY, nazev varchar(20), n bigint, cena numeric(12,3),"
                               " den date, chvile timestamp);"
                               "INSERT INTO mnoho SELECT i, CASE WHEN i % 7 = 0 THEN NULL ELSE 'Žluťoučký kůň ' || i END,"
                               " CASE WHEN i % 11 = 0 THEN NULL ELSE (i * 7919 - 100000)::bigint * 1000003 END,"
                               " CASE WHEN i % 13 = 0 THEN NULL ELSE (i - 15000) * 1.125 END,"
                               " CASE WHEN i % 17 = 0 THEN NULL ELSE date '1899-06-01' + i % 40000 END,"
                               " CASE WHEN i % 19 = 0 THEN NULL ELSE timestamp '2024-01-01' + i * interval '37.25 seconds' END"
                               " FROM generate_series(1, 80000) AS i;"
                               "CREATE VIEW spatne AS SELECT id, nazev, 100 / (id - 70000) AS podil FROM mnoho;").status, 0);
}

// The four ways to read: the driver's usual whole result or its rows
// fetched from the server block by block (so a fetch itself can fail), each
// with one processor and with two.
struct ReadingWay {
    const char* source;
    bool one_processor;
};
constexpr ReadingWay kReadingWays[] = {{"tarvo_pg", false}, {"tarvo_pg", true}, {"tarvo_pgb", false}, {"tarvo_pgb", true}};

void add_sources(Sources& src, const PostgresCluster& pg) {
    src.postgres(pg);
    src.postgres(pg, "tarvo_pgb", "UseDeclareFetch=1\nFetch=1000\n");
}

std::string source_form(const char* source) { return std::string("{{[") + source + ";tarvo;" + kPassword + "]\\"; }

// The same rows make the same relation file, byte for byte, whichever way
// they were read; the texts, whole numbers and decimals are those psql
// shows, and a date before what the field holds reads empty.
TEST_F(OdbcPostgres, OneProcessorOrTwoReadTheSameRecords) {
    PostgresCluster& pg = *cluster_;
    many_rows(pg);
    const std::string expected_pairs =
        pg.psql("tarvo", "SELECT coalesce(nazev, '') || '|' || coalesce(n::text, '-1') FROM mnoho ORDER BY id").out;
    const std::string expected_prices = pg.psql("tarvo", "SELECT coalesce(cena::text, '-') FROM mnoho ORDER BY id").out;
    const std::string expected_empty_days =
        pg.psql("tarvo", "SELECT count(*) FROM mnoho WHERE den IS NULL OR den < date '1900-01-02'").out;
    std::string first_bytes;
    for (const ReadingWay& way : kReadingWays) {
        SCOPED_TRACE(std::string(way.source) + (way.one_processor ? ", one processor" : ", two processors"));
        Workspace dir;
        Sources src(dir);
        add_sources(src, pg);
        ProgramRun run = src.run("%zuz\n" + source_form(way.source) + "mnoho ¬SELECT * FROM mnoho ORDER BY id¬}}\nvse.rda\n%\n"
                                 "\"hotovo\"\nbye\n",
                                 "\"bye\" CR", way.one_processor ? one_processor_program(dir) : program_path());
        ASSERT_TRUE(has_row(run.rows, "hotovo")) << joined(run.rows);
        // The file's times of creation and change and its salt (bytes 54-67 of the header) aside.
        std::string bytes = dir.read("vse.rda");
        if (bytes.size() > 68) std::fill(bytes.begin() + 54, bytes.begin() + 68, '\0');
        if (first_bytes.empty()) {
            first_bytes = bytes;
            std::string pairs;
            for (const Row& r : rows(dir, "vse.rda")) pairs += r.first + "|" + std::to_string(r.second) + "\n";
            EXPECT_EQ(pairs, expected_pairs);
            std::string prices;
            for (const std::string& v : numbers(dir, "vse.rda", "CENA")) prices += v + "\n";
            EXPECT_EQ(prices, expected_prices);
            rel::RelationContext ctx;
            auto f = rel::RelationFile::open(dir.file("vse.rda"), ctx);
            std::vector<std::uint8_t> rec(f->record_length());
            long empty_days = 0;
            for (std::uint32_t k = 1; k <= f->record_count(); ++k) {
                f->read(k, rec.data());
                if (!rel::get_day_code(*f->structure().find("DEN"), rec.data())) ++empty_days;
            }
            EXPECT_EQ(std::to_string(empty_days) + "\n", expected_empty_days);
        } else {
            std::size_t at = 0;
            while (at < bytes.size() && at < first_bytes.size() && bytes[at] == first_bytes[at]) ++at;
            EXPECT_TRUE(bytes == first_bytes) << "the relation files differ from byte " << at << " of " << bytes.size();
        }
    }
}

// A row the server cannot give (a division by zero on row 70,000) stops the
// reading whichever way it is read, when the SELECT runs or in the middle of
// fetching: error 357 with the driver's diagnostic, the procedure goes no
// further, and no relation (nor any file of the station) is left behind.
TEST_F(OdbcPostgres, ARowTheServerCannotGiveLeavesNoRelation) {
    PostgresCluster& pg = *cluster_;
    many_rows(pg);
    for (const ReadingWay& way : kReadingWays) {
        SCOPED_TRACE(std::string(way.source) + (way.one_processor ? ", one processor" : ", two processors"));
        Workspace dir;
        Sources src(dir);
        add_sources(src, pg);
        ProgramRun run = src.run("%zuz\n" + source_form(way.source) + "spatne ¬SELECT * FROM spatne ORDER BY id¬}}\npodil.rda\n%\n"
                                 "\"konec\"\nbye\n",
                                 "\"bye\" CR", way.one_processor ? one_processor_program(dir) : program_path());
        EXPECT_TRUE(has_row_starting(run.rows, "Chyba číslo 357")) << joined(run.rows);
        EXPECT_NE(joined(run.rows).find("22012"), std::string::npos) << joined(run.rows);
        EXPECT_NE(joined(run.rows).find("division by zero"), std::string::npos) << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "konec"));
        for (const std::string& name : dir.list()) EXPECT_EQ(name.find(".rda"), std::string::npos) << name;
    }
}

// SQLite's driver too fills the sets of arrays the fetching thread moves its
// bindings to: 5,000 rows (10 blocks) read with two processors and with one
// are the table's rows in its order.
TEST(OdbcSqlite, ManyBlocksReadAsTheTableHoldsThem) {
    Workspace dir;
    Sources src(dir);
    if (!src.sqlite("CREATE TABLE mnoho(nazev VARCHAR(20), n INTEGER);"
                    "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 5000)"
                    " INSERT INTO mnoho SELECT 'řádek ' || i, i * 7 FROM c;"))
        GTEST_SKIP() << "SQLite's ODBC driver is not installed";
    const std::string expected = src.sqlite_query("SELECT nazev || '|' || n FROM mnoho ORDER BY rowid");
    ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 5000) << expected.substr(0, 200);
    for (bool one_processor : {false, true}) {
        SCOPED_TRACE(one_processor ? "one processor" : "two processors");
        const std::string out = one_processor ? "jeden.rda" : "dva.rda";
        ProgramRun run = src.run("%zuz\n" + kLite + "mnoho}}\n" + out + "\n%\n\"hotovo\"\nbye\n", "\"bye\" CR",
                                 one_processor ? one_processor_program(dir) : program_path());
        ASSERT_TRUE(has_row(run.rows, "hotovo")) << joined(run.rows);
        std::string pairs;
        for (const Row& r : rows(dir, out)) pairs += r.first + "|" + std::to_string(r.second) + "\n";
        EXPECT_EQ(pairs, expected);
    }
}

}  // namespace
}  // namespace tarvo::odbc_e2e
