/*
 * Tests the relation data file: creating one and checking its exact bytes against a pinned
 * fixture, reading, appending, rewriting and deleting records, check words under each checking
 * mode, system fields, stale header views, organised relations with pointer trees, memos, null
 * relations, the open-file table, container sub-files, enciphering, foreign line ends, appends
 * from several threads and processes, random damage, and the order of hook calls. The helpers
 * build the customer structure from a text definition in the source tree, fill its five fields,
 * and give a context whose clock never moves, so stored times repeat from run to run. Each test
 * works in its own TempDir. Many tests open the same path through two handles to show that one
 * handle sees what the other wrote.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <latch>
#include <thread>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/container.h"
#include "relations/files/file_io.h"
#include "relations/files/open_file_table.h"
#include "relations/files/relation_file.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/le_bytes.h"
#include "relations/structure/text_definition.h"
#include "tests/support/error_of.h"
#include "tests/support/file_bytes.h"
#include "tests/support/local_seconds.h"
#include "tests/support/temp_dir.h"

namespace tarvo::rel {
namespace {

namespace fs = std::filesystem;

using test_support::error_of;
using test_support::slurp;
using test_support::spit;
using test_support::TempDir;

// Parses the customer definition kept under testdata. Tests that use it hard-code its 24-byte
// record, so changing that fixture breaks their buffer sizes and offsets.
RelationStructure customer() {
    return parse_text_definition(slurp(std::string(TARVO_SOURCE_DIR) + "/relations/files/testdata/customer.rdf"),
                                 DefinitionOptions{});
}

// Zeroes the whole record first, so the bytes no field covers, such as the status and check words,
// start at zero. It then sets each of the five named fields. Each find result is dereferenced
// without a check, so the structure must define every one of these names.
void fill_customer(const RelationStructure& s, std::uint8_t* rec, const char* name, std::int64_t qty, CivilDate day,
                   int code, const char* tag) {
    std::memset(rec, 0, s.record_bytes);
    set_text(*s.find("NAME"), rec, name);
    set_number(*s.find("QTY"), rec, qty);
    set_date(*s.find("DAY"), rec, day);
    set_number(*s.find("CODE"), rec, code);
    set_text(*s.find("TAG"), rec, tag);
}

// Turns a DateTime into the 32-bit local seconds value the header stores. The seventh member, the
// tenth of a second, is dropped.
std::uint32_t seconds_of(const DateTime& t) {
    return test_support::local_seconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Only the clock is fixed, always at 07:08:09.1 on the same day; every other setting keeps its
// default, including the checking mode and the missing reporter.
RelationContext quiet_context() {
    RelationContext ctx;
    ctx.now = [] { return DateTime{2024, 5, 6, 7, 8, 9, 1}; };
    return ctx;
}

// The text definition of the fixtures and the data file it produces, byte
// for byte except the three times of creation and update.
TEST(RelationFile, DefinitionProducesPinnedDataFile) {
    TempDir dir;
    RelationContext ctx = quiet_context();
    RelationStructure s = customer();
    std::string path = dir / "customer.rda";
    {
        auto f = RelationFile::create(path, s, ctx);
        std::vector<std::uint8_t> rec(s.record_bytes);
        fill_customer(s, rec.data(), "Novak", -1250, {2024, 12, 31}, 1000, "AB1");
        EXPECT_EQ(f->append(rec.data()), 1u);
        fill_customer(s, rec.data(), "Dvorak", 7, {1999, 1, 1}, 3, "Z");
        EXPECT_EQ(f->append(rec.data()), 2u);
    }
    std::string bytes = slurp(path);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Size of the stored structure as the header records it: 38 bytes plus 28 for each of the
    // customer's five fields, 178 in all. Field entries begin 38 bytes in, which the
    // damaged-structure case in OpenErrors relies on.
    const std::uint32_t stored = 38 + 5 * 28;
    // Header fields at their offsets.
    EXPECT_EQ(get32(p + 0), 0xFFFFFFFFu);
    // Offsets 4 and 24 both hold 104 + 178 + 40 = 322, the offset of the first record that the
    // loop below reads.
    EXPECT_EQ(get32(p + 4), 104 + stored + 40);
    // Record length in bytes; 24 is 12 words, the last of which is the check word at byte 22.
    EXPECT_EQ(get16(p + 8), 24);
    // The stored structure starts right after the 104-byte header.
    EXPECT_EQ(get32(p + 10), 104u);
    EXPECT_EQ(get16(p + 14), stored);
    // Record count after the two appends.
    EXPECT_EQ(get32(p + 16), 2u);
    EXPECT_EQ(get32(p + 24), 104 + stored + 40);
    EXPECT_EQ(get16(p + 36), 0);
    // 11 matches the number of words the check-word sum below adds before reaching the check word.
    EXPECT_EQ(get16(p + 38), 11);
    EXPECT_EQ(get32(p + 42), 104 + stored);
    EXPECT_EQ(get32(p + 68), 0u);
    EXPECT_EQ(p[73], 0);
    EXPECT_EQ(get16(p + 76), 32);
    // Bytes 54 to 65 hold the three four-byte times; only the first, set from the fixed clock, is
    // checked here, and all twelve are masked before the fixture comparison.
    EXPECT_EQ(get32(p + 54), seconds_of(DateTime{2024, 5, 6, 7, 8, 9, 1})) << "created by the context's clock";
    // 322 bytes before the records plus two records of 24 bytes gives 370; anything more or less
    // means a layout change.
    ASSERT_EQ(bytes.size(), 104 + stored + 40 + 2 * 24);
    // The first record, word by word, and its check word.
    const std::uint8_t* r = p + 104 + stored + 40;
    // The name lies in bytes 2 to 9, after the two-byte status word, and shorter text is filled
    // out to its eight bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 2), 8), "Novak   ");  // padded by its fill
    EXPECT_EQ(get16(r + 10), 0xFFFF);  // -12.50: -1 * 10000 + 8750
    EXPECT_EQ(get16(r + 12), 8750);
    EXPECT_EQ(get16(r + 14), 46499);
    // CODE 1000 sits in word 8 shifted left by six bits.
    EXPECT_EQ(get16(r + 16), 1000 << 6);
    EXPECT_EQ(get16(r + 18), 8614);
    // The check word is 0x5A3C plus words 0 to 10, kept to 16 bits, and it is stored in word 11 at
    // byte 22.
    std::uint32_t sum = 0x5A3C;
    for (int i = 0; i < 11; ++i) sum += get16(r + 2 * i);
    EXPECT_EQ(get16(r + 22), sum & 0xFFFF);
    // The file check sum is the sum of the records' check words.
    EXPECT_EQ(get16(p + 40), (get16(r + 22) + get16(r + 24 + 22)) & 0xFFFF);

    // Everything else as in the fixture.
    std::string golden_path = std::string(TARVO_SOURCE_DIR) + "/relations/files/testdata/customer.rda";
    // The copy with its three times zeroed is what gets compared with the fixture, so the run's
    // own stamps never cause a mismatch.
    std::string masked = bytes;
    std::memset(masked.data() + 54, 0, 12);
    // TARVO_WRITE_FIXTURES writes the fixture anew and fails: the new file is
    // to be checked and committed, and a run that wrote it proves nothing.
    if (std::getenv("TARVO_WRITE_FIXTURES")) {
        // Recorded before the overwrite, so the message can tell an unchanged fixture from a
        // rewritten one. The test fails either way.
        bool same = masked == slurp(golden_path);
        spit(golden_path, masked);
        FAIL() << (same ? "fixture unchanged: " : "fixture rewritten: ") << golden_path
               << "; run again without TARVO_WRITE_FIXTURES";
    }
    EXPECT_EQ(masked, slurp(golden_path));
}

TEST(RelationFile, ReadsBackAndPastTheEnd) {
    TempDir dir;
    RelationContext ctx = quiet_context();
    RelationStructure s = customer();
    auto writer = RelationFile::create(dir / "c.rda", s, ctx);
    // The reader is opened before any append and states the expected record length of 24; a
    // different length is refused with error 176, as OpenErrors shows.
    auto reader = RelationFile::open(dir / "c.rda", ctx, 24);
    std::vector<std::uint8_t> rec(24), got(24);
    fill_customer(s, rec.data(), "A", 1, {2000, 1, 1}, 1, "A");
    writer->append(rec.data());
    // The read succeeds although the reader opened an empty file, so reading does not rely on the
    // count cached at open.
    ASSERT_EQ(reader->read(1, got.data()), 0);
    EXPECT_EQ(get_text(*s.find("NAME"), got.data()), "A");
    // Past the end: -1 and a status word of -1.
    EXPECT_EQ(reader->read(2, got.data()), kPastEnd);
    // The status word is word 0 of the buffer, and 0xFFFF there marks the record as read past the
    // end.
    EXPECT_EQ(get16(got.data()), 0xFFFF);
    // A record that read past the end is never written.
    EXPECT_NO_THROW(reader->rewrite(1, got.data()));
    // Another writer appends: the same read now finds it.
    fill_customer(s, rec.data(), "B", 2, {2000, 1, 2}, 2, "B");
    writer->append(rec.data());
    EXPECT_EQ(reader->read(2, got.data()), 0);
    EXPECT_EQ(get_text(*s.find("NAME"), got.data()), "B");
    // Deleting keeps the place and sets bit 15.
    reader->set_deleted(1, true);
    // read returns the record's status word: 0x8000 while deleted, 0 once restored.
    EXPECT_EQ(reader->read(1, got.data()), 0x8000);
    reader->set_deleted(1, false);
    EXPECT_EQ(reader->read(1, got.data()), 0);
    // Block reads stop at the end.
    std::vector<std::uint8_t> block(24 * 10);
    // Ten records are asked for from record 1 but only 2 exist, so 2 come back; from record 3 none
    // do.
    EXPECT_EQ(reader->read_block(1, 10, block.data()), 2u);
    EXPECT_EQ(reader->read_block(3, 10, block.data()), 0u);
}

// A record read past the end carries status -1: neither an append nor a
// rewrite writes it.
TEST(RelationFile, ARecordOfStatusMinusOneIsNeverWritten) {
    TempDir dir;
    RelationContext ctx = quiet_context();
    // One numeric field N and nothing else, so the record is just status word, N and check word.
    auto s = parse_inline_definition("N(dd:6))", DefinitionOptions{});
    auto f = RelationFile::create(dir / "m.rda", s, ctx);
    std::vector<std::uint8_t> rec(f->record_length(), 0), two(2 * f->record_length(), 0);
    set_number(*f->structure().find("N"), rec.data(), 7);
    ASSERT_EQ(f->append(rec.data()), 1u);
    // After this read rec carries status -1, so the append below keeps nothing and returns 1, the
    // number of the record already there.
    ASSERT_EQ(f->read(2, rec.data()), kPastEnd);
    EXPECT_EQ(f->append(rec.data()), 1u);
    // The rewrite leaves record 1 alone; it still reads 7 further down.
    f->rewrite(1, rec.data());
    // In a block, only the records that hold one are appended.
    set_number(*f->structure().find("N"), two.data(), 8);
    // Only the first record of the block carries a real status. The second gets 0xFFFF, so
    // append_many stores one record and returns 2, the new last record number.
    put16(two.data() + f->record_length(), 0xFFFF);
    EXPECT_EQ(f->append_many(two.data(), 2), 2u);
    // A fresh handle confirms what reached the file, not just what f holds in memory.
    auto g = RelationFile::open(dir / "m.rda", ctx);
    ASSERT_EQ(g->record_count(), 2u);
    EXPECT_EQ(g->read(1, rec.data()), 0);
    EXPECT_EQ(get_number(*g->structure().find("N"), rec.data()), 7);
    EXPECT_EQ(g->read(2, rec.data()), 0);
    EXPECT_EQ(get_number(*g->structure().find("N"), rec.data()), 8);
}

TEST(RelationFile, FlippedByteInEachCheckingMode) {
    for (RecordChecking mode : {RecordChecking::Off, RecordChecking::On, RecordChecking::Quiet}) {
        TempDir dir;
        RelationContext ctx = quiet_context();
        RelationStructure s = customer();
        std::uint32_t first;
        {
            auto f = RelationFile::create(dir / "c.rda", s, ctx);
            // Offset of record 1 in the file, so the test can damage its bytes directly.
            first = f->header().first_record;
            std::vector<std::uint8_t> rec(24);
            fill_customer(s, rec.data(), "Keep", 5, {2001, 2, 3}, 4, "K");
            f->append(rec.data());
            f->append(rec.data());
        }
        std::string bytes = slurp(dir / "c.rda");
        // Byte 3 of the record is the name's second character, because the name starts at byte 2.
        // The stored check word no longer matches.
        bytes[first + 3] ^= 0x20;  // "Keep" -> "KEep" in record 1
        spit(dir / "c.rda", bytes);

        ctx.checking = mode;
        auto f = RelationFile::open(dir / "c.rda", ctx);
        std::vector<std::uint8_t> got(24);
        // error_of returns the number of the TarvoError the call throws, and 0 when it throws
        // none, as the Off branch expects.
        int err = error_of([&] { f->read(1, got.data()); });
        SCOPED_TRACE(static_cast<int>(mode));
        // With checking off the damaged bytes come back unchanged, and a rewrite of them is
        // allowed.
        if (mode == RecordChecking::Off) {
            EXPECT_EQ(err, 0);
            EXPECT_EQ(get_text(*s.find("NAME"), got.data()), "KEep");
            got[2] = 'X';
            EXPECT_NO_THROW(f->rewrite(1, got.data()));  // the bytes read were the real ones
            continue;
        }
        // On throws 339 and Quiet throws nothing, but both hand back a buffer of zeros instead of
        // the damaged bytes.
        EXPECT_EQ(err, mode == RecordChecking::On ? 339 : 0);
        EXPECT_EQ(std::count(got.begin(), got.end(), 0), 24) << "a damaged record reads as zeros";
        // A reporter instead of an exception keeps the reading going.
        int reported = 0;
        // With a reporter set, On reports 339 and returns normally. Quiet reports nothing, so
        // reported stays 0.
        ctx.report = [&](const TarvoError& e) { reported = e.number(); };
        auto g = RelationFile::open(dir / "c.rda", ctx);
        EXPECT_EQ(g->read(1, got.data()), 0);
        EXPECT_EQ(reported, mode == RecordChecking::On ? 339 : 0);
        std::vector<std::uint8_t> block(48);
        // A block read still returns both records, and the undamaged record 2 arrives intact.
        EXPECT_EQ(g->read_block(1, 2, block.data()), 2u);
        EXPECT_EQ(get_text(*s.find("NAME"), block.data() + 24), "Keep");
        // The zeros are never written back over the real bytes.
        EXPECT_EQ(error_of([&] { f->rewrite(1, got.data()); }), 339);
        fill_customer(s, got.data(), "New", 1, {2001, 1, 1}, 1, "N");
        EXPECT_EQ(error_of([&] { g->rewrite(1, got.data()); }), 339);
        EXPECT_EQ(error_of([&] { g->set_deleted(1, true); }), 339);
        EXPECT_EQ(slurp(dir / "c.rda").substr(first, 24), bytes.substr(first, 24));
        // The sound record next to it is still written normally.
        EXPECT_NO_THROW(g->rewrite(2, got.data()));
    }
}

TEST(RelationFile, SystemFieldsOnAppendAndRewrite) {
    TempDir dir;
    RelationContext ctx;
    // The clock is captured by reference, so assigning to it moves time between appends and
    // rewrites.
    DateTime clock{2024, 5, 6, 7, 8, 9, 1};
    ctx.now = [&] { return clock; };
    ctx.author = "jan novak";
    // The leading ~ gives the structure its system fields #cv, #dv, #dz and #au, as the assertion
    // checks.
    auto s = parse_inline_definition("~ NAME(re:6))", DefinitionOptions{});
    auto f = RelationFile::create(dir / "sys.rda", s, ctx);
    const auto& sys = f->structure();
    ASSERT_TRUE(sys.has_system_fields());
    // The descriptors come from f's structure, which holds the system fields; the structure s
    // passed to create is not used to look them up.
    const FieldDescriptor &cv = *sys.find("#cv"), &dv = *sys.find("#dv"), &dz = *sys.find("#dz"), &au = *sys.find("#au");
    std::vector<std::uint8_t> rec(sys.record_bytes);
    set_text(*sys.find("NAME"), rec.data(), "one");
    f->append(rec.data());
    clock.second = 30;
    f->append(rec.data());
    std::vector<std::uint8_t> got(sys.record_bytes);
    f->read(1, got.data());
    // #cv numbers appends from 1, and the header counter, also found at file offset 68, follows it
    // to 2.
    EXPECT_EQ(get_number(cv, got.data()), 1);
    // #dv is stamped from the clock on append, and #dz stays empty until a rewrite.
    EXPECT_EQ(get_datetime(dv, got.data()), (DateTime{2024, 5, 6, 7, 8, 9, 1}));
    EXPECT_EQ(get_datetime(dz, got.data()), std::nullopt);
    // The author is stored in upper case and cut to six characters.
    EXPECT_EQ(get_text(au, got.data()), "JAN NO");
    f->read(2, got.data());
    EXPECT_EQ(get_number(cv, got.data()), 2);
    EXPECT_EQ(f->header().counter, 2u);
    EXPECT_EQ(get32(reinterpret_cast<const std::uint8_t*>(slurp(dir / "sys.rda").data()) + 68), 2u);

    // Rewrite: #dz gets the time, #dv and #cv stay; a clock that went back
    // within the same second gives tenth 9.
    clock = DateTime{2024, 5, 6, 7, 8, 30, 0};
    // The author is cleared before g opens, so the rewrite below empties #au.
    ctx.author.clear();
    // A new handle made with the changed context; f is still open on the same file.
    auto g = RelationFile::open(dir / "sys.rda", ctx);
    g->read(1, got.data());
    set_text(*sys.find("NAME"), got.data(), "uno");
    g->rewrite(1, got.data());
    g->read(1, got.data());
    EXPECT_EQ(get_text(*sys.find("NAME"), got.data()), "uno");
    EXPECT_EQ(get_number(cv, got.data()), 1);
    EXPECT_EQ(get_datetime(dv, got.data()), (DateTime{2024, 5, 6, 7, 8, 9, 1}));
    // The clock now reads 07:08:30.0, earlier than the 07:08:30.1 that stamped record 2, so #dz
    // gets tenth 9, not 0.
    EXPECT_EQ(get_datetime(dz, got.data()), (DateTime{2024, 5, 6, 7, 8, 30, 9}));
    EXPECT_EQ(get_text(au, got.data()), "");
    // Years of 1950 and before are the clock's old century.
    clock = DateTime{1925, 1, 2, 3, 4, 5, 6};
    // Record 2 is rewritten with record 1's buffer. Only the year of #dz is checked: a clock year
    // of 1925 reads back as 2025.
    g->rewrite(2, got.data());
    g->read(2, got.data());
    EXPECT_EQ(get_datetime(dz, got.data())->year, 2025);
}

TEST(RelationFile, HeaderReadModifyWriteKeepsAppendedRecords) {
    TempDir dir;
    RelationContext ctx = quiet_context();
    RelationStructure s = customer();
    auto a = RelationFile::create(dir / "c.rda", s, ctx);
    // b shares the file with a from the start. Everything b appends changes the file under a's
    // cached header.
    auto b = RelationFile::open(dir / "c.rda", ctx);
    std::vector<std::uint8_t> rec(24);
    fill_customer(s, rec.data(), "B", 1, {2000, 1, 1}, 1, "B");
    b->append(rec.data());
    b->append(rec.data());
    // `a` still holds the header of an empty file; its append must not
    // overwrite record 1 or hide record 2.
    EXPECT_EQ(a->record_count(), 0u);
    fill_customer(s, rec.data(), "A", 1, {2000, 1, 1}, 1, "A");
    // a's cached count is still 0, yet its append becomes record 3, so the count is taken from the
    // file before appending.
    EXPECT_EQ(a->append(rec.data()), 3u);
    // A header change from a stale view never lowers the count; the short
    // form leaves the two bytes after the 102 read alone.
    {
        // Marks the last two bytes of the 104-byte header, which the short form of update_header
        // must not touch.
        std::fstream io(dir / "c.rda", std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(102);
        io.write("\x5A\xA5", 2);
    }
    // Tries to lower the count to 1 and set the sorted count to 2; true selects the short form.
    // Afterwards the count stays 3, the sorted count becomes 2 and the marker bytes survive.
    b->update_header([](RelationHeader& h) { h.record_count = 1; h.sorted_count = 2; }, true);
    EXPECT_EQ(slurp(dir / "c.rda").substr(102, 2), "\x5A\xA5");
    auto c = RelationFile::open(dir / "c.rda", ctx);
    EXPECT_EQ(c->record_count(), 3u);
    EXPECT_EQ(c->header().sorted_count, 2u);
    std::vector<std::uint8_t> got(24);
    c->read(1, got.data());
    EXPECT_EQ(get_text(*s.find("NAME"), got.data()), "B");
    c->read(3, got.data());
    EXPECT_EQ(get_text(*s.find("NAME"), got.data()), "A");
}

TEST(RelationFile, GrowthPastTheOffsetLimitIsRefused) {
    TempDir dir;
    RelationContext ctx = quiet_context();
    RelationStructure s = customer();
    auto f = RelationFile::create(dir / "c.rda", s, ctx);
    // Only the header count changes; the file itself stays small. With 178956969 records, the next
    // record would end at 322 + 178956970 * 24 = 4294967602, beyond 0xFFFFFFFF.
    f->update_header([](RelationHeader& h) { h.record_count = 0xFFFFFFFFu / 24 - 1; });
    std::vector<std::uint8_t> rec(24);
    fill_customer(s, rec.data(), "A", 1, {2000, 1, 1}, 1, "A");
    auto size = fs::file_size(dir / "c.rda");
    // The append fails with 48 and the file does not grow.
    EXPECT_EQ(error_of([&] { f->append(rec.data()); }), 48);
    EXPECT_EQ(fs::file_size(dir / "c.rda"), size);
    // The header keeps its count.
    EXPECT_EQ(get32(reinterpret_cast<const std::uint8_t*>(slurp(dir / "c.rda").data()) + 16), 0xFFFFFFFFu / 24 - 1);
}

TEST(RelationFile, OpenErrors) {
    TempDir dir;
    RelationContext ctx = quiet_context();
    RelationStructure s = customer();
    RelationFile::create(dir / "c.rda", s, ctx);
    spit(dir / "plain.rda", "no header here");
    // Begins with the 0xFFFFFFFF marker found at offset 0 of a real file, but is only 40 bytes
    // long, shorter than the 104-byte header: error 58. plain.rda lacks the marker: error 388.
    spit(dir / "short.rda", std::string(40, '\xFF'));
    RelationStructure index = s;
    // With the index flag set, create refuses with 264 unless CreateMode::Index is passed, as the
    // call after the loop shows.
    index.flags |= kFlagIndex;
    struct Case { std::function<void()> run; int error; const char* what; };
    const Case cases[] = {
        {[&] { RelationFile::open(dir / "c.rda", ctx, 26); }, 176, "record length differs"},
        {[&] { RelationFile::open(dir / "none.rda", ctx); }, 44, "missing"},
        {[&] { RelationFile::open(dir / "plain.rda", ctx); }, 388, "headerless"},
        {[&] { RelationFile::open(dir / "short.rda", ctx); }, 58, "header cut short"},
        {[&] { RelationFile::create(dir / "i.rda", index, ctx); }, 264, "index outside the index commands"},
        {[&] { RelationFile::create(dir / "no/such/dir/x.rda", s, ctx); }, 48, "cannot be created"},
    };
    // Each case must throw exactly its number; the what text names the case in the failure
    // message.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.run), c.error) << c.what;
    EXPECT_NO_THROW(RelationFile::create(dir / "i.rda", index, ctx, CreateOptions{CreateMode::Index, {}, 0, {}}));

    // A stored structure whose field lies beyond the record is refused
    // before any record is touched.
    {
        std::string bytes = slurp(dir / "c.rda");
        // Writes 500 at byte 2 of the first field entry, 38 bytes into the stored structure. That
        // places the field beyond the 24-byte record, and open refuses with 118.
        put16(reinterpret_cast<std::uint8_t*>(bytes.data()) + 104 + 38 + 2, 500);
        spit(dir / "damaged.rda", bytes);
        EXPECT_EQ(error_of([&] { RelationFile::open(dir / "damaged.rda", ctx); }), 118);
    }

    // A record cut short by the end of the file.
    auto f = RelationFile::open(dir / "c.rda", ctx);
    // The header now claims one record, but c.rda holds none, so the read runs into the end of the
    // file partway through and fails with 58.
    f->update_header([](RelationHeader& h) { h.record_count = 1; });
    std::vector<std::uint8_t> got(24);
    EXPECT_EQ(error_of([&] { f->read(1, got.data()); }), 58);
}

TEST(RelationFile, CreationReplacesThroughARename) {
    TempDir dir;
    RelationContext ctx = quiet_context();
    RelationStructure s = customer();
    std::string path = dir / "c.rda";
    spit(path, "old contents");
    struct stat before {};
    ::stat(path.c_str(), &before);
    RelationFile::create(path, s, ctx);
    struct stat after {};
    ::stat(path.c_str(), &after);
    // A new inode shows that create writes a fresh file and renames it over the old one, rather
    // than truncating the old file in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    // Only c.rda may remain; any temporary from the rename would add an entry.
    int entries = 0;
    for (auto& e : fs::directory_iterator(dir.path)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "no temporary file left behind";
}

TEST(RelationFile, OrganisedRelationBeyondTheFirstLevel) {
    TempDir dir;
    RelationContext ctx = quiet_context();
    // A two-level organised relation with one two-byte numeric field N, giving 12-byte records.
    // The header shows levels 2 and pointer code 2.
    auto s = parse_text_definition("6 6/2\nN 4 2 0 1 32 4 0\n$\n", DefinitionOptions{});
    auto f = RelationFile::create(dir / "o.rda", s, ctx);
    const std::uint32_t root = f->header().root;
    EXPECT_EQ(f->header().levels, 2);
    EXPECT_EQ(f->header().pointer_code, 2);
    // Records begin three 128-byte nodes and 8 more bytes past the root. The first leaf sits right
    // after the root, at root + 128.
    EXPECT_EQ(f->header().first_record, root + 3 * 128 + 8);
    std::vector<std::uint8_t> rec(12);
    // Each leaf holds 32 records, since record 33 is slot 0 of the second leaf. So 70 records fill
    // leaves for 1 to 32 and 33 to 64, and a third leaf holds 65 to 70.
    for (int i = 1; i <= 70; ++i) {
        std::memset(rec.data(), 0, 12);
        set_number(*s.find("N"), rec.data(), i);
        f->append(rec.data());
    }
    auto g = RelationFile::open(dir / "o.rda", ctx);
    std::vector<std::uint8_t> got(12);
    // The records on each side of each leaf boundary, plus the last one.
    for (int i : {1, 32, 33, 64, 65, 70}) {
        ASSERT_EQ(g->read(i, got.data()), 0) << i;
        EXPECT_EQ(get_number(*s.find("N"), got.data()), i);
    }
    EXPECT_EQ(g->read(71, got.data()), kPastEnd);
    // The root's second and third entries lead to leaves made on the way.
    std::string bytes = slurp(dir / "o.rda");
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // With pointer code 2 the root entries are four bytes each. Entry 0 points at the first leaf,
    // entries 1 and 2 at leaves made during the appends, and entry 3 is zero because no fourth
    // leaf was needed.
    EXPECT_EQ(get32(p + root), root + 128);
    EXPECT_NE(get32(p + root + 4), 0u);
    EXPECT_NE(get32(p + root + 8), 0u);
    EXPECT_EQ(get32(p + root + 12), 0u);
    // Slot 0 of the second leaf: record 33's offset and length.
    std::uint32_t leaf = get32(p + root + 4);
    // A leaf slot holds a four-byte offset and a four-byte length. Bytes 2 and 3 of the record it
    // points to hold N.
    std::uint32_t off = get32(p + leaf), len = get32(p + leaf + 4);
    EXPECT_EQ(len, 12u);
    EXPECT_EQ(get16(p + off + 2), 33);
    // Rewrites stay in place.
    g->read(70, got.data());
    set_number(*s.find("N"), got.data(), 7000);
    g->rewrite(70, got.data());
    // The file size is unchanged, so the record was rewritten in place. f, the other handle, then
    // reads the new value.
    EXPECT_EQ(fs::file_size(dir / "o.rda"), bytes.size());
    f->read(70, got.data());
    EXPECT_EQ(get_number(*s.find("N"), got.data()), 7000);
    // A one-level relation holds 32 records.
    auto one = RelationFile::create(dir / "one.rda", parse_text_definition("6 6/1\nN 4 2 0 1 32 4 0\n$\n", DefinitionOptions{}), ctx);
    for (int i = 0; i < 32; ++i) one->append(rec.data());
    EXPECT_EQ(error_of([&] { one->append(rec.data()); }), 48);
    EXPECT_EQ(one->record_count(), 32u);
}

TEST(RelationFile, MemosThroughZlib) {
    TempDir dir;
    RelationContext ctx = quiet_context();
    auto s = parse_inline_definition("K(re:4), M(me))", DefinitionOptions{});
    auto f = RelationFile::create(dir / "m.rda", s, ctx);
    // A memo field makes the created relation organised.
    EXPECT_TRUE(f->organised()) << "memos need an organised relation";
    const FieldDescriptor& m = *f->structure().find("M");
    std::string long_text(5000, 'a');
    for (int i = 0; i < 5000; i += 7) long_text[i] = 'b';
    std::string picture = "\xFF\xD8" + std::string(300, 'x');
    struct Case { std::string text; bool packed; };
    // Long text that repeats packs, and length -1 marks it packed. Short text, text beginning with
    // the bytes 0xFF 0xD8 even though the 300 x's after them would pack, and empty text stay as
    // they are.
    const Case cases[] = {{long_text, true}, {"short", false}, {picture, false}, {"", false}};
    std::vector<std::uint8_t> rec(f->record_length()), got(f->record_length());
    for (const auto& c : cases) {
        std::memset(rec.data(), 0, rec.size());
        // write_memo stores the text in the file and puts its place into the record buffer; the
        // append then stores that record.
        f->write_memo(m, rec.data(), c.text);
        std::uint32_t n = f->append(rec.data());
        f->read(n, got.data());
        EXPECT_EQ(get_outside(m, got.data()).length == -1, c.packed) << c.text.size();
        EXPECT_EQ(f->read_memo(m, got.data()), c.text);
    }
    // New contents never go over the old place, even when they would fit:
    // until the record is written, the stored record keeps its old contents.
    f->read(2, got.data());
    // Record 2 holds the memo "short".
    auto place = get_outside(m, got.data()).offset;
    f->write_memo(m, got.data(), "tiny");
    // The new memo goes past the old place even though "tiny" would fit there. The stored record
    // still reads "short" until it is rewritten.
    EXPECT_GT(get_outside(m, got.data()).offset, place);
    std::vector<std::uint8_t> stored(f->record_length());
    f->read(2, stored.data());
    EXPECT_EQ(f->read_memo(m, stored.data()), "short");
    f->write_memo(m, got.data(), std::string(100, 'q'));
    EXPECT_GT(get_outside(m, got.data()).offset, place);
    f->rewrite(2, got.data());
    f->read(2, got.data());
    EXPECT_EQ(f->read_memo(m, got.data()), std::string(100, 'q'));
    // The context is copied when g opens, so only g stores memos unpacked: 5000 bytes with length
    // 5000. The buffer is never appended.
    ctx.compress_memos = false;
    auto g = RelationFile::open(dir / "m.rda", ctx);
    g->write_memo(m, rec.data(), long_text);
    EXPECT_EQ(get_outside(m, rec.data()).length, 5000);
}

TEST(RelationFile, NullRelation) {
    // No TempDir: a file named null never touches the disk.
    RelationContext ctx;
    RelationStructure s = customer();
    auto f = RelationFile::create("null.rda", s, ctx);
    // Both names tried here, null.rda and a DOS-style path ending in NULL.RDA, give a null
    // relation. It always reads past the end and accepts appends without keeping them.
    EXPECT_TRUE(f->is_null());
    std::vector<std::uint8_t> rec(24);
    EXPECT_EQ(f->read(1, rec.data()), kPastEnd);
    EXPECT_NO_THROW(f->append(rec.data()));
    EXPECT_EQ(f->read(1, rec.data()), kPastEnd);
    EXPECT_TRUE(RelationFile::open("C:\\DATA\\NULL.RDA", ctx)->is_null());
}

TEST(OpenFiles, OneEntryPerFileWhateverItsName) {
    TempDir dir;
    RelationContext ctx = quiet_context();
    RelationStructure s = customer();
    auto a = RelationFile::create(dir / "c.rda", s, ctx);
    // A hard link gives the same file a second name.
    ASSERT_EQ(::link((dir / "c.rda").c_str(), (dir / "alias.rda").c_str()), 0);
    std::size_t before = OpenFileTable::size();
    auto b = RelationFile::open(dir / "alias.rda", ctx);
    auto c = RelationFile::open(dir / "./c.rda", ctx);
    // Opening through the link and through a ./ path adds no table entry, and all three handles
    // share one descriptor, so the table goes by the file, not by its name.
    EXPECT_EQ(OpenFileTable::size(), before);
    EXPECT_EQ(a->fd(), b->fd());
    EXPECT_EQ(a->fd(), c->fd());
    a.reset();
    b.reset();
    c.reset();
    // The entry is counted in before and goes only when the last of the three handles is dropped.
    EXPECT_EQ(OpenFileTable::size(), before - 1);
}

// A container a.x__ by hand: sub-file 3 at 4096, sub-file 7 absent.
std::string container_with_subfile3(const std::string& subfile) {
    // A 4096-byte directory: the magic at 0, 7 at byte 8, and four-byte sub-file offsets from byte
    // 12, where only slot 3 is set, to 4096. The sub-file's bytes follow the directory.
    std::string c(4096, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(c.data());
    put32(p, kContainerMagic);
    put16(p + 8, 7);
    put32(p + 12 + 4 * 3, 4096);
    return c + subfile;
}

TEST(Containers, SubFilesAndTheirErrors) {
    TempDir dir;
    RelationContext ctx = quiet_context();
    RelationStructure s = customer();
    std::vector<std::uint8_t> rec(24);
    {
        auto f = RelationFile::create(dir / "one.rda", s, ctx);
        fill_customer(s, rec.data(), "Sub", 3, {2010, 1, 1}, 3, "S");
        f->append(rec.data());
    }
    spit(dir / "a.x__", container_with_subfile3(slurp(dir / "one.rda")));
    // The name a.x03 opens sub-file 3 of the container a.x__. base is where that sub-file starts
    // inside the container.
    auto f = RelationFile::open(dir / "a.x03", ctx);
    EXPECT_EQ(f->base(), 4096u);
    std::vector<std::uint8_t> got(24);
    ASSERT_EQ(f->read(1, got.data()), 0);
    EXPECT_EQ(get_text(*s.find("NAME"), got.data()), "Sub");
    // Appending to the last sub-file grows the container.
    f->append(rec.data());
    EXPECT_EQ(RelationFile::open(dir / "a.x03", ctx)->record_count(), 2u);

    spit(dir / "empty.x__", "\xFF\xFF\x01");
    spit(dir / "bad.x__", std::string(16, 'x'));
    struct Case { const char* name; int error; };
    // x07 names an empty slot and x08 and x99 lie outside the directory, all giving 254. The
    // three-byte empty.x__ gives 345 and bad.x__, which has no magic, gives 253.
    const Case cases[] = {{"a.x07", 254}, {"a.x08", 254}, {"a.x99", 254}, {"empty.x01", 345}, {"bad.x01", 253}};
    for (const auto& c : cases) EXPECT_EQ(error_of([&] { RelationFile::open(dir / c.name, ctx); }), c.error) << c.name;

    // Sub-files created through the relation API.
    auto made = RelationFile::create(dir / "idx.x02", s, ctx);
    made->append(rec.data());
    auto again = RelationFile::open(dir / "idx.x02", ctx);
    EXPECT_EQ(again->record_count(), 1u);
    EXPECT_EQ(error_of([&] { RelationFile::open(dir / "idx.x01", ctx); }), 254);
    auto second = RelationFile::create(dir / "idx.x05", s, ctx);
    EXPECT_NO_THROW(second->append(rec.data()));
    // Sub-file 2 is no longer last: it grows without overrunning sub-file 5,
    // moving to the end of the container when its room is used up.
    const std::uint64_t was = again->base();
    for (int i = 0; i < 500; ++i) ASSERT_NO_THROW(again->append(rec.data())) << i;
    EXPECT_NE(again->base(), was);
    EXPECT_NO_THROW(second->append(rec.data()));
    EXPECT_EQ(RelationFile::open(dir / "idx.x02", ctx)->record_count(), 501u);
    auto five = RelationFile::open(dir / "idx.x05", ctx);
    ASSERT_EQ(five->record_count(), 2u);
    for (std::uint32_t n = 1; n <= 2; ++n) {
        ASSERT_EQ(five->read(n, got.data()), 0);
        EXPECT_EQ(get_text(*s.find("NAME"), got.data()), "Sub");
    }
    auto two = RelationFile::open(dir / "idx.x02", ctx);
    for (std::uint32_t n = 1; n <= 501; ++n) ASSERT_EQ(two->read(n, got.data()), 0) << n;
}

}  // namespace
}  // namespace tarvo::rel

#include "relations/files/record_stream.h"

namespace tarvo::rel {
namespace {

TEST(RecordStream, BlocksInAndOut) {
    TempDir dir;
    RelationContext ctx = quiet_context();
    auto s = parse_inline_definition("~ N(dd:9))", DefinitionOptions{});
    auto f = RelationFile::create(dir / "s.rda", s, ctx);
    const FieldDescriptor& n = *f->structure().find("N");
    const FieldDescriptor& cv = *f->structure().find("#cv");
    {
        // slot gives the buffer for the next record, commit accepts it, and finish writes whatever
        // is still held and returns the count. The scope ends the appender before the file is
        // reopened.
        BulkAppender out(*f, 100);  // a few records per block
        for (int i = 1; i <= 1000; ++i) {
            set_number(n, out.slot(), i);
            out.commit();
        }
        EXPECT_EQ(out.finish(), 1000u);
    }
    auto g = RelationFile::open(dir / "s.rda", ctx);
    // Starts at record 1 with block size 256. next returns a pointer to each record in turn and
    // sets number to its record number; it returns null after the last record.
    RecordCursor in(*g, 1, 256);
    std::uint32_t number = 0, seen = 0;
    std::int64_t sum = 0;
    while (const std::uint8_t* rec = in.next(&number)) {
        ++seen;
        EXPECT_EQ(get_number(n, rec), number);
        // #cv equals the record number because the counter starts at 1 and each append takes the
        // next value, bulk appends included.
        EXPECT_EQ(get_number(cv, rec), number);
        sum += *get_number(n, rec);
    }
    EXPECT_EQ(seen, 1000u);
    // 1 + 2 + ... + 1000 = 1000 * 1001 / 2 = 500500.
    EXPECT_EQ(sum, 500500);
    EXPECT_EQ(g->header().counter, 1000u);
    // The file check sum agrees with the records.
    std::uint16_t total = 0;
    RecordCursor again(*g);
    while (const std::uint8_t* rec = again.next()) total = static_cast<std::uint16_t>(total + get16(rec + 2 * s.check_word_index()));
    EXPECT_EQ(g->header().check_sum, total);
}

TEST(RecordStream, ThreadsAppendingGetDistinctNumbers) {
    TempDir dir;
    RelationContext ctx = quiet_context();
    auto s = parse_inline_definition("~ T(dd:2), I(dd:4))", DefinitionOptions{});
    RelationFile::create(dir / "t.rda", s, ctx);
    std::vector<std::thread> threads;
    // Each thread opens its own handle first, then all four wait here so that their appends
    // overlap.
    std::latch start(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            auto f = RelationFile::open(dir / "t.rda", ctx);
            std::vector<std::uint8_t> rec(f->record_length());
            start.arrive_and_wait();
            for (int i = 0; i < 250; ++i) {
                std::memset(rec.data(), 0, rec.size());
                set_number(*s.find("T"), rec.data(), t);
                set_number(*s.find("I"), rec.data(), i);
                f->append(rec.data());
            }
        });
    }
    for (auto& th : threads) th.join();
    auto f = RelationFile::open(dir / "t.rda", ctx);
    EXPECT_EQ(f->record_count(), 1000u);
    std::set<std::int64_t> seen, counters;
    RecordCursor in(*f);
    while (const std::uint8_t* rec = in.next()) {
        seen.insert(*get_number(*s.find("T"), rec) * 1000 + *get_number(*s.find("I"), rec));
        counters.insert(*get_number(*f->structure().find("#cv"), rec));
    }
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(counters.size(), 1000u);
}

}  // namespace
}  // namespace tarvo::rel

namespace tarvo::rel {
namespace {

TEST(RelationFile, EncipheredWithTheRunsKey) {
    TempDir dir;
    RelationContext ctx = quiet_context();
    // A cipher key in the context makes the files this context creates enciphered.
    ctx.cipher_key = "tajne heslo";
    auto s = parse_inline_definition("/2 NAME(re:12), M(me))", DefinitionOptions{});
    std::vector<std::uint8_t> rec;
    {
        // Made with a default context and no key, so it stays plain.
        auto plain = RelationFile::create(dir / "plain.rda", customer(), RelationContext{});
        EXPECT_FALSE(plain->enciphered());
        auto f = RelationFile::create(dir / "secret.rda", s, ctx);
        EXPECT_TRUE(f->enciphered());
        // Bits 6 and 7 of the header flags hold 1 for an enciphered file.
        EXPECT_EQ((f->header().flags >> 6) & 3, 1);
        rec.assign(f->record_length(), 0);
        for (const char* name : {"Plaintext-A", "Plaintext-B"}) {
            set_text(*s.find("NAME"), rec.data(), name);
            f->write_memo(*f->structure().find("M"), rec.data(), "memo text memo text memo text memo text");
            f->append(rec.data());
        }
    }
    std::string bytes = slurp(dir / "secret.rda");
    // No record text, field name or memo text appears in the file's bytes.
    EXPECT_EQ(bytes.find("Plaintext"), std::string::npos);
    EXPECT_EQ(bytes.find("NAME"), std::string::npos) << "the stored structure is enciphered too";
    EXPECT_EQ(bytes.find("memo text"), std::string::npos);

    auto g = RelationFile::open(dir / "secret.rda", ctx);
    ASSERT_EQ(g->read(2, rec.data()), 0);
    EXPECT_EQ(get_text(*s.find("NAME"), rec.data()), "Plaintext-B");
    EXPECT_EQ(g->read_memo(*g->structure().find("M"), rec.data()), "memo text memo text memo text memo text");
    set_text(*s.find("NAME"), rec.data(), "Changed");
    // Rewrite and block read go through the cipher as well; the block read shows the change in
    // record 2.
    g->rewrite(2, rec.data());
    std::vector<std::uint8_t> block(2 * rec.size());
    EXPECT_EQ(g->read_block(1, 2, block.data()), 2u);
    EXPECT_EQ(get_text(*s.find("NAME"), block.data() + rec.size()), "Changed");

    RelationContext nokey = quiet_context();
    // Opening without a key fails with 197. A wrong key may fail at open or at the first read, so
    // only a non-zero error is required.
    EXPECT_EQ(error_of([&] { RelationFile::open(dir / "secret.rda", nokey); }), 197);
    RelationContext wrong = quiet_context();
    wrong.cipher_key = "jine heslo";
    EXPECT_NE(error_of([&] {
        auto w = RelationFile::open(dir / "secret.rda", wrong);
        w->read(1, rec.data());
    }), 0);
    // A file listed for enciphering cannot be made without a key.
    nokey.encipher_files = {"SECRET2.RDA"};
    // A file listed by its upper-case name in encipher_files cannot be created without a key,
    // again with 197.
    EXPECT_EQ(error_of([&] { RelationFile::create(dir / "secret2.rda", s, nokey); }), 197);
}

}  // namespace
}  // namespace tarvo::rel

namespace tarvo::rel {
namespace {

TEST(RelationFile, ForeignRecordsEndInALineEnd) {
    struct Case { const char* definition; std::string tail; };
    // The 6# definitions make unchecked structures with 12-byte records. The field covers 10, 11
    // or 12 bytes, leaving room for CR LF, a lone LF, or no line end.
    const Case cases[] = {
        {"6# 6\nA 2 1 0 10 32 10 0\n$\n", "\r\n"},   // two bytes after the field
        {"6# 6\nA 2 1 0 11 32 11 0\n$\n", "\n"},     // one byte
        {"6# 6\nA 2 1 0 12 32 12 0\n$\n", ""},       // none
    };
    for (const auto& c : cases) {
        auto s = parse_text_definition(c.definition, DefinitionOptions{});
        EXPECT_FALSE(s.checked());
        std::string rec(12, 'x');
        put_line_end(s, reinterpret_cast<std::uint8_t*>(rec.data()));
        EXPECT_EQ(rec.substr(12 - c.tail.size()), c.tail) << c.definition;
        // No LF may appear anywhere else in the record, and none at all when there is no room for
        // one.
        EXPECT_EQ(rec.find('\n') == std::string::npos, c.tail.empty());
    }
}

}  // namespace
}  // namespace tarvo::rel

#include <sys/wait.h>

namespace tarvo::rel {
namespace {

// Four processes appending to one file: the header byte lock and the header
// re-read under it give every record its own number.
TEST(RecordStream, ProcessesAppendingGetDistinctNumbers) {
    TempDir dir;
    auto s = parse_inline_definition("~ P(dd:2), I(dd:4))", DefinitionOptions{});
    RelationFile::create(dir / "p.rda", s, RelationContext{});
    std::vector<pid_t> children;
    // A pipe serves as a start gate. Children block reading it until the parent closes its write
    // end, and then every child's read returns at end of file.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    for (int p = 0; p < 4; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int rc = 0;
            ::close(gate[1]);
            char c;
            (void)!::read(gate[0], &c, 1);  // all start together when the gate closes
            // Any exception becomes exit code 1. _exit ends the child without running the test
            // framework's teardown in it.
            try {
                auto f = RelationFile::open(dir / "p.rda", RelationContext{});
                std::vector<std::uint8_t> rec(f->record_length());
                for (int i = 0; i < 500; ++i) {
                    std::memset(rec.data(), 0, rec.size());
                    set_number(*s.find("P"), rec.data(), p);
                    set_number(*s.find("I"), rec.data(), i);
                    f->append(rec.data());
                }
            } catch (...) {
                rc = 1;
            }
            ::_exit(rc);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    // Every child must exit normally with code 0.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto f = RelationFile::open(dir / "p.rda", RelationContext{});
    // 4 children appending 500 records each gives 2000 records, and the counter gives each one its
    // own value.
    EXPECT_EQ(f->record_count(), 2000u);
    EXPECT_EQ(f->header().counter, 2000u);
    std::set<std::int64_t> seen;
    RecordCursor in(*f);
    while (const std::uint8_t* rec = in.next()) seen.insert(*get_number(*s.find("P"), rec) * 1000 + *get_number(*s.find("I"), rec));
    EXPECT_EQ(seen.size(), 2000u);
}

}  // namespace
}  // namespace tarvo::rel

namespace tarvo::rel {
namespace {

TEST(RelationFile, OrganisedRelationWith64BitPointers) {
    TempDir dir;
    RelationContext ctx = quiet_context();
    auto s = parse_text_definition("6 6/2/3\nN 4 2 0 1 32 4 0\n$\n", DefinitionOptions{});
    auto f = RelationFile::create(dir / "w.rda", s, ctx);
    // With pointer code 3, pointers are eight bytes, nodes are 256 bytes and leaf slots are 16
    // bytes.
    EXPECT_EQ(f->header().pointer_code, 3);
    const std::uint32_t root = f->header().root;
    EXPECT_EQ(f->header().first_record, root + 3 * 256 + 16);
    std::vector<std::uint8_t> rec(12);
    for (int i = 1; i <= 40; ++i) {
        std::memset(rec.data(), 0, 12);
        set_number(*s.find("N"), rec.data(), i);
        f->append(rec.data());
    }
    std::string bytes = slurp(dir / "w.rda");
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    EXPECT_EQ(get64(p + root), root + 256);
    std::uint64_t leaf = get64(p + root + 8);
    ASSERT_NE(leaf, 0u);
    // Slot 7 of the second leaf: record 40, 16 bytes of offset and length.
    std::uint64_t off = get64(p + leaf + 7 * 16), len = get64(p + leaf + 7 * 16 + 8);
    EXPECT_EQ(len, 12u);
    EXPECT_EQ(get16(p + off + 2), 40);
    auto g = RelationFile::open(dir / "w.rda", ctx);
    for (int i : {1, 32, 33, 40}) {
        ASSERT_EQ(g->read(i, rec.data()), 0);
        EXPECT_EQ(get_number(*s.find("N"), rec.data()), i);
    }
}

}  // namespace
}  // namespace tarvo::rel

#include <random>

namespace tarvo::rel {
namespace {

// A data file damaged anywhere in its header, structure or directory opens,
// reads and appends with a numbered error, or gives back its records as they
// were: every record read is one of the records written (or reported as
// damaged and read as zeros, or absent in an organised relation), and an
// append never lands on the header or the stored structure.
TEST(RelationFile, DamagedFilesFailCleanly) {
    TempDir dir;
    RelationContext ctx = quiet_context();
    int reported = 0;
    // Damaged records may be reported only as 339; each report is counted so the loop can tell a
    // reported read from a normal one.
    ctx.report = [&](const TarvoError& e) {
        EXPECT_EQ(e.number(), 339);
        ++reported;
    };
    const std::string names[2] = {"p.rda", "o.rda"};
    // Index 0 is the plain customer file and index 1 the two-level organised file. Each list holds
    // the records as read back after writing, status and check word included.
    std::vector<std::vector<std::uint8_t>> written[2];
    {
        RelationStructure plain_s = customer();
        RelationStructure org_s = parse_text_definition("6 6/2\nN 4 2 0 1 32 4 0\n$\n", DefinitionOptions{});
        auto plain = RelationFile::create(dir / names[0], plain_s, ctx);
        auto org = RelationFile::create(dir / names[1], org_s, ctx);
        for (int i = 1; i <= 40; ++i) {
            // The vectors start zeroed, so only QTY or N is non-zero before the append.
            std::vector<std::uint8_t> a(plain->record_length()), b(org->record_length());
            set_number(*plain_s.find("QTY"), a.data(), i);
            set_number(*org_s.find("N"), b.data(), i);
            plain->append(a.data());
            org->append(b.data());
        }
        for (int k = 0; k < 2; ++k) {
            RelationFile& f = k == 0 ? *plain : *org;
            for (std::uint32_t n = 1; n <= 40; ++n) {
                std::vector<std::uint8_t> rec(f.record_length());
                f.read(n, rec.data());
                written[k].push_back(rec);
            }
        }
    }
    const std::string originals[2] = {slurp(dir / names[0]), slurp(dir / names[1])};
    // A fixed seed makes every round's damage repeat from run to run.
    std::mt19937 rng(777);
    int errors = 0, clean = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int k = round % 2;
        std::string bytes = originals[k];
        // Damage is limited to the first 1200 bytes, or to the whole file if it is shorter. Three
        // bytes are overwritten each round.
        std::size_t span = std::min<std::size_t>(bytes.size(), 1200);
        for (int m = 0; m < 3; ++m) {
            const char value = static_cast<char>(rng());
            bytes[rng() % span] = value;
        }
        spit(dir / "x.rda", bytes);
        try {
            auto f = RelationFile::open(dir / "x.rda", ctx);
            const std::uint64_t structure_at = f->header().structure_offset, structure_size = f->header().structure_size;
            std::vector<std::uint8_t> rec(f->record_length());
            // At most 50 records are read, so a damaged count cannot make the loop run long.
            for (std::uint32_t n = 1; n <= std::min<std::uint32_t>(f->record_count(), 50); ++n) {
                reported = 0;
                f->read(n, rec.data());
                // A reported record must read as all zeros.
                if (reported) {
                    EXPECT_TRUE(std::all_of(rec.begin(), rec.end(), [](std::uint8_t b) { return b == 0; }));
                    continue;
                }
                bool known = std::find(written[k].begin(), written[k].end(), rec) != written[k].end();
                // In an organised relation a damaged directory may leave a record absent, and it
                // then reads as all zeros.
                bool absent = f->organised() && std::all_of(rec.begin(), rec.end(), [](std::uint8_t b) { return b == 0; });
                EXPECT_TRUE(known || absent) << "record " << n << " reads as bytes never written";
            }
            std::memset(rec.data(), 0, rec.size());
            // The structure offset and size come from the header as the damaged file was opened.
            // The append must leave that range and the first four bytes as they were.
            std::uint32_t at = f->append(rec.data());
            std::string after = slurp(dir / "x.rda");
            EXPECT_EQ(after.substr(0, 4), bytes.substr(0, 4));
            EXPECT_EQ(after.substr(structure_at, structure_size), bytes.substr(structure_at, structure_size))
                << "the append wrote over the stored structure";
            auto g = RelationFile::open(dir / "x.rda", ctx);
            reported = 0;
            std::vector<std::uint8_t> back(g->record_length());
            // The new record must read back from a fresh handle, neither past the end nor reported
            // as damaged.
            ASSERT_NE(g->read(at, back.data()), kPastEnd);
            EXPECT_EQ(reported, 0);
            ++clean;
        } catch (const TarvoError& e) {
            EXPECT_GT(e.number(), 0);
            ++errors;
        }
    }
    std::printf("damaged files: %d numbered errors, %d read and appended cleanly\n", errors, clean);
    EXPECT_EQ(errors + clean, 400);
}

}  // namespace
}  // namespace tarvo::rel

#include "relations/files/relation_hooks.h"

namespace tarvo::rel {
namespace {

// Records each hook call in order. The index hook also notes the header count it sees and can be
// made to throw 331.
struct RecordingHooks : RelationHooks {
    std::vector<std::string> calls;
    bool fail_index = false;
    std::uint32_t count_seen_by_index = 0;
    bool lock(RelationFile&) override { calls.push_back("lock"); return true; }
    void unlock(RelationFile&) override { calls.push_back("unlock"); }
    void index(RelationFile& f, std::uint32_t n, const std::uint8_t* old_record, const std::uint8_t*) override {
        calls.push_back(std::string("index ") + std::to_string(n) + (old_record ? " old" : " new"));
        count_seen_by_index = f.header().record_count;
        if (fail_index) throw TarvoError(331, "index full");
    }
    void journal(RelationFile&, std::uint32_t n, const std::uint8_t* old_record, const std::uint8_t*) override {
        calls.push_back("journal " + std::to_string(n) + (old_record ? " old" : " new"));
    }
};

TEST(RelationFile, WriteOrderThroughTheHooks) {
    TempDir dir;
    RecordingHooks hooks;
    RelationContext ctx = quiet_context();
    ctx.hooks = &hooks;
    // Defines a structure with a single field A and opens it with the recording hooks.
    auto s = parse_inline_definition("+ A(re:4))", DefinitionOptions{});
    auto f = RelationFile::create(dir / "h.rda", s, ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    f->append(rec.data());
    f->read(1, rec.data());
    f->rewrite(1, rec.data());
    // An append calls lock, index with no old record, and unlock, and never journal. A rewrite
    // calls lock, index and journal, both with the old record, then unlock.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"lock", "index 1 new", "unlock", "lock", "index 1 old", "journal 1 old", "unlock"}));
    // The header is written after the index: the hook still sees the old count.
    hooks.calls.clear();
    f->append(rec.data());
    // The index hook runs before the header is written, so during the second append it still sees
    // a count of 1.
    EXPECT_EQ(hooks.count_seen_by_index, 1u);
    // A failing step after the lock unlocks, and the header keeps the old count.
    hooks.calls.clear();
    hooks.fail_index = true;
    // When the index hook throws, unlock still runs and the count stays at 2.
    EXPECT_THROW(f->append(rec.data()), TarvoError);
    EXPECT_EQ(hooks.calls.back(), "unlock");
    EXPECT_EQ(RelationFile::open(dir / "h.rda", RelationContext{})->record_count(), 2u);
}

// The check word is the constant plus every word before it, modulo 2^16,
// whatever the record's length and however large its words.
TEST(CheckWord, SumsTheWordsBeforeItForEveryLength) {
    // 8000 bytes from a fixed linear congruential sequence, the same on every run.
    std::vector<std::uint8_t> rec(2 * 4000);
    std::uint32_t seed = 12345;
    for (auto& b : rec) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    // Lengths cover zero, each small count, the counts around 64, and the full 3999 words.
    for (int words : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 23, 63, 64, 65, 3999}) {
        std::uint32_t sum = kCheckConstant;
        // Words are little-endian: the low byte comes first.
        for (int i = 0; i < words; ++i) sum += static_cast<std::uint32_t>(rec[2 * i] | rec[2 * i + 1] << 8);
        EXPECT_EQ(compute_check_word(rec.data(), words), static_cast<std::uint16_t>(sum)) << words;
    }
    std::vector<std::uint8_t> full(2 * 4000, 0xFF);
    // 4000 words of 0xFFFF sum to 262140000, which is 61536 modulo 65536, so the check word is
    // kCheckConstant minus 4000, modulo 2^16.
    EXPECT_EQ(compute_check_word(full.data(), 4000), static_cast<std::uint16_t>(kCheckConstant + 4000u * 0xFFFFu));
}

}  // namespace
}  // namespace tarvo::rel
