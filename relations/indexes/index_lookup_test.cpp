/*
 * Tests keyed access and index upkeep. The Shop fixture creates the relation t.rda with nine
 * named, priced records in a scratch directory and defines indexes on it with run_index_command.
 * Each test then checks walks through IndexLookup against the fixture's own name order. Together
 * they cover listing and choosing indexes, finds by text keys, placing, a descending numeric index
 * and refusals. They also cover entries written later through an IndexMaintainer hook, a container
 * rebuild, the table of indexes the relation records, and keys on a computed field.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_build.h"
#include "relations/indexes/index_lookup.h"
#include "relations/indexes/index_maintainer.h"
#include "relations/indexes/index_table.h"
#include "relations/computed/computed_fields.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/text_definition.h"
#include "tests/support/error_of.h"
#include "tests/support/temp_dir.h"

namespace tarvo::rel {
namespace {

namespace fs = std::filesystem;

// Fixture: a scratch relation t.rda and, in rows, the name and price of each record it holds,
// indexed by record number minus one.
struct Shop {
    test_support::TempDir scratch{"lookup"};
    std::string dir = scratch.path;
    RelationContext ctx;
    // The third field is never set by record(), so it stays zero in every record.
    RelationStructure s = parse_inline_definition("NAZEV(re:8), CENA(dd:6:2), SKLAD(dd:3))", DefinitionOptions{});
    struct Row {
        std::string name;
        std::int64_t price;  // hundredths
    };
    std::vector<Row> rows;

    Shop() {
        // A fixed clock for ctx.now, so runs do not depend on the real time.
        ctx.now = [] { return DateTime{2024, 5, 6, 7, 8, 9, 1}; };
        auto rel = RelationFile::create(at("t.rda"), s, ctx);
        // Duplicate names (PERO 1 and 4, GUMA 2 and 7) test the order of equal keys.
        for (const char* n : {"PERO", "GUMA", "SESIT", "PERO", "BLOK", "KRIDA", "GUMA", "PRAVITKO", "TUS"}) add(*rel, n);
        rel->close();
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    std::vector<std::uint8_t> record(const std::string& name, std::int64_t price) const {
        std::vector<std::uint8_t> rec(s.record_bytes, 0);
        set_text(*s.find("NAZEV"), rec.data(), name);
        set_number(*s.find("CENA"), rec.data(), price);
        return rec;
    }
    void add(RelationFile& f, const std::string& name) {
        // Prices come from the row count. Rows 0, 1 and 2 give 100, 100 + 7919 % 1000 = 1019 and
        // 100 + 15838 % 1000 = 938. All nine are 100, 1019, 938, 857, 776, 695, 614, 533 and 452,
        // so no two are equal.
        std::int64_t price = 100 + static_cast<std::int64_t>((rows.size() * 7919) % 1000);
        auto rec = record(name, price);
        f.append(rec.data());
        rows.push_back({name, price});
    }
    // Record numbers by name, then record number.
    std::vector<std::uint32_t> by_name() const {
        std::vector<std::uint32_t> v(rows.size());
        for (std::uint32_t i = 0; i < v.size(); ++i) v[i] = i + 1;
        // stable_sort keeps equal names in record number order, the order the index gives equal
        // keys: BLOK 5, GUMA 2, GUMA 7, KRIDA 6, PERO 1, PERO 4, PRAVITKO 8, SESIT 3, TUS 9.
        std::stable_sort(v.begin(), v.end(), [&](auto a, auto b) { return rows[a - 1].name < rows[b - 1].name; });
        return v;
    }
    void define(const std::string& index, const std::string& keys) {
        // Defines an index on t.rda with the given key list; a trailing minus, as in CENA-, makes
        // that part descending.
        run_index_command({at(index), at("t.rda"), keys, nullptr, nullptr}, ctx);
    }
};

using test_support::error_of;

// Every record number the lookup yields from first() until next() returns 0.
std::vector<std::uint32_t> walk(IndexLookup& x) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t r = x.first(); r; r = x.next()) out.push_back(r);
    return out;
}

TEST(IndexLookup, ListsChoosesFindsAndWalksTheIndexesOfARelation) {
    Shop shop;
    shop.define("t.x01", "NAZEV");
    shop.define("t.x03", "CENA-");
    shop.define("t.ind", "NAZEV");
    auto base = RelationFile::open(shop.at("t.rda"), shop.ctx);

    // Sub-files come first in number order, then the index of its own, with number 0.
    std::vector<IndexInfo> all = list_indexes(*base, shop.ctx);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, shop.at("t.x01"));
    EXPECT_EQ(all[0].number, 1);
    EXPECT_EQ(all[1].number, 3);
    ASSERT_EQ(all[1].keys.size(), 1u);
    EXPECT_TRUE(all[1].keys[0].descending);
    EXPECT_EQ(all[2].name, shop.at("t.ind"));
    EXPECT_EQ(all[2].number, 0);
    EXPECT_EQ(list_indexes(shop.at("t.rda"), shop.ctx).size(), 3u);

    // The same index chosen every way; each walks the records by name.
    for (const char* how : {"x01", "1", "t.x01", "ind", "t.ind", "0"}) {
        SCOPED_TRACE(how);
        // Each spelling reaches an index on NAZEV: x01 or t.ind, while "0" picks the first listed,
        // t.x01. So each walk matches by_name().
        IndexLookup x(*base, std::string_view(how), shop.ctx);
        EXPECT_EQ(walk(x), shop.by_name());
    }
    IndexLookup by_number(*base, 1, shop.ctx);
    EXPECT_EQ(walk(by_number), shop.by_name());
    // Opened by its own name, t.x01 finds its base t.rda.
    IndexLookup as_relation(shop.at("t.x01"), shop.ctx);
    EXPECT_EQ(walk(as_relation), shop.by_name());

    // Keys written as text: equal, prefix, between, past the end.
    IndexLookup x(*base, std::string_view("x01"), shop.ctx);
    struct Case {
        const char* value;
        std::uint32_t at_or_after;  // find
        std::uint32_t equal;        // find_equal
    };
    // Against the name order above: C lies between BLOK and GUMA, so find gives GUMA 2 but
    // find_equal gives 0. The empty key is a prefix of every key, giving the first entry, BLOK 5.
    // ZZ lies past TUS. The trailing blanks of PERO are dropped, so it finds PERO 1.
    const Case cases[] = {
        {"GUMA", 2, 2}, {"PER", 1, 1}, {"PR", 8, 8}, {"C", 2, 0}, {"", 5, 5}, {"ZZ", 0, 0}, {"PERO    ", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string key = x.key_of_text(c.value);
        EXPECT_EQ(x.find(key), c.at_or_after);
        EXPECT_EQ(x.find_equal(key), c.equal);
    }
    // Equal keys by record number; next goes on in key order and stops at 0.
    EXPECT_EQ(x.find(x.key_of_text("PERO")), 1u);
    // From PERO 1 the walk runs PERO 4, PRAVITKO 8, SESIT 3, TUS 9 and then stays at 0.
    EXPECT_EQ(x.next(), 4u);
    EXPECT_EQ(x.next(), 8u);  // PRAVITKO
    EXPECT_EQ(x.next(), 3u);  // SESIT
    EXPECT_EQ(x.next(), 9u);
    EXPECT_EQ(x.next(), 0u);
    EXPECT_EQ(x.next(), 0u);

    // Placing on a record's own entry, then reading on.
    std::vector<std::uint8_t> rec(base->record_length());
    base->read(7, rec.data());
    // Record 7 is the second GUMA; placing on its own entry, not on GUMA 2, makes next() give
    // KRIDA 6.
    ASSERT_TRUE(x.place(rec.data(), 7));
    EXPECT_EQ(x.next(), 6u);  // GUMA(7) -> KRIDA
    auto stray = shop.record("GUMA", 0);
    EXPECT_FALSE(x.place(stray.data(), 5));  // BLOK's number under GUMA's key
    // The failed place left the lookup on KRIDA 6, so next() gives PERO 1.
    EXPECT_EQ(x.next(), 1u);                 // nothing moved

    // A numeric descending index: the dearest first.
    IndexLookup dear(*base, 3, shop.ctx);
    std::vector<std::uint32_t> order = walk(dear);
    ASSERT_EQ(order.size(), shop.rows.size());
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_GE(shop.rows[order[i - 1] - 1].price, shop.rows[order[i] - 1].price);
    // Dearest first, the prices run from 1019 (record 2) down to 452 (record 9) and 100 (record
    // 1). The text 5 is 500 hundredths, and the first entry not before it in descending order is
    // record 9 at 452.
    EXPECT_EQ(dear.find(dear.key_of_text("5")), order[std::find_if(order.begin(), order.end(), [&](auto r) {
                                                   return shop.rows[r - 1].price <= 500;
                                               }) - order.begin()]);

    // Indexes the relation does not have.
    for (const char* missing : {"x02", "2", "t.x07", "u.ind", "x00x"}) {
        SCOPED_TRACE(missing);
        // Error 44 for a sub-file never defined, for another relation's index and for a name that
        // matches no accepted form.
        EXPECT_EQ(error_of([&] { IndexLookup(*base, std::string_view(missing), shop.ctx); }), 44);
    }
    // Sub-file 99 is in range but not defined.
    EXPECT_EQ(error_of([&] { IndexLookup(*base, 99, shop.ctx); }), 44);

    // A sub-file without a key description is listed as damaged and refused.
    RelationFile::create(shop.at("t.x04"), shop.s, shop.ctx)->close();
    all = list_indexes(*base, shop.ctx);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].number, 4);
    EXPECT_TRUE(all[2].damaged);
    EXPECT_EQ(error_of([&] { IndexLookup(*base, 4, shop.ctx); }), 255);
}

// A lookup opened before other writes sees the entries the maintainer adds and is still read after
// the container is rebuilt.
TEST(IndexLookup, SeesEntriesWrittenLaterAndFollowsARebuild) {
    Shop shop;
    shop.define("t.x01", "NAZEV");
    auto reader = RelationFile::open(shop.at("t.rda"), shop.ctx);
    IndexLookup x(*reader, std::string_view("x01"), shop.ctx);
    // MAPA is not among the nine records yet.
    EXPECT_EQ(x.find_equal(x.key_of_text("MAPA")), 0u);

    IndexMaintainer hook(shop.ctx);
    RelationContext writing = shop.ctx;
    writing.hooks = &hook;
    auto writer = RelationFile::open(shop.at("t.rda"), writing);
    // Through the hook these become records 10 and 11, with entries in t.x01.
    shop.add(*writer, "MAPA");
    shop.add(*writer, "AKTOVKA");
    EXPECT_EQ(x.find_equal(x.key_of_text("MAPA")), 10u);
    EXPECT_EQ(walk(x), shop.by_name());

    writer->close();
    // The container is rebuilt while x is still open; the checks below expect the same lookup to
    // read the new one.
    rebuild_container(shop.at("t.x__"), shop.ctx);
    EXPECT_EQ(x.find_equal(x.key_of_text("AKTOVKA")), 11u);
    EXPECT_EQ(walk(x), shop.by_name());
    // After the rebuild, all eleven entries count as sorted.
    EXPECT_EQ(x.index().sorted_count(), shop.rows.size());
}

// The relation records its indexes: a later open finds them, and a
// container that has gone is reported when records are written.
TEST(IndexTable, TheRelationRecordsItsIndexes) {
    Shop shop;
    {
        auto base = RelationFile::open(shop.at("t.rda"), shop.ctx);
        // Before any index is defined, the table's marker is absent.
        EXPECT_FALSE(read_recorded_indexes(*base, shop.ctx).present);
    }
    shop.define("t.x02", "NAZEV");
    shop.define("t.x05", "CENA");
    shop.define("t.ind", "NAZEV");
    // Redefining t.ind changes its key but leaves one name in the table.
    shop.define("t.ind", "CENA");  // defined again: recorded once
    shop.define("cenik.idx", "CENA");
    {
        auto base = RelationFile::open(shop.at("t.rda"), shop.ctx);
        RecordedIndexes r = read_recorded_indexes(*base, shop.ctx);
        EXPECT_TRUE(r.present);
        EXPECT_EQ(r.subfiles, (std::vector<int>{2, 5}));
        // The own names use 6 + 10 = 16 of the 25 name bytes, so a 23-character name that needs 24
        // more is refused.
        EXPECT_EQ(r.own, (std::vector<std::string>{"t.ind", "cenik.idx"}));
        // Names past the room left are not recorded, and the table stays whole.
        EXPECT_FALSE(record_index(*base, shop.at("prilis-dlouhe-jmeno.idx"), shop.ctx));
        // u.x01 is a sub-file of another relation's container, so it is refused too.
        EXPECT_FALSE(record_index(*base, shop.at("u.x01"), shop.ctx));  // another relation's container
        EXPECT_EQ(read_recorded_indexes(*base, shop.ctx).own.size(), 2u);
        // Records still read as they were written.
        std::vector<std::uint8_t> rec(base->record_length());
        for (std::uint32_t n = 1; n <= shop.rows.size(); ++n) {
            // The table sits between the structure and the first record, so writing it must leave
            // every record readable.
            ASSERT_NE(base->read(n, rec.data()), kPastEnd);
            EXPECT_EQ(get_text(*shop.s.find("NAZEV"), rec.data()).substr(0, shop.rows[n - 1].name.size()), shop.rows[n - 1].name);
        }
    }

    // A later open maintains both container indexes.
    std::vector<std::string> notes;
    {
        IndexMaintainer hook(shop.ctx, [&](std::string_view t) { notes.emplace_back(t); });
        RelationContext writing = shop.ctx;
        writing.hooks = &hook;
        auto writer = RelationFile::open(shop.at("t.rda"), writing);
        shop.add(*writer, "ATLAS");
        writer->close();
    }
    // Both recorded sub-files exist, so no damaged-index message is shown.
    EXPECT_TRUE(notes.empty());
    for (int nn : {2, 5}) {
        IndexLookup x(shop.at(nn == 2 ? "t.x02" : "t.x05"), shop.ctx);
        // Each index holds the appended ATLAS too: ten entries.
        EXPECT_EQ(walk(x).size(), shop.rows.size());
    }

    // The container removed behind the relation's back: writes say so.
    fs::remove(shop.at("t.x__"));
    {
        IndexMaintainer hook(shop.ctx, [&](std::string_view t) { notes.emplace_back(t); });
        RelationContext writing = shop.ctx;
        writing.hooks = &hook;
        auto writer = RelationFile::open(shop.at("t.rda"), writing);
        // The relation still records sub-files 2 and 5 but the container is gone, so the
        // maintainer reports it once and has no index to update.
        shop.add(*writer, "ZAVAZI");
    }
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "Index je poskozen!!");
}

}  // namespace
}  // namespace tarvo::rel

namespace tarvo::rel {
namespace {

// A key on a computed field orders by the value its expression gives, not
// by what happens to be stored in the record (nothing, here).
TEST(IndexLookup, KeysOnComputedFieldsTakeTheExpressionsValue) {
    // SUM is given by the expression (X-3)*(X-3) and is never stored in the records.
    test_support::TempDir scratch("lookup");
    const std::string dir = scratch.path;
    const std::string path = dir + "/calc.rda";
    const RelationStructure s = parse_text_definition(
        "12 6\nX 4 2 0 2 32 6 0\nSUM 6 4 0 2 32 6 0\n$\n(X-3)*(X-3)\n", DefinitionOptions{});
    const std::vector<std::int64_t> xs = {0, 5, -7, 3, 10, 2};  // SUM: 9 4 100 0 49 1
    {
        // Written without computed fields installed, so only X is set.
        RelationContext plain;
        auto file = RelationFile::create(path, s, plain);
        std::vector<std::uint8_t> rec(file->record_length());
        for (std::int64_t x : xs) {
            std::fill(rec.begin(), rec.end(), 0);
            set_number(file->structure().fields[0], rec.data(), x);
            file->append(rec.data());
        }
        file->close();
    }
    RelationContext ctx;
    // Installed before the index is built, so its keys come from the expression.
    computed::install_computed_fields(ctx);
    run_index_command({dir + "/calc.x01", path, "SUM", nullptr, nullptr}, ctx);
    {
        IndexLookup x(dir + "/calc.x01", ctx);
        // Ascending SUM gives 0 (4), 1 (6), 4 (2), 9 (1), 49 (5), 100 (3). So the first entry at
        // or after 50 is record 3 at 100.
        EXPECT_EQ(walk(x), (std::vector<std::uint32_t>{4, 6, 2, 1, 5, 3}));
        EXPECT_EQ(x.find_equal(x.key_of_text("49")), 5u);
        EXPECT_EQ(x.find(x.key_of_text("50")), 3u);
    }
    // Written through the maintainer: the entry follows the new value.
    IndexMaintainer hook(ctx);
    RelationContext writing = ctx;
    writing.hooks = &hook;
    {
        auto file = RelationFile::open(path, writing);
        std::vector<std::uint8_t> rec(file->record_length());
        file->read(3, rec.data());
        set_number(file->structure().fields[0], rec.data(), 4);  // SUM 100 -> 1
        // Rewriting through the hook moves record 3's entry from 100 to 1.
        file->rewrite(3, rec.data());
        std::fill(rec.begin(), rec.end(), 0);
        set_number(file->structure().fields[0], rec.data(), -1);  // SUM 16
        file->append(rec.data());
        file->close();
    }
    IndexLookup x(dir + "/calc.x01", ctx);
    // Records 3 and 6 tie at SUM 1 and are ordered by record number; the appended record 7 at 16
    // falls between 9 and 49.
    EXPECT_EQ(walk(x), (std::vector<std::uint32_t>{4, 3, 6, 2, 1, 7, 5}));
}

}  // namespace
}  // namespace tarvo::rel
