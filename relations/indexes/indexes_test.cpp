/*
 * Tests the index machinery of relations: compiling key lists, building container and own indexes,
 * keeping them current through the IndexMaintainer write hook, rebuilding containers, and keyed
 * search over a partly sorted relation. Most tests use a Fixture that mirrors each record's name
 * and date in memory and computes the order a sort gives by name descending, date ascending and
 * record number; an index's record numbers are compared with that order. The concurrency tests
 * fork child processes as stations with their own locks and hooks and check the files afterwards.
 * Some tests read header bytes straight from the files.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <tuple>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_build.h"
#include "relations/indexes/index_file.h"
#include "relations/indexes/index_maintainer.h"
#include "tests/support/one_processor.h"
#include "relations/indexes/index_order.h"
#include "relations/indexes/key_list.h"
#include "relations/indexes/keyed_search.h"
#include "relations/structure/inline_definition.h"
#include "relations/sharing/station_hooks.h"
#include "relations/structure/le_bytes.h"
#include "tests/support/error_of.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_child.h"

namespace tarvo::rel {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;
using test_support::error_of;
using test_support::slurp;
using test_support::wait_child;

// Five fields of different kinds, so the key-list cases can check which field kinds a key accepts;
// the POZN and MEMO cases expect errors.
RelationStructure goods() {
    return parse_inline_definition("NAZEV(re:10), DATUM(da), CENA(dd:6:2), POZN(tx), MEMO(me))", DefinitionOptions{});
}

TEST(KeyList, ModifiersRangesAndErrors) {
    RelationStructure s = goods();
    struct Case {
        const char* text;
        bool for_index;
        int error;
        // Each expected part holds the field name, mode number, descending flag, start and length
        // as compile_key_list stores them. "NAZEV:2:3" is stored with start 1 and length 3, so
        // start counts from zero while the text counts from one.
        std::vector<std::tuple<const char*, int, bool, int, int>> parts;  // name, mode, descending, start, length
    };
    const std::vector<Case> cases = {
        {"NAZEV-,DATUM", true, 0, {{"NAZEV", 5, true, 0, 0}, {"DATUM", 5, false, 0, 0}}},
        {"NAZEV:2:3#~-\\CENA.", true, 0, {{"NAZEV", 7, true, 1, 3}, {"CENA", 5, false, 0, 0}}},
        {"NAZEV:4&", false, 0, {{"NAZEV", 8, false, 0, 4}}},
        {"NAZEV~", false, 0, {{"NAZEV", 1, false, 0, 0}}},
        {"NAZEV+~!", false, 0, {{"NAZEV", 6, false, 0, 0}}},
        {"!", false, 0, {}},
        {"CISLO", false, 69, {}},
        {"NAZEV;DATUM", false, 82, {}},
        {"NAZEV DATUM", false, 82, {}},
        {"DATUM:1:2", false, 115, {}},
        {"NAZEV:8:5", false, 115, {}},
        {"CENA+", false, 15, {}},
        {"POZN", false, 203, {}},
        {"POZN", true, 200, {}},
        {"MEMO", true, 200, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KeyList k;
        // error_of yields 0 when the call does not throw, so cases with error 0 go on to have
        // their parts checked.
        int e = error_of([&] { k = compile_key_list(s, c.text, c.for_index); });
        EXPECT_EQ(e, c.error);
        if (e) continue;
        ASSERT_EQ(k.parts.size(), c.parts.size());
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            auto [name, mode, desc, start, length] = c.parts[i];
            EXPECT_EQ(k.parts[i].name, name);
            EXPECT_EQ(k.parts[i].mode, mode);
            EXPECT_EQ(k.parts[i].descending, desc);
            EXPECT_EQ(k.parts[i].start, start);
            EXPECT_EQ(k.parts[i].length, length);
        }
    }
    // For the two-part list the description has 11 words; the test checks that the first word is 2
    // and that the high byte of word 3, read as signed, is -5.
    auto words = key_description_words(s, compile_key_list(s, "NAZEV-,DATUM", true));
    ASSERT_EQ(words.size(), 11u);
    EXPECT_EQ(words[0], 2);
    EXPECT_EQ(static_cast<std::int8_t>(words[3] >> 8), -5);
}

// Records of (name, day) and the order a plain sort gives them: name
// descending, then day ascending, then record number.
struct Fixture {
    TempDir dir;
    RelationContext ctx;
    RelationStructure s = parse_inline_definition("NAZEV(re:6), DATUM(da), N(dd:6))", DefinitionOptions{});
    std::unique_ptr<RelationFile> rel;
    // rows[n - 1] mirrors the name and date written to record n, so expected() can sort without
    // reading the file; the tests that fork rebuild it from the file.
    std::vector<std::pair<std::string, CivilDate>> rows;  // by record number - 1
    // A fixed seed makes the runs repeatable; each forked station reseeds it so that the two
    // children differ.
    std::mt19937 rng{42};

    Fixture() {
        // A fixed clock keeps the stamps the relation writes independent of the time the test
        // runs.
        ctx.now = [] { return DateTime{2024, 5, 6, 7, 8, 9, 1}; };
        rel = RelationFile::create(dir / "t.rda", s, ctx);
    }
    std::string random_name() {
        static const char letters[] = "ABDEFG";
        std::string n;
        // The names are one to three letters from a six-letter set, so many keys repeat and
        // equal-key ordering is exercised.
        int len = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < len; ++i) n += letters[rng() % 6];
        return n;
    }
    void fill(std::uint8_t* rec, const std::string& name, CivilDate d, int n) {
        // The record is zeroed first so that bytes outside the three fields are the same in every
        // record.
        std::memset(rec, 0, s.record_bytes);
        set_text(*s.find("NAZEV"), rec, name);
        set_date(*s.find("DATUM"), rec, d);
        set_number(*s.find("N"), rec, n);
    }
    void add(RelationFile& f, const std::string& name, CivilDate d) {
        std::vector<std::uint8_t> rec(s.record_bytes);
        // N is set to rows.size() + 1, the record number this append is expected to get.
        fill(rec.data(), name, d, static_cast<int>(rows.size()) + 1);
        f.append(rec.data());
        rows.push_back({name, d});
    }
    void change(RelationFile& f, std::uint32_t n, const std::string& name, CivilDate d) {
        std::vector<std::uint8_t> rec(s.record_bytes);
        f.read(n, rec.data());
        set_text(*s.find("NAZEV"), rec.data(), name);
        set_date(*s.find("DATUM"), rec.data(), d);
        f.rewrite(n, rec.data());
        rows[n - 1] = {name, d};
    }
    // Sorts record numbers 1..rows.size() by name descending (std::string order), then date
    // ascending, then record number. Rows B, A, B on one day give 1, 3, 2.
    std::vector<std::uint32_t> expected() const {
        std::vector<std::uint32_t> order(rows.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i + 1;
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const auto& x = rows[a - 1];
            const auto& y = rows[b - 1];
            if (x.first != y.first) return x.first > y.first;
            auto dx = std::tie(x.second.year, x.second.month, x.second.day);
            auto dy = std::tie(y.second.year, y.second.month, y.second.day);
            if (dx != dy) return dx < dy;
            return a < b;
        });
        return order;
    }
    // Years 2000 to 2004 and days 1 to 28, so every generated date is valid in every month.
    CivilDate random_day() { return {2000 + static_cast<int>(rng() % 5), 1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28)}; }
};

TEST(IndexFile, BuiltSearchedUpdatedThroughTheWriteHookAndRebuilt) {
    Fixture fx;
    for (int i = 0; i < 600; ++i) fx.add(*fx.rel, fx.random_name(), fx.random_day());
    fx.rel->close();
    // "NAZEV-,DATUM" is name descending, then date ascending, the same order Fixture::expected
    // computes.
    IndexBuildResult r = run_index_command({fx.dir / "t.x01", fx.dir / "t.rda", "NAZEV-,DATUM", nullptr, nullptr}, fx.ctx);
    EXPECT_EQ(r.entries, 600u);
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        auto x = IndexFile::open(fx.dir / "t.x01", fx.ctx);
        EXPECT_EQ(x->record_numbers(), fx.expected());
        return x;
    };
    {
        auto x = check("built");
        EXPECT_EQ(x->sorted_count(), 600u);
        // Lookup: the first entry not less than a key, by the key of a record.
        auto exp = fx.expected();
        std::vector<std::uint8_t> rec(fx.s.record_bytes);
        // Every 37th position of the expected order is looked up by its own key. The first entry
        // found must carry the same name and date, though with duplicate keys it may belong to
        // another record.
        for (std::uint32_t i = 0; i < exp.size(); i += 37) {
            fx.fill(rec.data(), fx.rows[exp[i] - 1].first, fx.rows[exp[i] - 1].second, 0);
            IndexCursor c = x->find_record(fx.s, rec.data());
            std::uint32_t got = c.next();
            ASSERT_NE(got, 0u);
            EXPECT_EQ(fx.rows[got - 1], fx.rows[exp[i] - 1]);
        }
    }

    // Appends (random, ascending after the end, below the first), rewrites
    // that change keys and rewrites that do not, all through the write hook.
    std::vector<std::string> notes;
    // The notes collect any message from the maintainer; the test expects none.
    IndexMaintainer hook(fx.ctx, [&](std::string_view t) { notes.emplace_back(t); });
    RelationContext with_hook = fx.ctx;
    with_hook.hooks = &hook;
    auto rel = RelationFile::open(fx.dir / "t.rda", with_hook);
    for (int i = 0; i < 300; ++i) fx.add(*rel, fx.random_name(), fx.random_day());
    // 200 equal names with dates cycling through days 1 to 28 give a long run of entries added
    // after the sorted part.
    for (int i = 0; i < 200; ++i) fx.add(*rel, "AAAAAA", CivilDate{2001, 1, 1 + i % 28});  // one long chain
    // ZZZZZZ sorts before every other name when names go descending, so these appends go in front
    // of the first entry; the second has the earlier date and must precede the first.
    fx.add(*rel, "ZZZZZZ", CivilDate{2001, 1, 1});  // before every key (descending names)
    fx.add(*rel, "ZZZZZZ", CivilDate{2000, 1, 1});
    for (int i = 0; i < 250; ++i) {
        std::uint32_t n = 1 + fx.rng() % static_cast<std::uint32_t>(fx.rows.size());
        fx.change(*rel, n, fx.random_name(), fx.random_day());
    }
    rel->set_deleted(5, true);  // the key stays: so does the entry
    check("updated");
    EXPECT_TRUE(notes.empty());
    {
        auto x = IndexFile::open(fx.dir / "t.x01", fx.ctx);
        // After the hook's appends, the entry count exceeds the sorted count, so some entries lie
        // outside the sorted part.
        EXPECT_EQ(x->entry_count() - 0u > x->sorted_count(), true);
        std::vector<std::uint8_t> rec(fx.s.record_bytes);
        fx.fill(rec.data(), "Q", CivilDate{2000, 1, 1}, 0);
        EXPECT_EQ(x->erase(fx.s, rec.data(), 3), 1);  // not present: nothing changes
    }
    rel->close();

    // The test expects rebuild_container to return 1 for this container, which holds only t.x01.
    EXPECT_EQ(rebuild_container(fx.dir / "t.x__", fx.ctx), 1);
    auto x = check("rebuilt");
    EXPECT_EQ(x->sorted_count(), x->entry_count());
    EXPECT_EQ(x->entry_count(), fx.rows.size());
    std::vector<std::uint8_t> e(x->layout().entry_length());
    // After a rebuild every entry is sorted. No entry has a back link, and only the last entry has
    // a next link, kLastEntry.
    for (std::uint32_t i = 1; i <= x->entry_count(); ++i) {
        x->file().read(i, e.data());
        EXPECT_EQ(x->layout().back(e.data()), kNoLink);
        EXPECT_EQ(x->layout().next(e.data()), i == x->entry_count() ? kLastEntry : kNoLink);
    }
    EXPECT_EQ(fx.rows[x->record_numbers().front() - 1].first, "ZZZZZZ");
}

// A station in a child process: the relation opened with its own locks and
// index upkeep, `work` done on it; the child ends with 0, or 3 on an error.
template <class Work>
pid_t fork_station(Fixture& fx, unsigned seed, Work work) {
    pid_t pid = ::fork();
    // The parent gets the child's pid, or a negative value if fork failed. The child never
    // returns: _exit skips the destructors and exit handlers of the copied process.
    if (pid != 0) return pid;
    int rc = 0;
    try {
        fx.rng.seed(seed);
        IndexMaintainer indexes(fx.ctx);
        SharingSettings set;
        // A 1 ms pause and 5000 tries bound how long a station waits for the other station's lock
        // before an error.
        set.pause = std::chrono::milliseconds(1);
        set.tries = 5000;
        StationHooks station(set, fx.ctx, &indexes);
        RelationContext mine = fx.ctx;
        mine.hooks = &station;
        auto rel = RelationFile::open(fx.dir / "t.rda", mine);
        work(*rel);
    } catch (...) {
        // Any exception becomes exit code 3, which the parent's check of wait_child against 0
        // reports as a failure.
        rc = 3;
    }
    ::_exit(rc);
}

// Reads the 32-bit value at byte 4 of the container. The IndexBuild test expects it to equal the
// sorted count after a build or a rebuild.
std::uint32_t container_value(const std::string& path) { return get32(reinterpret_cast<const std::uint8_t*>(slurp(path).data() + 4)); }

// Reads the 32-bit value at byte 12 + 4 * nn for sub-file nn. The tests only compare it before and
// after the appends to tell whether that sub-file moved.
std::uint32_t subfile_offset(const std::string& path, int nn) {
    return get32(reinterpret_cast<const std::uint8_t*>(slurp(path).data() + 12 + 4 * nn));
}

TEST(IndexFile, StationsAppendingAtOnceKeepTheContainerIndexInOrder) {
    Fixture fx;
    for (int i = 0; i < 100; ++i) fx.add(*fx.rel, fx.random_name(), fx.random_day());
    fx.rel->close();
    run_index_command({fx.dir / "t.x01", fx.dir / "t.rda", "NAZEV-,DATUM", nullptr, nullptr}, fx.ctx);
    std::vector<pid_t> kids;
    for (int c = 0; c < 2; ++c) {
        // Each station appends 150 records and rewrites 30 of the first 100 while the other does
        // the same, both through their own maintainer.
        pid_t pid = fork_station(fx, 100 + c, [&](RelationFile& rel) {
            for (int i = 0; i < 150; ++i) fx.add(rel, fx.random_name(), fx.random_day());
            for (int i = 0; i < 30; ++i) fx.change(rel, 1 + fx.rng() % 100, fx.random_name(), fx.random_day());
        });
        ASSERT_GE(pid, 0);
        kids.push_back(pid);
    }
    for (pid_t k : kids) EXPECT_EQ(wait_child(k), 0);
    // The expected order from the records as they are now.
    auto rel = RelationFile::open(fx.dir / "t.rda", fx.ctx);
    // 100 initial records plus 2 × 150 appended give 400.
    ASSERT_EQ(rel->record_count(), 400u);
    // The children filled rows in their own memory, so the expected order is rebuilt from the
    // records as they now are on disk.
    fx.rows.clear();
    std::vector<std::uint8_t> rec(fx.s.record_bytes);
    for (std::uint32_t n = 1; n <= rel->record_count(); ++n) {
        rel->read(n, rec.data());
        fx.rows.push_back({get_text(*fx.s.find("NAZEV"), rec.data()), *get_date(*fx.s.find("DATUM"), rec.data())});
    }
    auto x = IndexFile::open(fx.dir / "t.x01", fx.ctx);
    EXPECT_EQ(x->record_numbers(), fx.expected());
}

// Three indexes in one container, two stations appending: the sub-files run
// out of room in turn and move to the container's end while the other
// station writes; no entry is lost or lands in another sub-file.
TEST(IndexFile, StationsGrowingSubFilesAtOnceLoseNoEntry) {
    Fixture fx;
    fx.rel->close();
    // The three indexes are defined on an empty relation, so every entry arrives through the
    // stations' appends.
    run_index_command({fx.dir / "t.x01", fx.dir / "t.rda", "DATUM", nullptr, nullptr}, fx.ctx);
    run_index_command({fx.dir / "t.x02", fx.dir / "t.rda", "NAZEV", nullptr, nullptr}, fx.ctx);
    run_index_command({fx.dir / "t.x03", fx.dir / "t.rda", "NAZEV-,DATUM", nullptr, nullptr}, fx.ctx);
    std::vector<std::uint32_t> places;
    for (int nn = 1; nn <= 3; ++nn) places.push_back(subfile_offset(fx.dir / "t.x__", nn));
    std::vector<pid_t> kids;
    for (int c = 0; c < 2; ++c) {
        pid_t pid = fork_station(fx, 200 + c, [&](RelationFile& rel) {
            for (int i = 0; i < 600; ++i) fx.add(rel, fx.random_name(), fx.random_day());
        });
        ASSERT_GE(pid, 0);
        kids.push_back(pid);
    }
    for (pid_t k : kids) EXPECT_EQ(wait_child(k), 0);
    int moved = 0;
    for (int nn = 1; nn <= 3; ++nn) moved += subfile_offset(fx.dir / "t.x__", nn) != places[nn - 1];
    // At least two of the three sub-files must have changed place, which shows that growth
    // happened while both stations were writing.
    EXPECT_GE(moved, 2);
    auto rel = RelationFile::open(fx.dir / "t.rda", fx.ctx);
    // 2 × 600 appends give 1200 records.
    ASSERT_EQ(rel->record_count(), 1200u);
    fx.rows.clear();
    std::vector<std::uint8_t> rec(fx.s.record_bytes);
    for (std::uint32_t n = 1; n <= rel->record_count(); ++n) {
        rel->read(n, rec.data());
        fx.rows.push_back({get_text(*fx.s.find("NAZEV"), rec.data()), *get_date(*fx.s.find("DATUM"), rec.data())});
    }
    // Only t.x03 has the key list that Fixture::expected reproduces, so it is the only index
    // compared in full order.
    EXPECT_EQ(IndexFile::open(fx.dir / "t.x03", fx.ctx)->record_numbers(), fx.expected());
    for (const char* name : {"t.x01", "t.x02"}) {
        SCOPED_TRACE(name);
        std::vector<std::uint32_t> numbers = IndexFile::open(fx.dir / name, fx.ctx)->record_numbers();
        // For t.x01 and t.x02 the sorted record numbers must be exactly 1..1200: none lost, none
        // duplicated, none from another sub-file.
        std::sort(numbers.begin(), numbers.end());
        ASSERT_EQ(numbers.size(), 1200u);
        for (std::uint32_t i = 0; i < 1200; ++i) ASSERT_EQ(numbers[i], i + 1);
    }
}

TEST(IndexFile, EmptyIndexTakesItsFirstEntryAsSortedAndDeletedSortedEntriesAreSkipped) {
    Fixture fx;
    fx.rel->close();
    // An index defined on an empty relation starts with no entries and a sorted count of 0.
    run_index_command({fx.dir / "t.x03", fx.dir / "t.rda", "NAZEV", nullptr, nullptr}, fx.ctx);
    {
        auto x = IndexFile::open(fx.dir / "t.x03", fx.ctx);
        EXPECT_EQ(x->entry_count(), 0u);
        EXPECT_EQ(x->sorted_count(), 0u);
    }
    IndexMaintainer hook(fx.ctx);
    RelationContext with_hook = fx.ctx;
    with_hook.hooks = &hook;
    auto rel = RelationFile::open(fx.dir / "t.rda", with_hook);
    fx.add(*rel, "M", {2000, 1, 1});
    {
        auto x = IndexFile::open(fx.dir / "t.x03", fx.ctx);
        EXPECT_EQ(x->entry_count(), 1u);
        // The first entry of an empty index counts as sorted, so the sorted count becomes 1 rather
        // than staying 0.
        EXPECT_EQ(x->sorted_count(), 1u);
    }
    fx.add(*rel, "B", {2000, 1, 1});
    fx.add(*rel, "A", {2000, 1, 1});
    fx.add(*rel, "Z", {2000, 1, 1});
    rel->close();
    rebuild_container(fx.dir / "t.x__", fx.ctx);  // A B M Z, all sorted
    rel = RelationFile::open(fx.dir / "t.rda", with_hook);
    // Record 1 held M. Renaming it to Q marks M's sorted entry deleted and adds Q as a new entry.
    fx.change(*rel, 1, "Q", {2000, 1, 1});  // the sorted entry of M is marked deleted
    auto x = IndexFile::open(fx.dir / "t.x03", fx.ctx);
    // The names are now Q(1), B(2), A(3) and Z(4). NAZEV has no minus, so it sorts ascending: A,
    // B, Q, Z gives 3, 2, 1, 4.
    EXPECT_EQ(x->record_numbers(), (std::vector<std::uint32_t>{3, 2, 1, 4}));
    std::vector<std::uint8_t> rec(fx.s.record_bytes);
    fx.fill(rec.data(), "M", {2000, 1, 1}, 0);
    EXPECT_EQ(x->find_record(fx.s, rec.data()).next(), 1u);  // M is gone: Q follows
    rel->close();
    // The open index is released before the rebuild rewrites the container.
    x.reset();
    rebuild_container(fx.dir / "t.x__", fx.ctx);
    x = IndexFile::open(fx.dir / "t.x03", fx.ctx);
    EXPECT_EQ(x->entry_count(), 4u);  // the mark is dropped
}

TEST(IndexMaintainer, ADamagedIndexIsReportedAndTheOthersStillUpdated) {
    Fixture fx;
    fx.add(*fx.rel, "B", {2000, 1, 1});
    fx.rel->close();
    run_index_command({fx.dir / "t.x01", fx.dir / "t.rda", "NAZEV", nullptr, nullptr}, fx.ctx);
    RelationFile::create(fx.dir / "t.x02", fx.s, fx.ctx)->close();  // a sub-file without a key description
    std::vector<std::string> notes;
    IndexMaintainer hook(fx.ctx, [&](std::string_view t) { notes.emplace_back(t); });
    RelationContext with_hook = fx.ctx;
    with_hook.hooks = &hook;
    auto rel = RelationFile::open(fx.dir / "t.rda", with_hook);
    fx.add(*rel, "A", {2000, 1, 1});
    // Exactly one notice, for t.x02, and the append itself does not fail.
    EXPECT_EQ(notes, std::vector<std::string>{"Index je poskozen!!"});
    auto x = IndexFile::open(fx.dir / "t.x01", fx.ctx);
    // t.x01 still got the new record: A (record 2) before B (record 1).
    EXPECT_EQ(x->record_numbers(), (std::vector<std::uint32_t>{2, 1}));
}

TEST(IndexMaintainer, AFullSubFileMovesToTheEndOfItsContainerAndGoesOn) {
    Fixture fx;
    fx.rel->close();
    // Entries of t.x01 are shorter than those of t.x02: t.x02 fills first.
    run_index_command({fx.dir / "t.x01", fx.dir / "t.rda", "DATUM", nullptr, nullptr}, fx.ctx);
    // t.x02 and t.x03 share the key NAZEV, so after the rebuild their orders can be compared
    // directly.
    run_index_command({fx.dir / "t.x02", fx.dir / "t.rda", "NAZEV", nullptr, nullptr}, fx.ctx);
    run_index_command({fx.dir / "t.x03", fx.dir / "t.rda", "NAZEV", nullptr, nullptr}, fx.ctx);
    const std::uint32_t x02_at = subfile_offset(fx.dir / "t.x__", 2);
    auto reader = IndexFile::open(fx.dir / "t.x02", fx.ctx);  // opened before the move
    IndexMaintainer hook(fx.ctx);
    RelationContext with_hook = fx.ctx;
    with_hook.hooks = &hook;
    auto rel = RelationFile::open(fx.dir / "t.rda", with_hook);
    // Each of the 1000 appends must succeed: a sub-file that runs out of room is moved, and the
    // move is not reported as an error.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(error_of([&] { fx.add(*rel, fx.random_name(), fx.random_day()); }), 0) << i;
    EXPECT_EQ(rel->record_count(), fx.rows.size());
    EXPECT_NE(subfile_offset(fx.dir / "t.x__", 2), x02_at);  // moved to the end to grow there
    for (const char* name : {"t.x01", "t.x02", "t.x03"}) {
        SCOPED_TRACE(name);
        auto x = IndexFile::open(fx.dir / name, fx.ctx);
        EXPECT_EQ(x->entry_count(), fx.rows.size());
        std::vector<std::uint32_t> numbers = x->record_numbers();
        std::vector<std::uint32_t> sorted = numbers;
        std::sort(sorted.begin(), sorted.end());
        // No record number appears twice in any of the three indexes.
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        EXPECT_EQ(sorted.size(), fx.rows.size());
        // t.x02 and t.x03 are keyed on NAZEV ascending, so names must not decrease along them;
        // t.x01 is keyed on DATUM and is only checked for completeness.
        if (std::string(name) != "t.x01") {
            EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end(), [&](std::uint32_t a, std::uint32_t b) {
                return fx.rows[a - 1].first < fx.rows[b - 1].first;
            }));
        }
    }
    // An index opened before the move follows it at its next look.
    reader->file().refresh_header();
    // After refreshing its header, the reader opened before the move sees every entry at the new
    // place.
    EXPECT_EQ(reader->record_numbers().size(), fx.rows.size());
    // A rebuild drops the room left behind and keeps every entry.
    rel->close();
    hook.reset();
    const auto grown = fs::file_size(fx.dir / "t.x__");
    rebuild_container(fx.dir / "t.x__", fx.ctx);
    EXPECT_LT(fs::file_size(fx.dir / "t.x__"), grown);
    // Both indexes use the same key list, so after the rebuild their record orders must be
    // identical.
    EXPECT_EQ(IndexFile::open(fx.dir / "t.x02", fx.ctx)->record_numbers(),
              IndexFile::open(fx.dir / "t.x03", fx.ctx)->record_numbers());
}

TEST(IndexBuild, BuildingAndRebuildingWriteTheSortedCountIntoTheContainerHeader) {
    Fixture fx;
    for (int i = 0; i < 5; ++i) fx.add(*fx.rel, fx.random_name(), fx.random_day());
    fx.rel->close();
    run_index_command({fx.dir / "t.x01", fx.dir / "t.rda", "NAZEV", nullptr, nullptr}, fx.ctx);
    // After a build over 5 records, the value at byte 4 of the container is 5.
    EXPECT_EQ(container_value(fx.dir / "t.x__"), fx.rows.size());
    // Entries added since are in chains: the sorted count stays, a rebuild takes them in.
    IndexMaintainer hook(fx.ctx);
    RelationContext with_hook = fx.ctx;
    with_hook.hooks = &hook;
    auto rel = RelationFile::open(fx.dir / "t.rda", with_hook);
    for (int i = 0; i < 3; ++i) fx.add(*rel, fx.random_name(), fx.random_day());
    rel->close();
    hook.reset();
    // The three appends through the hook leave the value at 5; only the rebuild raises it to 8.
    EXPECT_EQ(container_value(fx.dir / "t.x__"), fx.rows.size() - 3);
    rebuild_container(fx.dir / "t.x__", fx.ctx);
    EXPECT_EQ(container_value(fx.dir / "t.x__"), fx.rows.size());
    EXPECT_EQ(IndexFile::open(fx.dir / "t.x01", fx.ctx)->sorted_count(), fx.rows.size());
}

// An index larger than its work area is sorted in runs on disk and merged:
// byte for byte the index one run makes, in a container and on its own,
// with duplicate keys keeping record order and deleted records left out.
TEST(IndexBuild, RunsMergedFromDiskGiveTheIndexOneRunGives) {
    Fixture fx;
    // Every 7th record gets the same name, which makes long runs of duplicate keys whose record
    // order the merge must keep.
    for (int i = 0; i < 6000; ++i) fx.add(*fx.rel, i % 7 == 0 ? std::string("STEJNY") : fx.random_name(), fx.random_day());
    fx.rel->close();
    // The same build is done once into a container sub-file (x01) and once into an index file of
    // its own (ind).
    for (const char* names : {"x01", "ind"}) {
        SCOPED_TRACE(names);
        IndexCommand whole{fx.dir / (std::string("a.") + names), fx.dir / "t.rda", "NAZEV-,DATUM", nullptr, nullptr};
        IndexCommand runs{fx.dir / (std::string("b.") + names), fx.dir / "t.rda", "NAZEV-,DATUM", nullptr, nullptr};
        runs.work_bytes = 40000;  // about a thousand records a run: six runs
        EXPECT_EQ(run_index_command(whole, fx.ctx).entries, 6000u);
        EXPECT_EQ(run_index_command(runs, fx.ctx).entries, 6000u);
        auto entries = [&](const std::string& name) {
            auto index = IndexFile::open(fx.dir / name, fx.ctx);
            EXPECT_EQ(index->sorted_count(), 6000u);
            std::vector<std::string> out;
            IndexCursor cursor = index->begin();
            while (cursor.next())
                out.emplace_back(reinterpret_cast<const char*>(cursor.entry()), index->layout().entry_length());
            return out;
        };
        const auto a = entries(std::string("a.") + names), b = entries(std::string("b.") + names);
        EXPECT_EQ(a.size(), 6000u);
        EXPECT_TRUE(a == b) << "the entries differ";
    }
    // Only the indexes, their containers and the relation remain (a.x01 lives in a.x__), so no run
    // files are left behind.
    EXPECT_EQ(fx.dir.names(), (std::vector<std::string>{"a.ind", "a.x__", "b.ind", "b.x__", "t.rda"}));
}

// Where the machine has two processors a large index is built on two
// threads (the entries made, the keys sorted and the file written): the
// entries are those of the build on one, in memory and through runs on disk.
TEST(IndexBuild, TwoThreadsGiveTheEntriesOneGives) {
    Fixture fx;
    // Every 5th record gets the same name, so the two threads' sorts are also compared on long
    // runs of equal keys.
    for (int i = 0; i < 150000; ++i) fx.add(*fx.rel, i % 5 == 0 ? std::string("STEJNY") : fx.random_name(), fx.random_day());
    // Three records are marked deleted: one near the start, one in the middle and one near the
    // end.
    for (std::uint32_t n : {3u, 70000u, 149999u}) fx.rel->set_deleted(n, true);
    fx.rel->close();
    auto entries = [&](const std::string& name) {
        auto index = IndexFile::open(fx.dir / name, fx.ctx);
        std::vector<std::string> out;
        IndexCursor cursor = index->begin();
        while (cursor.next()) out.emplace_back(reinterpret_cast<const char*>(cursor.entry()), index->layout().entry_length());
        return out;
    };
    // With work 0, work_bytes is left as it is (the in-memory case); with 2,000,000 the runs go to
    // disk.
    for (std::size_t work : {std::size_t{0}, std::size_t{2000000}}) {
        SCOPED_TRACE(work ? "runs on disk" : "in memory");
        IndexCommand one{fx.dir / "one.x01", fx.dir / "t.rda", "NAZEV-,DATUM", nullptr, nullptr};
        IndexCommand two{fx.dir / "two.x01", fx.dir / "t.rda", "NAZEV-,DATUM", nullptr, nullptr};
        if (work) one.work_bytes = two.work_bytes = work;
        // The first build must run confined to one processor (on_one_processor returns whether it
        // could), while the second may use two threads.
        ASSERT_TRUE(test_support::on_one_processor([&] { EXPECT_EQ(run_index_command(one, fx.ctx).entries, 150000u); }));
        EXPECT_EQ(run_index_command(two, fx.ctx).entries, 150000u);
        const auto a = entries("one.x01"), b = entries("two.x01");
        EXPECT_EQ(a.size(), 150000u);
        EXPECT_TRUE(a == b) << "the entries differ";
        // Both containers are removed so that the next round builds them afresh rather than adding
        // to them.
        std::filesystem::remove(fx.dir / "one.x__");
        std::filesystem::remove(fx.dir / "two.x__");
    }
}

TEST(IndexFile, OwnIndexTakesSelectedRecordsAndCollationOrder) {
    Fixture fx;
    const char* names[] = {"I", "CH", "HZ", "CI", "C", "ch"};
    // The names are given in an order unlike their sorted order, so the record numbers the index
    // returns show the ordering it applied.
    for (const char* n : names) fx.add(*fx.rel, n, {2000, 1, 1});
    fx.rel->set_deleted(2, true);
    fx.rel->close();
    IndexCommand cmd{fx.dir / "t.ind", fx.dir / "t.rda", "NAZEV~", nullptr,
                     [](const RelationStructure& s, const std::uint8_t* rec) { return get_text(*s.find("NAZEV"), rec) != "I"; }};
    EXPECT_EQ(run_index_command(cmd, fx.ctx).entries, 4u);  // deleted CH and unselected I left out
    auto x = IndexFile::open(fx.dir / "t.ind", fx.ctx);
    // Records 5, 4, 3 and 6 hold C, CI, HZ and ch; record 1 (I) is left out by the selector and
    // record 2 (CH) is deleted.
    EXPECT_EQ(x->record_numbers(), (std::vector<std::uint32_t>{5, 4, 3, 6}));  // C CI HZ ch
    // Named as a relation, the index reads the base records in its order.
    IndexOrderReader reader(fx.dir / "t.ind", fx.ctx);
    std::vector<std::string> names_read;
    while (const std::uint8_t* rec = reader.next()) names_read.push_back(get_text(*fx.s.find("NAZEV"), rec));
    EXPECT_EQ(names_read, (std::vector<std::string>{"C", "CI", "HZ", "ch"}));
    // refuse_index_sort throws 182 for the index file and nothing for its base relation.
    EXPECT_EQ(error_of([&] { refuse_index_sort(reader.index().file()); }), 182);
    EXPECT_EQ(error_of([&] { refuse_index_sort(reader.base()); }), 0);
}

TEST(IndexCommand, ErrorsLeaveThePreviousIndex) {
    Fixture fx;
    fx.add(*fx.rel, "A", {2000, 1, 1});
    fx.rel->close();
    run_index_command({fx.dir / "t.ind", fx.dir / "t.rda", "NAZEV", nullptr, nullptr}, fx.ctx);
    std::string before = slurp(fx.dir / "t.ind");
    // Each failing command must throw before touching t.ind: here a stray separator, then a list
    // of two targets, a missing relation and a file with no header.
    EXPECT_EQ(error_of([&] { run_index_command({fx.dir / "t.ind", fx.dir / "t.rda", "NAZEV;", nullptr, nullptr}, fx.ctx); }), 82);
    EXPECT_EQ(error_of([&] { run_index_command({fx.dir / "t.ind,t.x02", fx.dir / "t.rda", "NAZEV", nullptr, nullptr}, fx.ctx); }), 311);
    EXPECT_EQ(error_of([&] { run_index_command({fx.dir / "t.ind", "null.rda", "NAZEV", nullptr, nullptr}, fx.ctx); }), 183);
    std::ofstream(fx.dir / "raw.rda") << "no header here";
    EXPECT_EQ(error_of([&] { run_index_command({fx.dir / "t.ind", fx.dir / "raw.rda", "NAZEV", nullptr, nullptr}, fx.ctx); }), 183);
    // The index file is byte for byte the one built before the failed commands.
    EXPECT_EQ(slurp(fx.dir / "t.ind"), before);
    // A wrong key list is asked again.
    int asked = 0;
    // The asker receives the error of the bad key list and returns a replacement; it must be
    // called exactly once.
    IndexCommand again{fx.dir / "t.ind", fx.dir / "t.rda", "NIC", [&](const TarvoError& e) {
                           EXPECT_EQ(e.number(), 69);
                           ++asked;
                           return std::string("NAZEV-");
                       }, nullptr};
    run_index_command(again, fx.ctx);
    EXPECT_EQ(asked, 1);
    // No file whose name contains ".tarvo-index" is left in the directory after these commands.
    for (const auto& entry : fs::directory_iterator(fx.dir.path))
        EXPECT_EQ(entry.path().filename().string().find(".tarvo-index"), std::string::npos);
}

// Defining or rebuilding takes the relation's write lock: while another
// station holds it, the command waits a bounded time, fails with 28 and
// leaves the index as it was.
TEST(IndexCommand, WaitsForTheRelationsWritersAndGivesUpWithoutChanges) {
    Fixture fx;
    fx.add(*fx.rel, "A", {2000, 1, 1});
    fx.rel->close();
    run_index_command({fx.dir / "t.x01", fx.dir / "t.rda", "NAZEV", nullptr, nullptr}, fx.ctx);
    const std::string before = slurp(fx.dir / "t.x__");
    {
        // A write lock on an open file description is held apart from the relation's own
        // descriptions and conflicts with them even within one process, so it acts as another
        // station's writer.
        int fd = ::open((fx.dir / "t.rda").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 102;  // the header byte every writer takes
        fl.l_len = 1;
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
        // Both defining a new index and rebuilding the container give up with 28 while the lock is
        // held.
        EXPECT_EQ(error_of([&] { run_index_command({fx.dir / "t.x02", fx.dir / "t.rda", "DATUM", nullptr, nullptr}, fx.ctx); }), 28);
        EXPECT_EQ(error_of([&] { rebuild_container(fx.dir / "t.x__", fx.ctx); }), 28);
        ::close(fd);
    }
    // Neither failed command changed the container.
    EXPECT_EQ(slurp(fx.dir / "t.x__"), before);
    // Once the lock is released, the same command succeeds.
    run_index_command({fx.dir / "t.x02", fx.dir / "t.rda", "DATUM", nullptr, nullptr}, fx.ctx);
    EXPECT_EQ(IndexFile::open(fx.dir / "t.x02", fx.ctx)->entry_count(), 1u);
}

TEST(KeyedSearch, PartlySortedRelationExtendsAndSaysSoOnce) {
    Fixture fx;
    // Record i gets letter i % 26 followed by 10 + i: A10 through Z35, then A36 through X59.
    for (int i = 0; i < 50; ++i) fx.add(*fx.rel, std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(10 + i), {2000, 1, 1});
    KeyList keys = compile_key_list(fx.s, "NAZEV", false);
    std::vector<std::string> told;
    KeyedSearch search(*fx.rel, keys, [&](std::string_view t) { told.emplace_back(t); });
    EXPECT_EQ(search.extend_sorted_count(), 26u);  // A10 ... Z35, then A36 breaks the order
    std::vector<std::uint8_t> rec(fx.s.record_bytes);
    fx.fill(rec.data(), "B", {2000, 1, 1}, 0);
    std::string k = search.key_of(rec.data()).substr(0, 1);  // the first letter's weight only
    std::uint32_t n = search.find(k);
    // Searching with only the first letter's weight of B finds B11, the first sorted record whose
    // key is not less.
    EXPECT_EQ(fx.rows[n - 1].first, "B11");
    fx.fill(rec.data(), "Z40", {2000, 1, 1}, 0);
    n = search.find(search.key_of(rec.data()));
    // No record is named Z40 (i = 30 gives E40), and the search yields 0.
    EXPECT_EQ(n, 0u);
    fx.fill(rec.data(), "C", {2000, 1, 1}, 0);
    n = search.find(search.key_of(rec.data()));
    EXPECT_EQ(fx.rows[n - 1].first, "C12");
    // The note about the partial sort is told once over three searches; 26 sorted of 50 is 52 %.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], fx.dir / "t.rda" + from_utf8(" setříděna na  52 %, sekvenční dohledání"));
    // A search on the first key part alone compares that part's prefix.
    auto two = IndexLayout::make(fx.s, compile_key_list(fx.s, "NAZEV,DATUM", false), false, false);
    EXPECT_EQ(two.prefix_bytes(1), 12u);  // collation weights and bytes of six characters
    // The prefix over both key parts is the whole key.
    EXPECT_EQ(two.prefix_bytes(2), two.key_bytes());
}

// Extending the sorted count on opening for keyed search changes nothing in
// the records: the header's "updated" stamp stays as it was.
TEST(KeyedSearch, ExtendingTheSortedCountKeepsTheUpdatedStamp) {
    Fixture fx;
    for (const char* n : {"A", "B", "C", "D", "B"}) fx.add(*fx.rel, n, {2000, 1, 1});
    fx.rel->close();
    const std::string path = fx.dir / "t.rda";
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // Bytes 58 to 61 are overwritten with a known value, so the test can see whether extending
        // the sorted count rewrites them.
        f.seekp(58);
        f.write("\x01\x02\x03\x04", 4);  // an old stamp
    }
    auto rel = RelationFile::open(path, fx.ctx);
    KeyedSearch search(*rel, compile_key_list(fx.s, "NAZEV", false));
    // A, B, C and D are in order and the second B breaks it, so the sorted count becomes 4.
    EXPECT_EQ(search.extend_sorted_count(), 4u);
    rel->close();
    std::string head = slurp(path).substr(0, 104);
    EXPECT_EQ(head.substr(58, 4), "\x01\x02\x03\x04");
    // The 32-bit value at byte 50 now holds the extended count of 4, while the value written at
    // byte 58 is unchanged.
    EXPECT_EQ(get32(reinterpret_cast<const std::uint8_t*>(head.data()) + 50), 4u);
}

}  // namespace
}  // namespace tarvo::rel
