// What the record-level writes leave in the files, read back independently
// of the program: `_writes` beside an index of its own, `_insert` in a
// relation with system fields and a journal, and the lock waits of the
// operations that retry quietly.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_build.h"
#include "relations/indexes/index_file.h"
#include "relations/structure/inline_definition.h"
#include "tests/access/item_fixture.h"
#include "tests/support/program_run.h"

namespace tarvo::record_writes_e2e {
namespace {

using access_fixture::item_names;
using access_fixture::write_items;
using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

// `_writes` appends and rewrites like `_write` when the relation has an
// index of its own beside its container: the own index is left as the index
// command made it, the container's takes the new record.
TEST(RecordWrites, WritesBesideAnIndexOfItsOwn) {
    Workspace dir;
    write_items(dir);
    {
        rel::RelationContext ctx;
        rel::run_index_command({dir.file("item.ind"), dir.file("item.rda"), "NAME", nullptr, nullptr}, ctx);
        rel::run_index_command({dir.file("item.x01"), dir.file("item.rda"), "CODE", nullptr, nullptr}, ctx);
    }
    const std::string own_index = dir.read("item.ind");
    dir.write_bytes("t.cmd", ".es\n_openrw v item\n.sets v.NAME = \"F\"\n.setn v.CODE = 5\n_writes v 0\n\"pridano '$eof' '$strlen'\"\n"
                             "_read v 2\n.sets v.NAME = \"G\"\n_writes v 2\n\"prepsano '$eof' '$strlen'\"\n_close v\nbye\n");
    ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_row(run.rows, "pridano n 6")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "prepsano n 2")) << joined(run.rows);
    EXPECT_EQ(item_names(dir), (std::vector<std::string>{"A", "G", "C", "D", "E", "F"}));
    EXPECT_EQ(dir.read("item.ind"), own_index);
    rel::RelationContext ctx;
    EXPECT_EQ(rel::IndexFile::open(dir.file("item.x01"), ctx)->record_numbers(), (std::vector<std::uint32_t>{6, 1, 2, 3, 4, 5}));
}

struct Stamped {
    std::string name;
    std::int64_t counter = 0;
    std::string created;
};

std::vector<Stamped> stamped_records(const Workspace& dir, const std::string& name) {
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file(name), ctx);
    const rel::RelationStructure& s = f->structure();
    std::vector<Stamped> out;
    std::vector<std::uint8_t> rec(f->record_length());
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        f->read(n, rec.data());
        std::string t = rel::get_text(*s.find("NAME"), rec.data());
        while (!t.empty() && t.back() == ' ') t.pop_back();
        std::string created(rec.begin() + s.find("#dv")->first_byte(),
                            rec.begin() + s.find("#dv")->first_byte() + s.find("#dv")->byte_count());
        out.push_back({t, rel::get_number(*s.find("#cv"), rec.data()).value_or(-1), created});
    }
    return out;
}

// `_insert` in a journaled relation with system fields: the records that
// move keep their counters and creation stamps and nothing is journaled; the
// new record gets the next counter and a creation stamp of its own.
TEST(RecordWrites, InsertMovesRecordsAsTheyAre) {
    Workspace dir;
    {
        rel::RelationContext ctx;
        rel::RelationStructure s = rel::parse_inline_definition("+ NAME(re:6))", rel::DefinitionOptions{});
        auto f = rel::RelationFile::create(dir.file("j.rda"), s, ctx);
        std::vector<std::uint8_t> rec(f->record_length());
        for (const char* n : {"A", "B", "C", "D", "E"}) {
            std::fill(rec.begin(), rec.end(), 0);
            rel::set_text(*f->structure().find("NAME"), rec.data(), n);
            f->append(rec.data());
        }
        f->close();
    }
    const std::vector<Stamped> before = stamped_records(dir, "j.rda");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a later second for the new stamp
    dir.write_bytes("t.cmd", ".es\n_openrw v j.rda\n.sets v.NAME = \"X\"\n_insert v 2\n\"vlozeno '$eof' '$strlen'\"\n_close v\nbye\n");
    ProgramRun run = test_support::run_headless(dir, "\"bye\" CR", {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_row(run.rows, "vlozeno n 2")) << joined(run.rows);
    const std::vector<Stamped> after = stamped_records(dir, "j.rda");
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[0].name, "A");
    EXPECT_EQ(after[0].counter, before[0].counter);
    EXPECT_EQ(after[1].name, "X");
    EXPECT_EQ(after[1].counter, 6);
    EXPECT_NE(after[1].created, before[4].created);
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(after[i + 1].name, before[i].name);
        EXPECT_EQ(after[i + 1].counter, before[i].counter) << before[i].name;
        EXPECT_EQ(after[i + 1].created, before[i].created) << before[i].name;
    }
    // Nothing was rewritten: the journal holds nothing.
    if (dir.exists("j.zur")) {
        rel::RelationContext ctx;
        EXPECT_EQ(rel::RelationFile::open(dir.file("j.zur"), ctx)->record_count(), 0u);
    }
}

// While another holder keeps the relation's write lock for a while, `ari`
// and `zuz` wait without reporting the refused lock; a `_write` reports it
// (and goes on trying), so the report would be seen.
TEST(RecordWrites, OperationsWaitForALockQuietly) {
    struct Case {
        const char* name;
        const char* procedure;
        const char* locked;
        bool reported;
    };
    const std::vector<Case> cases = {
        {"ari", "%ari\nitem\nCODE = CODE + 1\n%\n", "item.rda", false},
        {"zuz", "%zuz\nitem\nz.rda\nCODE > 40\n\n%\n", "z.rda", false},
        {"_write", "_openrw v item\n_read v 1\n.setn v.CODE = 11\n_write v 1\n_close v\n", "item.rda", true},
    };
    for (const Case& c : cases) {
        Workspace dir;
        write_items(dir);
        dir.write_bytes("z.rda", dir.read("item.rda"));
        dir.write_bytes("t.cmd", std::string(".es\n") + c.procedure + "\"hotovo\"\nbye\n");
        // The write lock of the relation: its header byte, as the stations take it.
        const int fd = ::open(dir.file(c.locked).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 102;
        fl.l_len = 1;
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
        dir.write_bytes("k.keys", "\"bye\" CR");
        test_support::Running station(dir.path(), {"--headless", "--keys", "k.keys", "--screen-dump", "s.txt", "t"});
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        fl.l_type = F_UNLCK;
        ::fcntl(fd, F_OFD_SETLK, &fl);
        ::close(fd);
        test_support::Outcome o = station.finish(60);
        EXPECT_EQ(o.exit_code, 0) << c.name << " " << o.err;
        std::vector<std::string> rows = test_support::screen_rows(dir.read("s.txt"));
        EXPECT_TRUE(has_row(rows, "hotovo")) << c.name << "\n" << joined(rows);
        const bool reported = joined(rows).find(c.locked) != std::string::npos;
        EXPECT_EQ(reported, c.reported) << c.name << "\n" << joined(rows);
    }
}

}  // namespace
}  // namespace tarvo::record_writes_e2e
