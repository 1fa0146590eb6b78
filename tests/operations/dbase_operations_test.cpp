// dBase tables used by procedures run by the real program, checked against
// an independent library: tables written by `dbf` read into relations by an
// operation and through a relation variable (memos with `_savebig`),
// relations written as dBase tables by an operation and appended to, both
// read back by `dbfread`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/operations/dbase_peer.h"
#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

// Splits each line of the independent reader's dump into at most five cells: the deletion mark,
// then NAZEV, CENA, DEN and POZN.
std::vector<std::vector<std::string>> peer_rows(const std::string& path) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : peer_lines(path)) {
        std::vector<std::string> cells;
        std::size_t at = 0;
        // Stops after four bars, so a memo that holds '|' stays in one fifth cell. For example, "
        // |Novy|12.50||qq|q" gives {" ", "Novy", "12.50", "", "qq|q"}.
        for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos && cells.size() < 4; at = bar + 1)
            cells.push_back(line.substr(at, bar - at));
        // The rest after the last split is always added, so a line without bars still gives one
        // cell.
        cells.push_back(line.substr(at));
        out.push_back(cells);
    }
    return out;
}

// Each kind of table (dBase III, FoxPro, Visual FoxPro) is written by the other library, copied by
// `zuz`, and has two memos saved through `_openr`. The results are compared with the independent
// reader's view.
TEST(DbaseOperations, ProceduresReadTablesOfAnotherLibraryAsTheIndependentReaderDoes) {
    for (const char* kind : {"db3", "fp", "vfp"}) {
        SCOPED_TRACE(kind);
        ProgramDir dir;
        shell(dbase_peer() + " write " + kind + " " + dir.file("kniha.dbf"));
        // The valid records into a relation of this system; the memos of
        // records 7 (100 bytes) and 13 (2000 bytes) saved through a relation variable.
        auto run = dir.run("%zuz\nkniha.dbf\n(NAZEV(re:10), CENA(dd:6:2), DEN(da)) vyber.rda\nvm == 0\n\n%\n"
                           "_openr k kniha.dbf\n_read k 7\n_savebig k.POZN m7.txt\n_read k 13\n_savebig k.POZN m13.txt\n_close k\nbye\n");
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        // Indexes 6 and 12 below are records 7 and 13 counted from zero, so the reader must see
        // all 13 records, deleted ones included.
        std::vector<std::vector<std::string>> theirs = peer_rows(dir.file("kniha.dbf"));
        ASSERT_EQ(theirs.size(), 13u);
        rel::RelationContext ctx;
        ASSERT_TRUE(dir.exists("vyber.rda")) << run.screen;
        auto f = rel::RelationFile::open(dir.file("vyber.rda"), ctx);
        std::vector<std::string> ours, want;
        std::vector<std::uint8_t> rec(f->record_length());
        const rel::RelationStructure& s = f->structure();
        // Builds each copied record in the reader's "NAZEV|CENA|DEN" form. CENA is held in
        // hundredths, so 1250 prints as 12.50. A missing date prints as 00000000.
        for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
            f->read(n, rec.data());
            auto d = rel::get_date(*s.find("DEN"), rec.data());
            char line[96];
            std::snprintf(line, sizeof line, "%s|%.2f|%04d%02d%02d", rel::get_text(*s.find("NAZEV"), rec.data()).c_str(),
                          static_cast<double>(rel::get_number(*s.find("CENA"), rec.data()).value_or(0)) / 100.0, d ? d->year : 0,
                          d ? d->month : 0, d ? d->day : 0);
            ours.push_back(line);
        }
        // Only records whose deletion mark is a blank are expected in the relation, in file order.
        for (const auto& r : theirs)
            if (r[0] == " ") want.push_back(r[1] + "|" + r[2] + "|" + r[3]);
        EXPECT_EQ(ours, want);
        EXPECT_EQ(dir.read("m7.txt"), theirs[6][4]);
        EXPECT_EQ(dir.read("m13.txt"), theirs[12][4]);
    }
}

// The first `zuz` makes vystup.dbf from the relation. The second, with `+` after the name, appends
// only the records that meet `N > 0`.
TEST(DbaseOperations, RelationsWrittenAsDbaseTablesAndAppendedToAreReadByTheIndependentReader) {
    ProgramDir dir;
    dir.relation("zdroj.rda", {{"mouka", 1250}, {"cukr", -75}, {"sul", 0}});
    // Of 1250, -75 and 0, only "mouka" passes `N > 0`, so the table ends with three records and
    // then mouka again.
    auto run = dir.run("%zuz\nzdroj.rda\nvystup.dbf\n\n\n%\n%zuz\nzdroj.rda\nvystup.dbf+\nN > 0\n\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    std::vector<std::vector<std::string>> theirs = peer_rows(dir.file("vystup.dbf"));
    std::vector<std::string> got;
    // The deletion mark is glued to the name, so a valid record reads " mouka".
    for (const auto& r : theirs) got.push_back(r[0] + r[1] + "|" + r[2]);
    // dd:6 without decimals: whole numbers.
    EXPECT_EQ(got, (std::vector<std::string>{" mouka|1250.00", " cukr|-75.00", " sul|0.00", " mouka|1250.00"}));
    // The reader's count must agree with the four records it dumped.
    EXPECT_EQ(shell(dbase_peer() + " count " + dir.file("vystup.dbf")), "4 end\n");
    // Nothing of the station's temporary files is left beside it.
    EXPECT_EQ(dir.workspace().list("$$"), std::vector<std::string>{});
}

// Two records, each with a 700-byte memo, are appended with `_write v 0` to tables written by the
// other library. The records already there must be left untouched.
TEST(DbaseOperations, RecordsAndMemosWrittenThroughARelationVariableAreSeenByTheIndependentReader) {
    for (const char* kind : {"db3", "db4", "fp"}) {
        SCOPED_TRACE(kind);
        ProgramDir dir;
        shell(dbase_peer() + " write " + kind + " " + dir.file("kniha.dbf"));
        std::vector<std::vector<std::string>> before = peer_rows(dir.file("kniha.dbf"));
        const std::string memo(700, 'q');
        dir.workspace().write_bytes("memo.txt", memo);
        auto run = dir.run("_openw v kniha.dbf\nv.NAZEV = \"Novy\"\nv.CENA = 12.5\n_loadbig v.POZN memo.txt\n_write v 0\n"
                           "v.NAZEV = \"Druhy\"\nv.CENA = -0.25\n_loadbig v.POZN memo.txt\n_write v 0\n_close v\nbye\n");
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        std::vector<std::vector<std::string>> after = peer_rows(dir.file("kniha.dbf"));
        ASSERT_EQ(after.size(), before.size() + 2) << run.screen;
        // Every record the reader saw before must come back unchanged and in the same place.
        EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
        // DEN is never assigned, so the reader sees it empty.
        EXPECT_EQ(after[before.size()], (std::vector<std::string>{" ", "Novy", "12.50", "", memo}));
        EXPECT_EQ(after[before.size() + 1], (std::vector<std::string>{" ", "Druhy", "-0.25", "", memo}));
        // 15 is the reader's count after the two appends: the records dumped before, plus two.
        EXPECT_EQ(shell(dbase_peer() + " count " + dir.file("kniha.dbf")), "15 end\n");
    }
}

// Matches only a whole screen line, so "chyba 4" does not match "chyba 44".
bool has_line(const std::string& screen, const std::string& want) {
    std::vector<std::string> all = screen_lines(screen);
    return std::find(all.begin(), all.end(), want) != all.end();
}

// Foreign records are read through a description that `cob` turns into pokl.rdf. They are
// restricted by `cmt` and written back by `zuz`, once with line ends (`"`) and once without (`<`).
TEST(DbaseOperations, ForeignRecordsThroughTheirDescriptionConvertedAndWrittenBack) {
    ProgramDir dir;
    // Records of 25 bytes whose last two are CR LF; the last one without them.
    dir.write("pokl.rsc", "25\"\nDOKLAD zn 1 6\nMEZERA xx 7 1\nCASTKA kn 8 8 2\nDEN da 16 8\n");
    dir.workspace().write_bytes("pokl.txt", "000001 00012.5020240105\r\n000002 -0003.2520240230\r\n000003 00100.0020241231");
    auto run = dir.run("%cob\npokl.rsc\n%\n"
                       "%cmt\npokl.txt\npokl\"\n(DOKLAD(re:6), CASTKA(dd:6:2), DEN(da)) doklady.rda\nCASTKA > 0\n\n%\n"
                       "%zuz\ndoklady.rda\npokl\" vystup.txt\n\n\n%\n"
                       "%zuz\ndoklady.rda\npokl< bez.txt\n\n\n%\nbye\n");
    EXPECT_EQ(run.exit_code, 0) << run.screen;
    ASSERT_TRUE(dir.exists("pokl.rdf")) << run.screen;
    rel::RelationContext ctx;
    ASSERT_TRUE(dir.exists("doklady.rda")) << run.screen;
    auto f = rel::RelationFile::open(dir.file("doklady.rda"), ctx);
    // Record 2 has -3.25, so `CASTKA > 0` leaves only records 1 and 3.
    ASSERT_EQ(f->record_count(), 2u) << run.screen;
    std::vector<std::uint8_t> rec(f->record_length());
    const rel::RelationStructure& s = f->structure();
    f->read(2, rec.data());
    EXPECT_EQ(rel::get_text(*s.find("DOKLAD"), rec.data()), "000003");
    // 100.00 with two decimals is held as 10000 hundredths.
    EXPECT_EQ(rel::get_number(*s.find("CASTKA"), rec.data()), 10000);
    EXPECT_EQ(rel::get_date(*s.find("DEN"), rec.data()), (rel::CivilDate{2024, 12, 31}));
    // Written back in the description's layout, each record exactly 25 bytes:
    // the skipped byte blank, CR LF in the last two, or blanks without a line end.
    EXPECT_EQ(dir.read("vystup.txt"), "000001    12.5020240105\r\n000003   100.0020241231\r\n");
    EXPECT_EQ(dir.read("bez.txt"), "000001    12.5020240105  000003   100.0020241231  ");
}

// Each failing procedure must jump to `.chyba` and show the file error number its case expects.
TEST(DbaseOperations, ConverterAndTableErrorsKeepTheirNumbers) {
    ProgramDir dir;
    // A header of three bytes, too short for the 32-byte dBase header.
    dir.workspace().write_bytes("kratka.dbf", std::string("\x03\x7c\x01", 3));
    std::string memo_table(32, '\0');
    memo_table[0] = static_cast<char>(0x83);
    // The header length is 65 (a 32-byte header, one 32-byte field descriptor and the CR end
    // mark). The record length is 11 (the deletion byte and a 10-byte memo field). The count stays
    // zero.
    memo_table[8] = 65, memo_table[10] = 11;
    std::string field(32, '\0');
    // A field named M of type M (memo) with width 10. No memo file is written beside the table.
    field[0] = 'M', field[11] = 'M', field[16] = 10;
    dir.workspace().write_bytes("bezmema.dbf", memo_table + field + "\r\x1a");
    dir.write("spatny.rsc", "10\nA qq 1 4\n");
    struct Case {
        const char* what;
        std::string procedure;
        const char* line;
    } cases[] = {
        {"cob of a missing file", "%cob\nchybi.dbf\n%\n", "chyba 44"},
        {"cob of a damaged header", "%cob\nkratka.dbf\n%\n", "chyba 43"},
        {"cob of a description it cannot read", "%cob\nspatny.rsc\n%\n", "chyba 104"},
        {"a damaged header read by an operation", "%zuz\nkratka.dbf\n(A(re:4)) v.rda\n\n\n%\n", "chyba 43"},
        {"a memo file that is missing", "%zuz\nbezmema.dbf\n(A(re:4)) v.rda\n\n\n%\n", "chyba 111"},
        {"cmt of a missing foreign file", "%cmt\nchybi.txt\nspatny\n(A(re:4)) v.rda\n\n\n%\n", "chyba 44"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `.onerr chyba` sends any failing statement to the label, which prints $filerr. "hotovo"
        // appears only when the case's procedure did not fail.
        auto run = dir.run(".onerr chyba\n" + c.procedure + "\"hotovo\"\n.exit\n.chyba:\n.es\n\"chyba '$filerr'\"\nbye\n");
        EXPECT_EQ(run.exit_code, 0) << run.screen;
        EXPECT_TRUE(has_line(run.screen, c.line)) << run.screen;
        EXPECT_FALSE(has_line(run.screen, "hotovo")) << run.screen;
    }
}

}  // namespace
}  // namespace tarvo::ops_e2e
