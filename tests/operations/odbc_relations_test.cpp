// Tables of an ODBC data source read as relations by procedures run by the
// real program, against a private SQLite database reached through unixODBC
// and the SQLite driver (its own odbc.ini and odbcinst.ini): the default
// query and a given SQL restriction, and the errors, whose texts, screens and
// logs never show the password.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

// The odbcinst.ini written below points the driver name SQLite3 at this library.
constexpr const char* kDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
// This is given in every data-source reference; the tests search screens and files for it to prove
// it is never shown.
constexpr const char* kPassword = "Tajne-Heslo-42";

// Each OdbcDir has its own program directory with its own odbcinst.ini, odbc.ini and database
// file. ODBCSYSINI and ODBCINI, set in run(), make unixODBC read these files.
struct OdbcDir {
    ProgramDir dir;
    OdbcDir() {
        // This defines the driver name SQLite3 that the data source sklad in odbc.ini refers to.
        dir.workspace().write_bytes("odbcinst.ini", std::string("[SQLite3]\nDriver=") + kDriver + "\n");
        dir.workspace().write_bytes("odbc.ini", "[sklad]\nDriver=SQLite3\nDatabase=" + dir.file("sklad.db") + "\n");
        // Four rows: the third has no date and the fourth is NULL in every column, to show how
        // empty columns arrive in a relation.
        std::string sql =
            "CREATE TABLE zbozi (NAZEV VARCHAR(12), CENA NUMERIC(8,2), POCET INTEGER, DODANO DATE);"
            "INSERT INTO zbozi VALUES ('mouka', 12.5, 10, '2024-01-05');"
            "INSERT INTO zbozi VALUES ('cukr', 30.25, 0, '2024-02-29');"
            "INSERT INTO zbozi VALUES ('sul', 7, 3, NULL);"
            "INSERT INTO zbozi VALUES (NULL, NULL, NULL, NULL);";
        // The statements go to the sqlite3 shell inside double quotes, so they use single quotes
        // only.
        std::string command = "sqlite3 " + dir.file("sklad.db") + " \"" + sql + "\"";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    ProgramDir::Run run(const std::string& procedure) const {
        // Written as it stands: `¬` as the byte of the Windows page that quotes SQL.
        std::string bytes = procedure;
        // In UTF-8 `¬` takes two bytes and is replaced by one. The search starts again from the
        // beginning after each replacement, so the shifted text does no harm.
        for (std::size_t at; (at = bytes.find("\u00ac")) != std::string::npos;) bytes.replace(at, 2, "\xac");
        dir.workspace().write_bytes("t.cmd", bytes);
        test_support::HeadlessOptions options;
        options.environment = {"ODBCSYSINI=" + dir.workspace().path(), "ODBCINI=" + dir.file("odbc.ini")};
        // The program runs headless on the procedure t.cmd; its screen rows are joined into one
        // text for the checks.
        test_support::ProgramRun r = test_support::run_headless(dir.workspace(), "\"bye\" CR", {"t"}, options);
        return ProgramDir::Run{r.exit_code, test_support::joined(r.rows)};
    }
    // NAZEV|CENA|POCET|DODANO of every record of an own relation.
    std::vector<std::string> rows(const std::string& name) const {
        rel::RelationContext ctx;
        std::vector<std::string> out;
        // A relation the operation never made gives an empty list rather than an error, so the
        // comparison shows the difference.
        if (!dir.exists(name)) return out;
        auto f = rel::RelationFile::open(dir.file(name), ctx);
        const rel::RelationStructure& s = f->structure();
        std::vector<std::uint8_t> rec(f->record_length());
        // Records are numbered from 1.
        for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
            f->read(n, rec.data());
            auto d = rel::get_date(*s.find("DODANO"), rec.data());
            // CENA comes back as a whole number with its decimals folded in: 12.5 with two
            // decimals reads as 1250.
            auto cena = rel::get_number(*s.find("CENA"), rec.data());
            auto pocet = rel::get_number(*s.find("POCET"), rec.data());
            char line[128];
            // A missing number or date prints as -, so the all-NULL row reads |-|-|-.
            std::snprintf(line, sizeof line, "%s|%s|%s|%s", rel::get_text(*s.find("NAZEV"), rec.data()).c_str(),
                          cena ? std::to_string(*cena).c_str() : "-", pocet ? std::to_string(*pocet).c_str() : "-",
                          d ? (std::to_string(d->year) + "-" + std::to_string(d->month) + "-" + std::to_string(d->day)).c_str() : "-");
            out.push_back(line);
        }
        return out;
    }
};

// The screen is split into lines and only a whole line counts as a match, unlike a find over the
// screen text.
bool has_line(const std::string& screen, const std::string& want) {
    std::vector<std::string> all = screen_lines(screen);
    return std::find(all.begin(), all.end(), want) != all.end();
}

// This is the target structure for reads. Its field list is given in the answer, followed by the
// name of the new relation.
const char* kTarget = "(NAZEV(re:12), CENA(dd:6:2), POCET(dd:6), DODANO(da))";

TEST(OdbcRelations, ATableAndASqlRestrictionReadIntoRelations) {
    OdbcDir o;
    // The first %zuz copies the whole table into vse.rda with no selection. The second gives its
    // own query between ¬ marks, then POCET > 0 as the operation's selection.
    auto run = o.run(std::string("%zuz\n{{[sklad;;") + kPassword + "]\\zbozi}}\n" + kTarget + " vse.rda\n\n\n%\n" +
                     "%zuz\n{{[sklad;;" + kPassword + "]\\zbozi ¬SELECT * FROM zbozi WHERE CENA > 10 ORDER BY NAZEV¬}}\n" + kTarget +
                     " drahe.rda\nPOCET > 0\n\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_EQ(o.rows("vse.rda"),
              (std::vector<std::string>{"mouka|1250|10|2024-1-5", "cukr|3025|0|2024-2-29", "sul|700|3|-", "|-|-|-"}))
        << run.screen;
    // The SQL chose two rows; the selection of the operation one of them.
    EXPECT_EQ(o.rows("drahe.rda"), (std::vector<std::string>{"mouka|1250|10|2024-1-5"})) << run.screen;
}

// Returns the sqlite3 shell's output for sql, one col|col line per row, or an empty string if the
// shell cannot be started.
std::string sqlite(const std::string& db, const std::string& sql) {
    std::string out;
    FILE* p = ::popen(("sqlite3 " + db + " \"" + sql + "\"").c_str(), "r");
    if (!p) return out;
    char buf[1024];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

TEST(OdbcRelations, RelationsWrittenToATableAppendedOrAnewInOneTransaction) {
    OdbcDir o;
    o.dir.relation("zdroj.rda", {{"chleba", 3450}, {"mleko", -125}}, "NAZEV(re:12), CENA(dd:6:2))");
    const std::string table = std::string("{{[sklad;;") + kPassword + "]\\zbozi}}";
    // A + after the table reference appends the relation's rows to the table.
    auto run = o.run("%zuz\nzdroj.rda\n" + table + "+\n\n\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    const std::string query = "SELECT NAZEV, CENA, POCET, DODANO FROM zbozi ORDER BY rowid";
    // Columns the relation lacks are left NULL, so POCET and DODANO come out empty for chleba and
    // mleko.
    EXPECT_EQ(sqlite(o.dir.file("sklad.db"), query),
              "mouka|12.5|10|2024-01-05\ncukr|30.25|0|2024-02-29\nsul|7|3|\n|||\nchleba|34.5||\nmleko|-1.25||\n");
    // Anew: the rows replaced, in one transaction.
    run = o.run("%zuz\nzdroj.rda\n" + table + "\nCENA > 0\n\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_EQ(sqlite(o.dir.file("sklad.db"), query), "chleba|34.5||\n");
    // A row the table refuses (a negative price) ends the operation with 44 and
    // rolls the whole transaction back: the rows removed first are there again.
    sqlite(o.dir.file("sklad.db"), "CREATE TABLE pevne (NAZEV VARCHAR(12), CENA NUMERIC(8,2) CHECK (CENA >= 0));"
                                   "INSERT INTO pevne VALUES ('stary', 1);");
    // mleko's -1.25 breaks the CHECK of pevne. The handler at .chyba prints the error number from
    // $filerr.
    run = o.run(".onerr chyba\n%zuz\nzdroj.rda\n{{[sklad;;]\\pevne}}\n\n\n%\n.exit\n.chyba:\n.es\n\"chyba '$filerr'\"\nbye\n");
    EXPECT_NE(run.screen.find("chyba 44"), std::string::npos) << run.screen;
    EXPECT_EQ(sqlite(o.dir.file("sklad.db"), "SELECT NAZEV, CENA FROM pevne"), "stary|1\n");
}

TEST(OdbcRelations, ARelationVariableReadsATableWhoseFormHasSemicolons) {
    // The `;` of the form do not end the statement.
    OdbcDir o;
    // `_read v 2` takes the second row of the table, cukr with POCET 0.
    auto run = o.run(std::string(".es\n_openr v {{[sklad;uzivatel;") + kPassword +
                     "]\\zbozi}}; _read v 2\n\"cteno 'v.nazev' 'v.pocet'\"\n_close v\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_NE(run.screen.find("cteno cukr 0"), std::string::npos) << run.screen;
    EXPECT_EQ(run.screen.find(kPassword), std::string::npos) << run.screen;
}

TEST(OdbcRelations, SumOverATableOrderedByTheServer) {
    // The form is longer than an answer's input width: it is taken whole.
    OdbcDir o;
    // The server's ORDER BY puts the S group of 0 first, so record 1 holds cukr's 30.25 and record
    // 2 holds mouka and sul, 12.5 + 7 = 19.50. The WHERE keeps the all-NULL row out.
    auto run = o.run(std::string("%sum\n{{[sklad;;]\\zbozi ¬SELECT POCET > 0 AS S, CENA FROM zbozi WHERE POCET IS NOT NULL ORDER BY POCET > 0¬}}\n") +
                     "(S(re:1), CENA(dd:8:2)) soucty.rda\nS\nCENA\n%\n.es\n_openr v soucty.rda\n_read v 1\n"
                     "\"ne: 'v.cena'\"\n_read v 2\n\"ano: 'v.cena'\"\n_close v\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "ne: 30.25")) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "ano: 19.50")) << run.screen;
}

TEST(OdbcRelations, ErrorsNameTheSourceNeverThePassword) {
    OdbcDir o;
    // Each case holds the text for the trace, the reference, and the screen line that $filerr
    // yields.
    struct Case {
        const char* what;
        std::string reference;
        const char* line;
    } cases[] = {
        {"an unknown data source", std::string("{{[nikde;uzivatel;") + kPassword + "]\\zbozi}}", "chyba 357"},
        {"an unknown table", std::string("{{[sklad;;") + kPassword + "]\\neni}}", "chyba 44"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = o.run(".onerr chyba\n%zuz\n" + c.reference + "\n" + kTarget + " v.rda\n\n\n%\n\"hotovo\"\n.exit\n.chyba:\n.es\n\"chyba '$filerr'\"\nbye\n");
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        std::vector<std::string> lines = screen_lines(run.screen);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << run.screen;
        EXPECT_EQ(run.screen.find(kPassword), std::string::npos) << run.screen;
        // Every file in the workspace is searched except the procedure itself, which holds the
        // password as it was written.
        for (const std::string& name : o.dir.workspace().list())
            if (name != "t.cmd") EXPECT_EQ(o.dir.read(name).find(kPassword), std::string::npos) << name;
    }
    // Without .onerr the error is shown with its line: still no password on the screen or in the error log.
    auto shown = o.run(std::string("%zuz\n{{[nikde;uzivatel;") + kPassword + "]\\zbozi}}\n" + kTarget + " v.rda\n\n\n%\nbye\n");
    EXPECT_NE(shown.screen.find("357"), std::string::npos) << shown.screen;
    EXPECT_EQ(shown.screen.find(kPassword), std::string::npos) << shown.screen;
    EXPECT_EQ(o.dir.read("chb000.his").find(kPassword), std::string::npos) << o.dir.read("chb000.his");
}

// A private PostgreSQL cluster in a temporary directory, listening on a
// Unix socket there and a free loopback port, run by an unprivileged user
// (the server refuses root) and stopped when the object goes.
class PrivateCluster {
public:
    // Each step that fails returns early, leaving running_ false so that the test skips.
    PrivateCluster() {
        bin_ = find_bin();
        if (bin_.empty()) return;
        char pattern[] = "/tmp/tarvo-pg-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        dir_ = pattern;
        // When run as root, every server command goes through runuser, and the directory's owner
        // is changed first.
        as_ = ::getuid() == 0 ? "runuser -u nobody -- " : "";
        if (::getuid() == 0 && ::chown(dir_.c_str(), 65534, 65534) != 0) return;
        port_ = free_port();
        // With trust authentication and the user tarvo, psql and the driver connect without a
        // password check.
        if (std::system((as_ + bin_ + "/initdb -D " + dir_ + "/data --auth=trust -U tarvo > " + dir_ + "/initdb.log 2>&1").c_str()) != 0) return;
        // -w waits until the server is up and timeout bounds that wait. The server listens on a
        // socket in dir_ and on the loopback port.
        const std::string start = as_ + "timeout 60 " + bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -o \"-k " + dir_ +
                                  " -p " + std::to_string(port_) + " -c listen_addresses=127.0.0.1\" start > /dev/null 2>&1";
        running_ = std::system(start.c_str()) == 0;
    }
    ~PrivateCluster() {
        // The server is stopped before its directory is removed.
        if (running_) std::system((as_ + "timeout 60 " + bin_ + "/pg_ctl -D " + dir_ + "/data -m fast -w stop > /dev/null 2>&1").c_str());
        std::error_code ignored;
        // The error_code overload keeps remove_all from throwing inside the destructor.
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    bool running() const { return running_; }
    const std::string& socket_dir() const { return dir_; }
    int port() const { return port_; }
    // psql's answer to `sql` in the database `db`, unaligned.
    std::string psql(const std::string& db, const std::string& sql) const {
        std::string out;
        // -X skips the startup file, -A gives unaligned output and -t prints rows only, so answers
        // compare as plain text; 2>&1 keeps errors in the answer.
        const std::string command = "psql -X -A -t -h " + dir_ + " -p " + std::to_string(port_) + " -U tarvo -d " + db + " -c \"" + sql + "\" 2>&1";
        FILE* p = ::popen(command.c_str(), "r");
        if (!p) return out;
        char buf[1024];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
        return out;
    }

private:
    static std::string find_bin() {
        // The newest version found, from 20 down to 11, is used.
        for (int version = 20; version >= 11; --version) {
            std::string bin = "/usr/lib/postgresql/" + std::to_string(version) + "/bin";
            if (::access((bin + "/initdb").c_str(), X_OK) == 0) return bin;
        }
        return {};
    }
    // Binding to port 0 lets the kernel choose a free port. The socket is closed again, so the
    // port is not held for the server. 54329 is used if binding fails.
    static int free_port() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 54329;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        if (fd >= 0) ::close(fd);
        return port;
    }
    std::string bin_, dir_, as_;
    int port_ = 0;
    bool running_ = false;
};

TEST(OdbcRelations, APostgreSqlTableReadWrittenBackAndRolledBack) {
    PrivateCluster pg;
    if (!pg.running()) GTEST_SKIP() << "no PostgreSQL server to start";
    // psql answers a successful CREATE DATABASE with exactly this line.
    ASSERT_EQ(pg.psql("postgres", "CREATE DATABASE sklad"), "CREATE DATABASE\n");
    pg.psql("sklad", "CREATE TABLE zbozi (NAZEV VARCHAR(12), CENA NUMERIC(8,2), POCET INTEGER, DODANO DATE);"
                     "INSERT INTO zbozi VALUES ('mouka', 12.5, 10, '2024-01-05'), ('cukr', 30.25, 0, '2024-02-29');"
                     "CREATE TABLE pevne (NAZEV VARCHAR(12), CENA NUMERIC(8,2) CHECK (CENA >= 0));"
                     "INSERT INTO pevne VALUES ('stary', 1);");
    ProgramDir dir;
    dir.workspace().write_bytes("odbcinst.ini", "[PostgreSQL]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n");
    // Servername is the socket directory, so the driver connects over the Unix socket.
    dir.workspace().write_bytes("odbc.ini", "[pg]\nDriver=PostgreSQL\nServername=" + pg.socket_dir() +
                                                "\nPort=" + std::to_string(pg.port()) + "\nDatabase=sklad\n");
    dir.relation("zdroj.rda", {{"chleba", 3450}, {"mleko", -125}}, "NAZEV(re:12), CENA(dd:6:2))");
    const std::string table = std::string("{{[pg;tarvo;") + kPassword + "]\\";
    // Three operations in one procedure: a read with CENA > 20, an append of the records passing
    // CENA > 0, and a replacement of pevne that mleko's negative price breaks.
    dir.write("t.cmd", "%zuz\n" + table + "zbozi}}\n" + kTarget + " vse.rda\nCENA > 20\n\n%\n"
                       "%zuz\nzdroj.rda\n" + table + "zbozi}}+\nCENA > 0\n\n%\n"
                       ".onerr chyba\n%zuz\nzdroj.rda\n" + table + "pevne}}\n\n\n%\n.exit\n.chyba:\n.es\n\"chyba '$filerr'\"\nbye\n");
    test_support::HeadlessOptions options;
    options.environment = {"ODBCSYSINI=" + dir.workspace().path(), "ODBCINI=" + dir.file("odbc.ini")};
    test_support::ProgramRun r = test_support::run_headless(dir.workspace(), "\"bye\" CR", {"t"}, options);
    const std::string screen = test_support::joined(r.rows);
    EXPECT_EQ(r.exit_code, 0) << screen;
    // Read with the operation's selection; appended; the refused row rolled the replacement back.
    rel::RelationContext ctx;
    ASSERT_TRUE(dir.exists("vse.rda")) << screen;
    // Only cukr, at 30.25, passes CENA > 20.
    EXPECT_EQ(rel::RelationFile::open(dir.file("vse.rda"), ctx)->record_count(), 1u);
    // chleba is appended with POCET and DODANO NULL; mleko was kept out by the selection.
    // PostgreSQL shows NUMERIC(8,2) with two decimals, so 34.5 reads 34.50.
    EXPECT_EQ(pg.psql("sklad", "SELECT NAZEV, CENA, POCET, DODANO FROM zbozi ORDER BY NAZEV"),
              "chleba|34.50||\ncukr|30.25|0|2024-02-29\nmouka|12.50|10|2024-01-05\n");
    EXPECT_NE(screen.find("chyba 44"), std::string::npos) << screen;
    EXPECT_EQ(pg.psql("sklad", "SELECT NAZEV, CENA FROM pevne"), "stary|1.00\n");
    EXPECT_EQ(screen.find(kPassword), std::string::npos) << screen;
}

}  // namespace
}  // namespace tarvo::ops_e2e
