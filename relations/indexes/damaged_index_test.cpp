// A damaged index (a cycle in its links, a link off its entries, a sorted
// count that leaves entries unreachable, an entry pointing past the base
// relation) stops walks, lookups and inserts with error 255 and "Index je
// poskozen!!", so the user rebuilds it: nothing hangs and nothing ends as
// "not found" in silence.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_build.h"
#include "relations/indexes/index_file.h"
#include "relations/indexes/index_lookup.h"
#include "relations/structure/inline_definition.h"
#include "tests/support/temp_dir.h"

namespace tarvo::rel {
namespace {

namespace fs = std::filesystem;

// A scratch directory named for these tests.
struct Dir : test_support::TempDir {
    Dir() : TempDir("damaged-index") {}
};

// The error number of f, and whether its text says the index is damaged.
std::pair<int, bool> failure_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const TarvoError& e) {
        return {e.number(), e.detail().find("Index je poskozen!!") != std::string::npos};
    }
    return {0, false};
}

// r.rda with names A..F and the container index r.x01 on NAME.
struct Indexed {
    Dir dir;
    RelationContext ctx;
    RelationStructure s = parse_inline_definition("NAME(re:4))", DefinitionOptions{});
    Indexed() {
        auto f = RelationFile::create(dir / "r.rda", s, ctx);
        std::vector<std::uint8_t> rec(f->record_length());
        for (const char* name : {"A", "B", "C", "D", "E", "F"}) {
            std::fill(rec.begin(), rec.end(), 0);
            set_text(*s.find("NAME"), rec.data(), name);
            f->append(rec.data());
        }
        f.reset();
        run_index_command({dir / "r.x01", dir / "r.rda", "NAME", nullptr, nullptr}, ctx);
    }
    // Changes entry n of the index.
    void change_entry(std::uint32_t n, const std::function<void(const IndexLayout&, std::uint8_t*)>& change) {
        auto x = IndexFile::open(dir / "r.x01", ctx);
        std::vector<std::uint8_t> e(x->layout().entry_length());
        ASSERT_NE(x->file().read(n, e.data()), kPastEnd);
        change(x->layout(), e.data());
        x->file().write_bytes(offset(*x, n), e.data(), e.size());
    }
    static std::uint64_t offset(IndexFile& x, std::uint32_t n) {
        return x.file().header().first_record + static_cast<std::uint64_t>(n - 1) * x.layout().entry_length();
    }
    std::vector<std::uint32_t> walk() {
        IndexLookup lookup(dir / "r.x01", ctx);
        std::vector<std::uint32_t> out;
        for (std::uint32_t n = lookup.first(); n != 0; n = lookup.next()) out.push_back(n);
        return out;
    }
};

TEST(DamagedIndex, UndamagedIndexWalksInKeyOrder) {
    Indexed r;
    EXPECT_EQ(r.walk(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST(DamagedIndex, CycleInTheLinksStopsTheWalkAndTheSearch) {
    Indexed r;
    std::int32_t second = 0, first = 0;
    {
        auto x = IndexFile::open(r.dir / "r.x01", r.ctx);
        first = static_cast<std::int32_t>(Indexed::offset(*x, 1));
        second = static_cast<std::int32_t>(Indexed::offset(*x, 2));
    }
    // Entry 1's chain leads to entry 2, and entry 2's back to entry 1.
    r.change_entry(1, [&](const IndexLayout& l, std::uint8_t* e) { l.set_next(e, second); });
    r.change_entry(2, [&](const IndexLayout& l, std::uint8_t* e) { l.set_next(e, first); });
    EXPECT_EQ(failure_of([&] { r.walk(); }), std::make_pair(255, true));
    IndexLookup lookup(r.dir / "r.x01", r.ctx);
    EXPECT_EQ(failure_of([&] {
                  lookup.find(lookup.key_of_text("B"));
                  while (lookup.next() != 0) {
                  }
              }),
              std::make_pair(255, true));
    // Inserting walks the same chain.
    auto x = IndexFile::open(r.dir / "r.x01", r.ctx);
    std::vector<std::uint8_t> rec(r.s.record_bytes, 0);
    set_text(*r.s.find("NAME"), rec.data(), "BB");
    EXPECT_EQ(failure_of([&] { x->insert(r.s, rec.data(), 7); }), std::make_pair(255, true));
}

// The rebuild the message asks for repairs the index from the base relation.
TEST(DamagedIndex, RebuildRepairsADamagedIndex) {
    Indexed r;
    std::int32_t first = 0;
    {
        auto x = IndexFile::open(r.dir / "r.x01", r.ctx);
        first = static_cast<std::int32_t>(Indexed::offset(*x, 1));
    }
    r.change_entry(2, [&](const IndexLayout& l, std::uint8_t* e) { l.set_next(e, first); });
    ASSERT_EQ(failure_of([&] { r.walk(); }), std::make_pair(255, true));
    run_index_command({r.dir / "r.x__", "", "", nullptr, nullptr}, r.ctx);
    EXPECT_EQ(r.walk(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST(DamagedIndex, LinkOffTheEntriesIsDamage) {
    Indexed r;
    std::int32_t odd = 0;
    {
        auto x = IndexFile::open(r.dir / "r.x01", r.ctx);
        odd = static_cast<std::int32_t>(Indexed::offset(*x, 3) + 3);
    }
    r.change_entry(2, [&](const IndexLayout& l, std::uint8_t* e) { l.set_next(e, odd); });
    EXPECT_EQ(failure_of([&] { r.walk(); }), std::make_pair(255, true));
}

TEST(DamagedIndex, ZeroSortedCountIsDamage) {
    Indexed r;
    {
        auto x = IndexFile::open(r.dir / "r.x01", r.ctx);
        x->file().update_header([](RelationHeader& h) { h.sorted_count = 0; });
    }
    EXPECT_EQ(failure_of([&] { r.walk(); }), std::make_pair(255, true));
}

TEST(DamagedIndex, EntryPastTheBaseRelationIsDamage) {
    Indexed r;
    r.change_entry(3, [](const IndexLayout& l, std::uint8_t* e) { l.set_record_number(e, 999); });
    EXPECT_EQ(failure_of([&] { r.walk(); }), std::make_pair(255, true));
    IndexLookup lookup(r.dir / "r.x01", r.ctx);
    EXPECT_EQ(failure_of([&] { lookup.find_equal(lookup.key_of_text("C")); }), std::make_pair(255, true));
    EXPECT_EQ(lookup.find_equal(lookup.key_of_text("B")), 2u);
}

}  // namespace
}  // namespace tarvo::rel
