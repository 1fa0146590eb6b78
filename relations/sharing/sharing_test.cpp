/*
 * Tests the sharing layer of relation files. Forked children and threads append through
 * StationHooks, and the parent reopens the file to check that every record arrived once with its
 * own WHO and N pair. Other tests hold a lock in one station while another is refused, kill a
 * station in the middle of a write, and count nested record locks and LockTable's capacity. They
 * also check that journals keep old records and memo texts, and that exclusive opens are refused
 * while a file is in use. Children talk to the parent through pipes and end with _exit, and the
 * parent checks their status with wait_child.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "platform/files/file_locks.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/sharing/journal.h"
#include "relations/sharing/lock_table.h"
#include "relations/sharing/shared_open.h"
#include "relations/sharing/station_hooks.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/le_bytes.h"
#include "tests/support/error_of.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_child.h"

namespace tarvo::rel {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;
using test_support::error_of;
using test_support::wait_child;

// Two fields, WHO and N, which the tests write and read as numbers: WHO names the writer and N its
// sequence, so every appended pair is distinct.
RelationStructure numbers() { return parse_inline_definition("WHO(dd:4), N(dd:6))", DefinitionOptions{}); }

RelationContext plain_context() {
    RelationContext ctx;
    // A fixed clock, so stamps written into records do not depend on when the test runs.
    ctx.now = [] { return DateTime{2024, 5, 6, 7, 8, 9, 1}; };
    return ctx;
}

// Many tries, one round and a 1 ms pause, so contending writers wait patiently but briefly;
// quick(3) with two rounds gives a lock that gives up fast.
SharingSettings quick(int tries = 2000) {
    SharingSettings s;
    s.tries = tries;
    s.rounds = 1;
    s.pause = std::chrono::milliseconds(1);
    return s;
}

// Reads one byte from a pipe within `ms`; false on time-out or end.
bool read_signal(int fd, int ms = 20000) {
    pollfd p{fd, POLLIN, 0};
    // poll gives 0 on time-out and -1 on error, and both count as no signal.
    if (::poll(&p, 1, ms) != 1) return false;
    char c;
    // read returns 0 once every write end is closed, which also gives false.
    return ::read(fd, &c, 1) == 1;
}

// Zero-filled record of record_bytes with only WHO and N set, appended at the end.
void append_value(RelationFile& f, int who, int n) {
    const RelationStructure& s = f.structure();
    std::vector<std::uint8_t> rec(s.record_bytes, 0);
    set_number(*s.find("WHO"), rec.data(), who);
    set_number(*s.find("N"), rec.data(), n);
    f.append(rec.data());
}

// Three processes append 300 records each at once; 900 records with 900 distinct pairs show that
// no two appends got the same record number.
TEST(Stations, ConcurrentAppendsAllLandWithDistinctNumbers) {
    TempDir dir;
    RelationContext ctx = plain_context();
    // Created and closed before forking, so every child opens an existing file.
    RelationFile::create(dir / "a.rda", numbers(), ctx)->close();
    constexpr int kChildren = 3, kEach = 300;
    std::vector<pid_t> kids;
    for (int c = 0; c < kChildren; ++c) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int rc = 0;
            try {
                // Each child builds its own hooks after the fork, so lock state is not inherited
                // from the parent.
                StationHooks hooks(quick(), ctx);
                RelationContext mine = ctx;
                mine.hooks = &hooks;
                auto f = RelationFile::open(dir / "a.rda", mine);
                for (int i = 0; i < kEach; ++i) append_value(*f, c + 1, i);
                f->close();
            } catch (...) {
                // Status 3 marks any exception; the parent expects 0 from every child.
                rc = 3;
            }
            ::_exit(rc);
        }
        kids.push_back(pid);
    }
    for (pid_t k : kids) EXPECT_EQ(wait_child(k), 0);
    // Opened without hooks, after all children have exited, only to read the result.
    auto f = RelationFile::open(dir / "a.rda", ctx);
    ASSERT_EQ(f->record_count(), static_cast<std::uint32_t>(kChildren * kEach));
    std::set<std::pair<int, int>> seen;
    std::vector<std::uint8_t> rec(f->record_length());
    // Record numbers start at 1.
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        ASSERT_GE(f->read(n, rec.data()), 0);
        seen.insert({static_cast<int>(*get_number(*f->structure().find("WHO"), rec.data())),
                     static_cast<int>(*get_number(*f->structure().find("N"), rec.data()))});
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kChildren * kEach));
}

// Four threads of one process, each with its own RelationFile but the same hooks, append 200
// records each while the process holds record 0's lock.
TEST(Stations, ThreadsOfOneProcessShareTheFileAndItsLocks) {
    TempDir dir;
    RelationContext ctx = plain_context();
    RelationFile::create(dir / "a.rda", numbers(), ctx)->close();
    StationHooks hooks(quick(), ctx);
    RelationContext mine = ctx;
    mine.hooks = &hooks;
    auto outer = RelationFile::open(dir / "a.rda", mine);
    lock_record(*outer, 0, hooks.settings());  // held by the procedure: the writers below count it, never wait on it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Opens of one file in one process share an entry, so the write mutex of StationHooks
            // makes these writers take turns.
            auto f = RelationFile::open(dir / "a.rda", mine);
            for (int i = 0; i < 200; ++i) append_value(*f, t + 1, i);
        });
    for (auto& th : threads) th.join();
    unlock_record(*outer, 0, hooks.settings());
    // Zero shows that every lock taken by the 800 writes and the outer lock were all undone.
    EXPECT_EQ(LockTable::held(*outer->entry()), 0);
    auto f = RelationFile::open(dir / "a.rda", ctx);
    ASSERT_EQ(f->record_count(), 800u);
    std::set<std::pair<int, int>> seen;
    std::vector<std::uint8_t> rec(f->record_length());
    for (std::uint32_t n = 1; n <= 800; ++n) {
        f->read(n, rec.data());
        seen.insert({static_cast<int>(*get_number(*f->structure().find("WHO"), rec.data())),
                     static_cast<int>(*get_number(*f->structure().find("N"), rec.data()))});
    }
    EXPECT_EQ(seen.size(), 800u);
}

TEST(Stations, ALockHeldByAnotherStationIsReportedThenGivesWay) {
    TempDir dir;
    RelationContext ctx = plain_context();
    RelationFile::create(dir / "a.rda", numbers(), ctx)->close();
    // ready tells the parent the child's lock is in place; done tells the child to let go.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int rc = 0;
        try {
            SharingSettings s = quick();
            StationHooks hooks(s, ctx);
            RelationContext mine = ctx;
            mine.hooks = &hooks;
            auto f = RelationFile::open(dir / "a.rda", mine);
            lock_record(*f, 1, s);  // a procedure's lock: the header byte
            (void)!::write(ready[1], "r", 1);
            // Waits up to 20 seconds for the parent, then unlocks either way.
            read_signal(done[0]);
            unlock_record(*f, 1, s);
        } catch (...) {
            rc = 3;
        }
        ::_exit(rc);
    }
    // Goes on only once the lock is held, otherwise the append below could succeed.
    ASSERT_TRUE(read_signal(ready[0]));
    // Three tries per round and two rounds, so the refusal comes quickly.
    SharingSettings s = quick(3);
    s.rounds = 2;
    std::vector<int> reported;
    // Collects each error reported between rounds instead of showing it.
    s.report = [&](const TarvoError& e) { reported.push_back(e.number()); };
    StationHooks hooks(s, ctx);
    RelationContext mine = ctx;
    mine.hooks = &hooks;
    auto f = RelationFile::open(dir / "a.rda", mine);
    EXPECT_EQ(error_of([&] { append_value(*f, 9, 1); }), 28);
    EXPECT_EQ(reported, std::vector<int>{28});  // once between the two rounds
    // The refused append left the file as it was.
    EXPECT_EQ(f->record_count(), 0u);
    (void)!::write(done[1], "d", 1);
    EXPECT_EQ(wait_child(pid), 0);
    // settings() returns a reference, so the next lock through the same hooks uses the patient
    // settings.
    hooks.settings() = quick();
    append_value(*f, 9, 1);  // the file was left unlocked by the refused write
    EXPECT_EQ(f->record_count(), 1u);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// Stops a write after its record reached the file, before the header.
struct StopInWrite : RelationHooks {
    // The real station hooks that lock and unlock are passed on to.
    StationHooks* inner;
    int signal_fd;
    std::uint32_t stop_at;
    // Called for each written record with its number; at stop_at it signals the parent and sleeps
    // for good, holding the station's lock with the record written but the header not yet.
    void index(RelationFile&, std::uint32_t n, const std::uint8_t*, const std::uint8_t*) override {
        if (n != stop_at) return;
        (void)!::write(signal_fd, "w", 1);
        for (;;) ::pause();
    }
    // Passing lock and unlock on means the stopped child really holds the lock between stations.
    bool lock(RelationFile& f) override { return inner->lock(f); }
    void unlock(RelationFile& f) override { inner->unlock(f); }
};

// A child appends 1 to 60 and stops inside the 51st write; after it is killed, the 50 finished
// records read back intact and a new append gets through.
TEST(Stations, AStationKilledMidWriteLeavesEveryCommittedRecord) {
    TempDir dir;
    RelationContext ctx = plain_context();
    RelationFile::create(dir / "a.rda", numbers(), ctx)->close();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        StationHooks station(quick(), ctx);
        StopInWrite hooks;
        hooks.inner = &station;
        hooks.signal_fd = ready[1];
        // Records 1 to 50 complete; the 51st stops in the hook.
        hooks.stop_at = 51;
        RelationContext mine = ctx;
        mine.hooks = &hooks;
        try {
            auto f = RelationFile::open(dir / "a.rda", mine);
            for (int i = 1; i <= 60; ++i) append_value(*f, 1, i);
        } catch (...) {
        }
        ::_exit(3);
    }
    // The result is kept and checked only after the kill, so the child is reaped even if the
    // signal never came.
    bool stopped = read_signal(ready[0]);
    ::kill(pid, SIGKILL);  // killed in any case: nothing is left waiting
    // wait_child gives -2 for the killed child.
    EXPECT_EQ(wait_child(pid), -2);
    ASSERT_TRUE(stopped);
    StationHooks station(quick(), ctx);
    RelationContext mine = ctx;
    mine.hooks = &station;
    auto f = RelationFile::open(dir / "a.rda", mine);
    // The 51st record is not counted, because the header was never updated.
    ASSERT_EQ(f->record_count(), 50u);
    std::vector<std::uint8_t> rec(f->record_length());
    for (std::uint32_t n = 1; n <= 50; ++n) {
        ASSERT_EQ(f->read(n, rec.data()), 0) << n;  // the check word holds: not damaged
        // N was written as the loop counter, starting at 1 like record numbers, so record n holds
        // N equal to n.
        EXPECT_EQ(*get_number(*f->structure().find("N"), rec.data()), static_cast<std::int64_t>(n));
    }
    append_value(*f, 2, 51);  // the dead station's lock went with it
    EXPECT_EQ(f->record_count(), 51u);
    ::close(ready[0]);
    ::close(ready[1]);
}

// One-byte regions count nested locks: the lock stays visible from another open until the last
// unlock, and unlocking once more is error 332.
TEST(LockTable, CountsRegionsAndReleasesOnTheLastUnlock) {
    TempDir dir;
    RelationContext ctx = plain_context();
    RelationFile::create(dir / "a.rda", numbers(), ctx)->close();
    SharingSettings s = quick(1);
    auto f = RelationFile::open(dir / "a.rda", ctx);
    // Another open of the file (another description) sees our locks.
    files::UniqueFd other(::open((dir / "a.rda").c_str(), O_RDWR));
    // A separate open file description, used to check from outside whether the region is locked.
    ASSERT_TRUE(other);
    LockRegion r = record_region(*f, 7);
    // The tests look at the one byte at offset 102 for records 0, 3 and 7 alike.
    EXPECT_EQ(r.offset, 102u);
    EXPECT_EQ(r.length, 1u);
    lock_record(*f, 7, s);
    lock_record(*f, 7, s);
    EXPECT_EQ(LockTable::count(*f->entry(), r.offset, r.length), 2);
    ::close(::open((dir / "a.rda").c_str(), O_RDWR));  // closing another descriptor of the file keeps the lock
    {
        // Its end at the close of the block must not release the shared lock, as the next check
        // shows.
        auto again = RelationFile::open(dir / "a.rda", ctx);  // a second relation shares the descriptor
        EXPECT_EQ(again->entry(), f->entry());
    }
    EXPECT_TRUE(files::range_is_locked(other.get(), r.offset, r.length, true));
    unlock_record(*f, 7, s);
    EXPECT_TRUE(files::range_is_locked(other.get(), r.offset, r.length, true));
    unlock_record(*f, 7, s);
    EXPECT_FALSE(files::range_is_locked(other.get(), r.offset, r.length, true));
    // Unlocking a region no longer held is error 332.
    EXPECT_EQ(error_of([&] { unlock_record(*f, 7, s); }), 332);

    // 253 regions fill the table.
    auto e = shared_entry(*f);
    // Entries already in use are counted, so the loop adds exactly enough new regions to fill the
    // table.
    int base = LockTable::size();
    for (int i = 0; i < LockTable::kEntries - base; ++i) LockTable::lock(e, 1000 + i, 1, s, "a.rda");
    // A new region once the table is full is error 331.
    EXPECT_EQ(error_of([&] { LockTable::lock(e, 5000, 1, s, "a.rda"); }), 331);
    LockTable::lock(e, 1000, 1, s, "a.rda");  // held already: counted, no entry needed
    // Releases every region the loop added and returns how many there were; the repeated lock at
    // 1000 added none.
    EXPECT_EQ(LockTable::release_all(*f->entry()), LockTable::kEntries - base);
    e.reset();

    // Closing with a lock held says so, and the lock is gone.
    std::vector<std::string> log;
    // Collects the messages close_relation writes.
    s.log = [&](std::string_view t) { log.emplace_back(t); };
    lock_record(*f, 0, s);
    close_relation(*f, s);
    ASSERT_EQ(log.size(), 1u);
    // Fixed text followed by the path, converted through from_utf8.
    EXPECT_EQ(log[0], from_utf8("Ještě uzamčeno ") + dir / "a.rda");
    EXPECT_FALSE(files::range_is_locked(other.get(), 102, 1, true));
}

// With local_lock off, a file on a local file system takes no lock at all: nothing is visible from
// outside and the table holds nothing.
TEST(LockTable, LocalFilesWithLocalLockOffAreNeverLocked) {
    TempDir dir;
    RelationContext ctx = plain_context();
    RelationFile::create(dir / "a.rda", numbers(), ctx)->close();
    SharingSettings s = quick(1);
    s.local_lock = false;
    StationHooks hooks(s, ctx);
    RelationContext mine = ctx;
    mine.hooks = &hooks;
    auto f = RelationFile::open(dir / "a.rda", mine);
    // The test only means something on a local file system.
    ASSERT_FALSE(on_remote_file_system(f->fd()));
    files::UniqueFd other(::open((dir / "a.rda").c_str(), O_RDWR));
    f->lock();
    EXPECT_FALSE(files::range_is_locked(other.get(), 102, 1, true));
    EXPECT_EQ(LockTable::held(*f->entry()), 0);
    f->unlock();
    EXPECT_TRUE(SharingSettings{}.local_lock);  // on unless configured off
}

TEST(LockTable, ALockTakenBeforeLocalLockWentOffIsStillReleased) {
    // A procedure locks a record, switches local_lock off, then unlocks it:
    // the lock must not stay behind for the other stations.
    TempDir dir;
    RelationContext ctx = plain_context();
    RelationFile::create(dir / "a.rda", numbers(), ctx)->close();
    SharingSettings s = quick(1);
    auto f = RelationFile::open(dir / "a.rda", ctx);
    files::UniqueFd other(::open((dir / "a.rda").c_str(), O_RDWR));
    lock_record(*f, 3, s);
    // The first lock is real and visible from the other open.
    EXPECT_TRUE(files::range_is_locked(other.get(), 102, 1, true));
    s.local_lock = false;
    lock_record(*f, 3, s);  // no lock call while off: the count stays 1
    EXPECT_EQ(LockTable::count(*f->entry(), 102, 1), 1);
    // Locks are off now, yet the held lock is still released, both in the file and in the table.
    unlock_record(*f, 3, s);
    EXPECT_FALSE(files::range_is_locked(other.get(), 102, 1, true));
    EXPECT_EQ(LockTable::held(*f->entry()), 0);
    unlock_record(*f, 3, s);  // nothing held and locks off: nothing to do, no error
}

// A journaled relation, marked by a leading '+', gets one journal record for each old version of a
// rewrite, and two for a deletion.
TEST(Journal, HoldsTheOldVersionOfEveryRewrite) {
    TempDir dir;
    RelationContext ctx = plain_context();
    RelationStructure s = parse_inline_definition("+ WHO(dd:4), N(dd:6))", DefinitionOptions{});
    ASSERT_TRUE(s.flags & kFlagJournal);
    RelationFile::create(dir / "j.rda", s, ctx)->close();
    StationHooks hooks(quick(), ctx);
    RelationContext mine = ctx;
    mine.hooks = &hooks;
    auto f = RelationFile::open(dir / "j.rda", mine);
    append_value(*f, 1, 10);
    append_value(*f, 2, 20);
    // Two appends leave no journal file at all.
    EXPECT_FALSE(fs::exists(dir / "j.zur"));  // appends are not journaled
    std::vector<std::uint8_t> old(f->record_length()), rec(f->record_length());
    f->read(1, old.data());
    rec = old;
    set_number(*f->structure().find("N"), rec.data(), 11);
    f->rewrite(1, rec.data());
    f->set_deleted(2, true);
    // The journal is itself a relation and is read through a context without hooks.
    auto j = RelationFile::open(dir / "j.zur", ctx);
    ASSERT_EQ(j->record_count(), 3u);
    std::vector<std::uint8_t> got(j->record_length());
    j->read(1, got.data());
    EXPECT_EQ(got, old);  // byte for byte, stamps included
    j->read(2, got.data());
    // Journal record 2 is record 2 as it was before the deletion, and record 3 is the deleted
    // version.
    EXPECT_FALSE(get16(got.data()) & kDeletedBit);
    EXPECT_EQ(*get_number(*j->structure().find("N"), got.data()), 20);
    j->read(3, got.data());
    EXPECT_TRUE(get16(got.data()) & kDeletedBit);
    EXPECT_EQ(journal_name("data.rda"), "data.zur");
    // In both examples the last three characters of the extension become "zur".
    EXPECT_EQ(journal_name("x/data.tabulka"), "x/data.tabuzur");
}

// The journal keeps the old memo contents in its own file: the journaled
// record reads back the text it had, after the relation's record moved on.
TEST(Journal, KeepsTheOldMemoContents) {
    TempDir dir;
    RelationContext ctx = plain_context();
    RelationStructure s = parse_inline_definition("+ N(dd:6), POZN(me))", DefinitionOptions{});
    RelationFile::create(dir / "m.rda", s, ctx)->close();
    StationHooks hooks(quick(), ctx);
    RelationContext mine = ctx;
    mine.hooks = &hooks;
    auto f = RelationFile::open(dir / "m.rda", mine);
    const FieldDescriptor& memo = *f->structure().find("POZN");
    std::vector<std::uint8_t> rec(f->record_length(), 0);
    const std::string first = "první verze poznámky";
    f->write_memo(memo, rec.data(), first);
    f->append(rec.data());
    f->read(1, rec.data());
    // Every seventh character varies, so the text is not one repeated byte, and it is longer than
    // the room of the first.
    std::string second(5000, 'x');  // larger than the room of the first
    for (std::size_t i = 0; i < second.size(); i += 7) second[i] = static_cast<char>('a' + i % 26);
    f->write_memo(memo, rec.data(), second);
    f->rewrite(1, rec.data());
    const std::string third = "krátká";  // fits into the room of the second
    f->write_memo(memo, rec.data(), third);
    f->rewrite(1, rec.data());
    f->set_deleted(1, true);  // the deleting rewrite journals both versions
    // Closed before the journal is opened and read.
    f->close();

    auto j = RelationFile::open(dir / "m.zur", ctx);
    // Two rewrites give one record each, and the deletion gives two.
    ASSERT_EQ(j->record_count(), 4u);
    const FieldDescriptor& jm = *j->structure().find("POZN");
    std::vector<std::uint8_t> got(j->record_length());
    const std::string expected[] = {first, second, third, third};
    for (std::uint32_t n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        j->read(n, got.data());
        EXPECT_EQ(j->read_memo(jm, got.data()), expected[n - 1]);
    }
}

// While one open holds A.rda, an open with the third argument true is refused with 53; once such
// an open holds it, any further open is refused too.
TEST(SharedOpen, ExclusiveOpensOfFilesInUseAreRefused) {
    TempDir dir;
    RelationContext ctx = plain_context();
    RelationFile::create(dir / "A.rda", numbers(), ctx)->close();
    SharingSettings s;
    std::vector<std::string> log;
    s.exact_names = true;
    s.log = [&](std::string_view t) { log.emplace_back(t); };
    // The text of the line that the second log message reports.
    s.current_line = [] { return std::string("000042"); };
    {
        SharedFile one = open_shared(dir / "A.rda", true, false, s);
        EXPECT_EQ(error_of([&] { open_shared(dir / "A.rda", true, true, s); }), 53);
        // Another station cannot take it exclusively either.
        auto lo = files::open_locked(dir / "A.rda", O_RDWR, true);
        // An exclusive lock from outside is busy while the shared open holds the file.
        EXPECT_EQ(lo.result, files::LockResult::busy);
        // The same file under a second spelling shares the descriptor and is reported.
        fs::create_hard_link(dir / "A.rda", dir / "a.rda");
        SharedFile two = open_shared(dir / "a.rda", true, false, s);
        EXPECT_EQ(two.entry(), one.entry());
        // The second spelling logs two messages, and the second one names the current line.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1], "Na radku 000042");
    }
    // The earlier opens are gone once their block ends, so an exclusive open now succeeds.
    SharedFile only = open_shared(dir / "A.rda", true, true, s);
    EXPECT_EQ(error_of([&] { open_shared(dir / "A.rda", false, false, s); }), 53);
}

// A direct open of a relation (not through open_shared) is refused while
// another station holds the file exclusively, and works once it lets go.
TEST(SharedOpen, DirectOpensRefuseAFileHeldExclusivelyElsewhere) {
    TempDir dir;
    RelationContext ctx = plain_context();
    RelationFile::create(dir / "B.rda", numbers(), ctx)->close();
    {
        auto other = files::open_locked(dir / "B.rda", O_RDWR, true);
        ASSERT_EQ(other.result, files::LockResult::locked);
        // Refused while the other holder keeps the file exclusively.
        EXPECT_EQ(error_of([&] { RelationFile::open(dir / "B.rda", ctx); }), 53);
    }
    auto f = RelationFile::open(dir / "B.rda", ctx);
    append_value(*f, 1, 10);
    EXPECT_EQ(f->record_count(), 1u);
    // Shared holders elsewhere do not keep anyone out.
    auto reader = files::open_locked(dir / "B.rda", O_RDONLY, false);
    ASSERT_EQ(reader.result, files::LockResult::locked);
    // Closes the relation while the shared reader stays, then opens it again.
    f.reset();
    EXPECT_EQ(RelationFile::open(dir / "B.rda", ctx)->record_count(), 1u);
}

}  // namespace
}  // namespace tarvo::rel
