// Records of dBase tables as a site's data holds them: names that begin with
// Czech letters, records marked deleted with `*`, memos. Tables are written
// by the `dbf` library, the real program reads and changes them from
// procedures, and `dbfread` reads the result back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "relations/codecs/field_values.h"
#include "relations/indexes/index_file.h"
#include "relations/structure/text_definition.h"
#include "tests/operations/dbase_peer.h"
#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

const std::vector<std::string> kWritten = {
    " |Čaj|10.00|20240501|čaj zelený", "*|Šunka|20.00|20240501|smazaná", " |Žluťoučký|30.00|20240501|kůň",
    "*|Řepa|40.00|20240501|", " |mouka|50.00|20240501|hladká"};

bool has_line(const std::string& screen, const std::string& want) {
    std::vector<std::string> all = screen_lines(screen);
    return std::find(all.begin(), all.end(), want) != all.end();
}

std::string text_field(const rel::RelationFile& f, const char* name, const std::uint8_t* rec) {
    std::string t = to_utf8(rel::get_text(*f.structure().find(name), rec));
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
}

// Every reader skips exactly the records marked `*`: walking and searching
// with a relation variable, sum(), `zuz` into a relation (memos with them),
// an index built over the table.
TEST(DbaseRecords, OnlyTheRecordsMarkedWithAStarAreDeletedWhateverTheirNamesBeginWith) {
    for (const char* kind : {"db3", "fp"}) {
        SCOPED_TRACE(kind);
        ProgramDir dir;
        shell(dbase_peer() + " czech " + kind + " " + dir.file("c.dbf"));
        ASSERT_EQ(peer_lines(dir.file("c.dbf")), kWritten);
        auto run = dir.run(
            ".es\n_openr k c.dbf\n_read k 0\n\"cteni '$strlen'\"\n_read k 0\n\"cteni '$strlen'\"\n_read k 0\n\"cteni '$strlen'\"\n"
            "_read k 0\n\"konec '$eof'\"\n_close k\n"
            "_openr k c.dbf\n_find k CENA > 15\n\"nalezeno '$strlen'\"\n_close k\n"
            ".setn s = sum(\"c.dbf\",\"CENA\",0)\n.setn n = sum(\"c.dbf\",\"CENA\",1)\n\"souhrn 's' 'n'\"\n"
            "%zuz\nc.dbf\n(NAZEV(re:10), CENA(dd:6:2), POZN(me)) v.rda\n\n\n%\n"
            "%ind\nc.dbf\nc.ind\nCENA-\n%\nbye\n");
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        for (const char* line : {"cteni 1", "cteni 3", "cteni 5", "konec y", "nalezeno 3", "souhrn 90.00 3"})
            EXPECT_TRUE(has_line(run.screen, line)) << line << "\n" << run.screen;

        rel::RelationContext ctx;
        ASSERT_TRUE(dir.exists("v.rda")) << run.screen;
        auto v = rel::RelationFile::open(dir.file("v.rda"), ctx);
        std::vector<std::string> copied;
        std::vector<std::uint8_t> rec(v->record_length());
        for (std::uint32_t n = 1; n <= v->record_count(); ++n) {
            v->read(n, rec.data());
            copied.push_back(text_field(*v, "NAZEV", rec.data()) + "|" + to_utf8(v->read_memo(*v->structure().find("POZN"), rec.data())));
        }
        EXPECT_EQ(copied, (std::vector<std::string>{"Čaj|čaj zelený", "Žluťoučký|kůň", "mouka|hladká"}));

        ASSERT_TRUE(dir.exists("c.ind")) << run.screen;
        EXPECT_EQ(rel::IndexFile::open(dir.file("c.ind"), ctx)->record_numbers(), (std::vector<std::uint32_t>{5, 3, 1}));
        EXPECT_EQ(peer_lines(dir.file("c.dbf")), kWritten);
    }
}

// `ari` writes every valid record back in place under the table's lock: the
// deleted ones, the memos and the count as they were.
TEST(DbaseRecords, ArithmeticUpdateRewritesTheValidRecordsInPlace) {
    for (const char* kind : {"db3", "fp"}) {
        SCOPED_TRACE(kind);
        ProgramDir dir;
        shell(dbase_peer() + " czech " + kind + " " + dir.file("c.dbf"));
        const std::string count = shell(dbase_peer() + " count " + dir.file("c.dbf"));
        auto run = dir.run("%ari\nc.dbf\nCENA = CENA + 1.5\n%\n\"hotovo\"\nbye\n");
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_TRUE(has_line(run.screen, "hotovo")) << run.screen;
        EXPECT_EQ(peer_lines(dir.file("c.dbf")),
                  (std::vector<std::string>{" |Čaj|11.50|20240501|čaj zelený", "*|Šunka|20.00|20240501|smazaná",
                                            " |Žluťoučký|31.50|20240501|kůň", "*|Řepa|40.00|20240501|",
                                            " |mouka|51.50|20240501|hladká"}));
        EXPECT_EQ(shell(dbase_peer() + " count " + dir.file("c.dbf")), count);  // the header's count, the end mark as it was
    }
}

// An existing record locked, changed and written back through a relation
// variable; a record inserted before it (every later record moves up).
TEST(DbaseRecords, ALockedRecordIsRewrittenAndARecordInserted) {
    ProgramDir dir;
    shell(dbase_peer() + " czech db3 " + dir.file("c.dbf"));
    auto run = dir.run(
        ".es\n_openrw k c.dbf\n_read k 3\n_lock k\n\"zamek '$eof' '$filerr'\"\nk.CENA = 33.25\nk.NAZEV = \"Žluťásek\"\n"
        "_write k 3\n_unlock k\n"
        "_read k 1\nk.NAZEV = \"Ďobrý\"\n_insert k 1\n\"vlozeno '$eof'\"\n_close k\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "zamek n 0")) << run.screen;
    EXPECT_EQ(peer_lines(dir.file("c.dbf")),
              (std::vector<std::string>{" |Ďobrý|10.00|20240501|čaj zelený", " |Čaj|10.00|20240501|čaj zelený",
                                        "*|Šunka|20.00|20240501|smazaná", " |Žluťásek|33.25|20240501|kůň",
                                        "*|Řepa|40.00|20240501|", " |mouka|50.00|20240501|hladká"}));
}

// The record lock is the table's own lock as another program sees it:
// while another program holds it, `_lock` is refused ($filerr 3) and the
// record is left unlocked; once it lets go, `_lock` succeeds.
TEST(DbaseRecords, TheLockIsTheTablesOwnLockAsOtherProgramsSeeIt) {
    ProgramDir dir;
    shell(dbase_peer() + " czech db3 " + dir.file("c.dbf"));
    const std::string holder =
        "import fcntl, os, sys\n"
        "f = open(sys.argv[1], 'r+b')\n"
        "fcntl.lockf(f, fcntl.LOCK_EX, 1, 0x7FFFFFFE, 0)\n"
        "open(sys.argv[2], 'w').close()\n"
        "sys.stdin.read()\n";
    const std::string procedure = ".es\n_openrw k c.dbf\n_read k 1\n_lock k\n\"zamek '$eof' '$filerr'\"\n_close k\nbye\n";
    {
        test_support::Running other(dir.workspace().path(), {"-c", holder, dir.file("c.dbf"), dir.file("drzi")}, {},
                                    "/usr/bin/python3");
        for (int i = 0; i < 500 && !dir.exists("drzi"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(dir.exists("drzi"));
        auto refused = dir.run(procedure);
        EXPECT_EQ(refused.exit_code, 0) << refused.screen;
        EXPECT_TRUE(has_line(refused.screen, "zamek y 3")) << refused.screen;
        other.close_input();
        EXPECT_EQ(other.finish(20).exit_code, 0);
    }
    auto locked = dir.run(procedure);
    EXPECT_TRUE(has_line(locked.screen, "zamek n 0")) << locked.screen;
}

// A table made anew under its name by `zuz`: its records and memos come from
// the source, and a relation made from it without a definition takes the
// table's fields (names of eleven characters kept).
TEST(DbaseRecords, CopiesKeepMemosAndNamesAndTakeTheTablesFields) {
    ProgramDir dir;
    shell(dbase_peer() + " czech fp " + dir.file("c.dbf"));
    auto run = dir.run(
        "%zuz\nc.dbf\nkopie.dbf\n\n\n%\n"
        "%zuz\nc.dbf\nnova.rda\n\n\n%\n"
        "%zuz\nnova.rda\n(NAZEV, CENA, DLOUHEJMENO(dd:6:2), POZN) dlouhe.dbf\n\nDLOUHEJMENO = CENA * 2\n%\n"
        "%zuz\ndlouhe.dbf\n(NAZEV(re:10), DLOUHEJMENO(dd:6:2)) zpet.rda\n\n\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_EQ(peer_lines(dir.file("kopie.dbf")),
              (std::vector<std::string>{" |Čaj|10.00|20240501|čaj zelený", " |Žluťoučký|30.00|20240501|kůň",
                                        " |mouka|50.00|20240501|hladká"}));
    rel::RelationContext ctx;
    ASSERT_TRUE(dir.exists("nova.rda")) << run.screen;
    auto nova = rel::RelationFile::open(dir.file("nova.rda"), ctx);
    ASSERT_EQ(nova->record_count(), 3u);
    std::vector<std::uint8_t> rec(nova->record_length());
    nova->read(2, rec.data());
    EXPECT_EQ(text_field(*nova, "NAZEV", rec.data()), "Žluťoučký");
    EXPECT_EQ(rel::get_number_value(*nova->structure().find("CENA"), rec.data())->scaled(), 3000);
    EXPECT_EQ(to_utf8(nova->read_memo(*nova->structure().find("POZN"), rec.data())), "kůň");
    EXPECT_EQ(nova->structure().find("vm"), nullptr);

    ASSERT_TRUE(dir.exists("zpet.rda")) << run.screen;
    auto zpet = rel::RelationFile::open(dir.file("zpet.rda"), ctx);
    ASSERT_EQ(zpet->record_count(), 3u);
    zpet->read(3, rec.data());
    EXPECT_EQ(text_field(*zpet, "NAZEV", rec.data()), "mouka");
    EXPECT_EQ(rel::get_number(*zpet->structure().find("DLOUHEJMENO"), rec.data()), 10000);
}

// `cob` describes a table as its file holds it: the binary fields of Visual
// FoxPro at their places and lengths, then the deletion field and the
// deletion byte.
TEST(DbaseRecords, CobDescribesTheBinaryFieldsAtTheirPlacesInTheFile) {
    ProgramDir dir;
    shell(dbase_peer() + " binary " + dir.file("b.dbf"));
    auto run = dir.run("%cob\nb.dbf\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    ASSERT_TRUE(dir.exists("b.rdf")) << run.screen;
    const std::string text = dir.read("b.rdf");
    EXPECT_EQ(text.substr(0, text.find('\n')), "17# 6");
    EXPECT_NE(text.find("\nvm            1    1  14    1 32   1 13\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nfilerr 2/1 1 0 1 32 1 0\n"), std::string::npos) << text;
    rel::RelationStructure s = rel::parse_text_definition(text, rel::DefinitionOptions{});
    struct Place {
        const char* name;
        int first_byte, width;
    } places[] = {{"ID", 1, 4}, {"CASTKA", 5, 8}, {"KDY", 13, 8}, {"CISLO", 21, 8}, {"NAZEV", 29, 5}, {"filerr", 0, 1}};
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        const rel::FieldDescriptor* f = s.find(p.name);
        ASSERT_NE(f, nullptr) << text;
        EXPECT_EQ(f->first_byte(), p.first_byte);
        EXPECT_EQ(f->width(), p.width);
    }
    EXPECT_EQ(s.record_bytes, 34u);
}

// A value a binary field of Visual FoxPro cannot hold is error 57 before the
// record is written (99999999999 is not wrapped into an integer field); the
// independent reader finds the table as it was, then the largest integer.
TEST(DbaseRecords, AValueBeyondABinaryFieldIsRefusedNotWrapped) {
    struct Case {
        const char* assignment;
        const char* shown;
        const char* ids;  // as the independent reader reads them
    };
    const Case cases[] = {
        {"v.ID = 99999999999", "chyba 57", "[7]\n"},
        {"v.ID = -2147483649", "chyba 57", "[7]\n"},
        {"v.CASTKA = 999999999999999.9999", "chyba 57", "[7]\n"},
        {"v.ID = 2147483647", "zapsano", "[7, 2147483647]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        ProgramDir dir;
        shell(dbase_peer() + " binary " + dir.file("b.dbf"));
        auto run = dir.run(std::string(".es\n.onerr chyba\n_openw v b.dbf\n_null v\n") + c.assignment +
                           "\nv.NAZEV = \"x\"\n_write v 0\n\"zapsano\"\n_close v\nbye\n.chyba:\n\"chyba '$filerr'\"\n"
                           "_close v\nbye\n");
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_TRUE(has_line(run.screen, c.shown)) << run.screen;
        EXPECT_EQ(shell("/usr/bin/python3 -c \"import dbfread, sys; print([r['ID'] for r in dbfread.DBF(sys.argv[1], ignore_missing_memofile=True)])\" " +
                        dir.file("b.dbf")),
                  c.ids);
    }
}

// A file of foreign records whose records end in CR LF inside their length
// (flag "): a record locked, rewritten and read back in step.
TEST(DbaseRecords, AForeignRecordWithItsLineEndIsLockedAndRewrittenInPlace) {
    ProgramDir dir;
    dir.write("pokl.rsc", "16\"\nDOKLAD zn 1 6\nCASTKA kn 7 8 2\n");
    dir.workspace().write_bytes("pokl.txt", "00000100012.50\r\n000002-0003.25\r\n00000300100.00\r\n");
    auto run = dir.run(".es\n%cob\npokl.rsc\n%\n"
                       "_openrw f pokl\" pokl.txt\n_read f 2\n_lock f\n\"zamek '$eof' '$filerr'\"\nf.DOKLAD = \"000009\"\n"
                       "_write f 2\n_unlock f\n_read f 3\n.sets d = [f.DOKLAD]\n\"treti 'd'\"\n_close f\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "zamek n 0")) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "treti 000003")) << run.screen;
    EXPECT_EQ(dir.read("pokl.txt"), "00000100012.50\r\n000009-0003.25\r\n00000300100.00\r\n");
}

// A memo pointer of more digits than any block number (a wide memo field of
// another program) read by `_savebig`: the memo cannot be read (186, the
// damaged record's 58 in its text) and `.onerr` takes it; the run goes on.
TEST(DbaseRecords, AMemoPointerOfTooManyDigitsIsAnErrorOfTheStatement) {
    ProgramDir dir;
    std::string head(32, '\0');
    head[0] = static_cast<char>(0x83), head[4] = 1, head[8] = 65, head[10] = 26;
    std::string field(32, '\0');
    field[0] = 'M', field[11] = 'M', field[16] = 25;
    dir.workspace().write_bytes("w.dbf", head + field + "\r" + " 1234567890123456789012345" + "\x1a");
    std::string memo(512, '\0');
    memo[0] = 1;
    dir.workspace().write_bytes("w.dbt", memo);
    auto run = dir.run(".es\n.onerr chyba\n_openr k w.dbf\n_read k 1\n_savebig k.M m.txt\n\"ulozeno\"\nbye\n"
                       ".chyba:\n\"chyba '$filerr'\"\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    EXPECT_TRUE(has_line(run.screen, "chyba 186")) << run.screen;
}

}  // namespace
}  // namespace tarvo::ops_e2e
