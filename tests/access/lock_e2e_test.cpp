// Record locks of procedures end to end: the lock-read-change-write pattern
// of several stations (real processes of the program on one relation), a
// _lock right after the procedure's own _write, a full lock table, and a
// relation closed while its lock is held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "tests/access/item_fixture.h"
#include "tests/support/program_run.h"

namespace tarvo::access_locks_e2e {
namespace {

using access_fixture::write_items;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

std::int64_t code_of(const Workspace& dir, std::uint32_t n) {
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file("item.rda"), ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    f->read(n, rec.data());
    return rel::get_number(*f->structure().find("CODE"), rec.data()).value_or(-1);
}

bool shows(const ProgramRun& run, const std::string& text) { return joined(run.rows).find(text) != std::string::npos; }

// The record as written (system fields and check word included) becomes the
// before image: a _lock right after the procedure's own _write finds it
// unchanged and holds it.
TEST(ProcedureLocks, LockRightAfterTheOwnWriteHoldsTheRecord) {
    Workspace dir;
    write_items(dir);
    dir.write_bytes("t.cmd", from_utf8(".es\n_openrw v item\n_read v 2\n.setn v.code = 21\n_write v -1\n"
                                       "_lock v\n\"po zapisu '$eof' '$filerr' '$strlen'\"\n"
                                       "_test v\n\"test '$eof'\"\n"
                                       "_unlock v\n_close v\nbye\n"));
    ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(test_support::has_row(run.rows, "po zapisu n 0 0")) << joined(run.rows);
    EXPECT_TRUE(test_support::has_row(run.rows, "test n")) << joined(run.rows);
    EXPECT_EQ(code_of(dir, 2), 21);
}

// Three stations add 1 to the same record 300 times each through
// _lock / change / _write / _unlock; no increment is lost.
TEST(ProcedureLocks, ThreeStationsIncrementWithoutLosingAny) {
    Workspace dir;
    write_items(dir);
    const int per_station = 300;
    dir.write_bytes("t.cmd", from_utf8(".es\n_openrw v item\n.setn i = 0\n_read v 1\n"
                                       ".dalsi:\n"
                                       "_lock +v\n"
                                       ".if($filerr>0) .goto dalsi\n"
                                       ".setn v.code = v.code + 1\n"
                                       "_write v -1\n"
                                       "_unlock v\n"
                                       ".inc i\n"
                                       ".if(i<" + std::to_string(per_station) + ") .goto dalsi\n"
                                       "_close v\n\"hotovo\"\nbye\n"));
    std::vector<std::unique_ptr<test_support::Running>> stations;
    for (int s = 0; s < 3; ++s) {
        const std::string keys = "k" + std::to_string(s) + ".keys";
        dir.write_bytes(keys, "\"bye\" CR");
        stations.push_back(std::make_unique<test_support::Running>(
            dir.path(), std::vector<std::string>{"--headless", "--keys", keys, "--screen-dump", "s" + std::to_string(s) + ".txt", "t"}));
    }
    for (int s = 0; s < 3; ++s) {
        test_support::Outcome out = stations[static_cast<std::size_t>(s)]->finish(240);
        EXPECT_EQ(out.exit_code, 0) << "station " << s << ": " << out.err;
        std::vector<std::string> rows = test_support::screen_rows(dir.read("s" + std::to_string(s) + ".txt"));
        EXPECT_TRUE(test_support::has_row(rows, "hotovo")) << joined(rows);
    }
    const std::int64_t total = code_of(dir, 1);
    std::printf("three stations: record 1 counted %lld of %d increments\n", static_cast<long long>(total - 10), 3 * per_station);
    EXPECT_EQ(total, 10 + 3 * per_station);
}

// The process's lock table holds 253 regions: the 254th _lock is error 331,
// not a refused lock ($filerr 3).
TEST(ProcedureLocks, FullLockTableIsError331) {
    Workspace dir;
    write_items(dir);
    std::string source = ".es\n";
    for (int i = 1; i <= 254; ++i) {
        const std::string v = "v" + std::to_string(i);
        source += "_openw " + v + " item f" + std::to_string(i) + "\n_lock " + v + "+\n";
        if (i == 253) source += "\"zamceno '$filerr'\"\n";
    }
    source += "\"nedoslo '$filerr'\"\nbye\n";
    dir.write_bytes("t.cmd", from_utf8(source));
    ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
    EXPECT_TRUE(test_support::has_row(run.rows, "zamceno 0")) << joined(run.rows);
    EXPECT_FALSE(shows(run, "nedoslo")) << joined(run.rows);
    EXPECT_TRUE(shows(run, "331")) << joined(run.rows);
}

// A relation closed while its _lock still holds the record says so, and the
// lock is gone: another station takes it at once.
TEST(ProcedureLocks, ClosingWhileLockedSaysStillLocked) {
    Workspace dir;
    write_items(dir);
    dir.write_bytes("t.cmd", from_utf8(".es\n_openrw v item\n_read v 2\n_lock v\n_close v\n"
                                       "_openrw w item\n_read w 2\n_lock w\n\"znovu '$eof' '$filerr'\"\n_unlock w\n_close w\nbye\n"));
    ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(shows(run, "Ještě uzamčeno")) << joined(run.rows);
    EXPECT_TRUE(test_support::has_row(run.rows, "znovu n 0")) << joined(run.rows);
}

}  // namespace
}  // namespace tarvo::access_locks_e2e
