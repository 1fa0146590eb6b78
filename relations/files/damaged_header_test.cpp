// Headers, directories and memo places that no writer of this system
// produces: each is refused with a numbered error when the file is opened or
// the place is used, so that nothing is read as endless records, nothing is
// allocated for a length the file cannot hold, and no write lands on the
// header or the stored structure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/record_stream.h"
#include "relations/files/relation_file.h"
#include "relations/files/relation_reference.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/le_bytes.h"
#include "relations/structure/text_definition.h"
#include "tests/support/temp_dir.h"

namespace tarvo::rel {
namespace {

namespace fs = std::filesystem;

// A scratch directory named for these tests.
struct Dir : test_support::TempDir {
    Dir() : TempDir("damaged") {}
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

int error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const TarvoError& e) {
        return e.number();
    }
    return 0;
}

// A relation of `count` records of one number field N; organised with `levels`.
std::string make_relation(const Dir& dir, const std::string& name, int levels, int count) {
    std::string def = "6 6" + (levels ? "/" + std::to_string(levels) : std::string()) + "\nN 4 2 0 1 32 4 0\n$\n";
    RelationStructure s = parse_text_definition(def, DefinitionOptions{});
    auto f = RelationFile::create(dir / name, s, RelationContext{});
    std::vector<std::uint8_t> rec(f->record_length());
    for (int i = 1; i <= count; ++i) {
        set_number(*s.find("N"), rec.data(), i);
        f->append(rec.data());
    }
    return slurp(dir / name);
}

struct HeaderCase {
    const char* name;
    int levels;
    std::function<void(std::string&)> damage;
};

void put32_at(std::string& b, std::size_t at, std::uint32_t v) { put32(reinterpret_cast<std::uint8_t*>(b.data() + at), v); }
void put16_at(std::string& b, std::size_t at, std::uint32_t v) { put16(reinterpret_cast<std::uint8_t*>(b.data() + at), v); }
std::uint32_t get32_at(const std::string& b, std::size_t at) { return get32(reinterpret_cast<const std::uint8_t*>(b.data() + at)); }

class DamagedHeader : public ::testing::TestWithParam<HeaderCase> {};

// Each damage gives error 58 on opening: no read runs through endless
// all-zero records and no append can be placed over the header.
TEST_P(DamagedHeader, IsANumberedErrorOnOpening) {
    Dir dir;
    const HeaderCase& c = GetParam();
    std::string bytes = make_relation(dir, "r.rda", c.levels, 5);
    c.damage(bytes);
    spit(dir / "r.rda", bytes);
    EXPECT_EQ(error_of([&] { RelationFile::open(dir / "r.rda", RelationContext{}); }), 58);
    EXPECT_EQ(slurp(dir / "r.rda"), bytes) << "nothing was written";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedHeader,
    ::testing::Values(
        HeaderCase{"FirstRecordInsideTheHeader", 0, [](std::string& b) { put32_at(b, 4, 50); }},
        HeaderCase{"FirstRecordOnTheStructure", 0, [](std::string& b) { put32_at(b, 4, 104); }},
        HeaderCase{"FirstRecordBeyondTheFile", 0, [](std::string& b) { put32_at(b, 4, 1u << 30); }},
        HeaderCase{"StructureInsideTheHeader", 0, [](std::string& b) { put32_at(b, 10, 20); }},
        HeaderCase{"StructureLongerThanTheFile", 0, [](std::string& b) { put16_at(b, 14, 0xFFF0); }},
        HeaderCase{"TenLevelsOnAPlainRelation", 0, [](std::string& b) { put16_at(b, 36, 10); }},
        HeaderCase{"LevelsWordOnAPlainRelation", 0, [](std::string& b) { put16_at(b, 36, 0x4444); }},
        HeaderCase{"RecordLengthOfAnotherStructure", 0, [](std::string& b) { put16_at(b, 8, 14); }},
        HeaderCase{"CheckWordElsewhere", 0, [](std::string& b) { put16_at(b, 38, 1); }},
        HeaderCase{"MoreThanNineLevels", 2, [](std::string& b) { put16_at(b, 36, 12); }},
        HeaderCase{"RootInsideTheHeader", 2, [](std::string& b) { put32_at(b, 24, 8); }},
        HeaderCase{"RootBeyondTheFile", 2, [](std::string& b) { put32_at(b, 24, 1u << 30); }},
        HeaderCase{"OrganisedRecordCountFarBeyondTheFile", 2, [](std::string& b) { put32_at(b, 16, 1000000000); }},
        HeaderCase{"PlainHeaderOnAnOrganisedStructure", 2, [](std::string& b) { put16_at(b, 36, 0); }}),
    [](const ::testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

// A header that counts more records than the file holds (a copy cut short, a
// count written without its records): the records present are read, the
// first missing one is 58, and none is made up from beyond the end, by a
// read, a pass or an append.
TEST(RecordCountBeyondTheFile, RecordsPresentAreReadAndTheFirstMissingIs58) {
    struct Case {
        const char* name;
        int levels;
        std::uint32_t count;    // the header's claim over 5 records
        std::size_t cut = 0;    // bytes taken off the end
        std::uint32_t present;  // records readable
    } cases[] = {
        {"three more", 0, 8, 0, 5},
        {"far more", 0, 50000000, 0, 5},
        {"last record cut in half", 0, 5, 3, 4},
        {"organised, two more", 2, 7, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dir dir;
        std::string bytes = make_relation(dir, "r.rda", c.levels, 5);
        put32_at(bytes, 16, c.count);
        bytes.resize(bytes.size() - c.cut);
        spit(dir / "r.rda", bytes);
        auto f = RelationFile::open(dir / "r.rda", RelationContext{});
        ASSERT_EQ(f->record_count(), c.count);
        const FieldDescriptor& n = *f->structure().find("N");
        std::vector<std::uint8_t> rec(f->record_length());
        for (std::uint32_t i = 1; i <= c.present; ++i) {
            ASSERT_EQ(f->read(i, rec.data()), 0) << i;
            EXPECT_EQ(get_number(n, rec.data()), static_cast<std::int64_t>(i));
        }
        EXPECT_EQ(error_of([&] { f->read(c.present + 1, rec.data()); }), 58);
        // A pass in blocks reads those present, then stops at the first missing one.
        std::vector<std::int64_t> seen;
        const int passed = error_of([&] {
            RecordCursor cursor(*f);
            while (const std::uint8_t* r = cursor.next()) seen.push_back(*get_number(n, r));
        });
        EXPECT_EQ(passed, 58);
        EXPECT_EQ(seen.size(), c.present);
        if (c.levels == 0) {
            std::vector<std::uint8_t> block(static_cast<std::size_t>(8) * f->record_length());
            EXPECT_EQ(f->read_block(1, 8, block.data()), c.present);
            EXPECT_EQ(error_of([&] { f->read_block(c.present + 1, 2, block.data()); }), 58);
            // Nothing is appended after records that are not there.
            set_number(n, rec.data(), 99);
            EXPECT_EQ(error_of([&] { f->append(rec.data()); }), 58);
            EXPECT_EQ(slurp(dir / "r.rda"), bytes);
        }
    }
}

// A directory node that points into the header: reading and appending stop
// with 58, and the header and structure are untouched.
TEST(DamagedDirectory, NodeIntoTheHeaderStopsReadsAndWrites) {
    Dir dir;
    std::string bytes = make_relation(dir, "r.rda", 2, 40);
    const std::uint32_t root = get32_at(bytes, 24);
    put32_at(bytes, root, 16);  // the node of records 1-32 now "lies" at offset 16
    put32_at(bytes, root + 4, 60);  // and that of records 33-64 inside the header too
    spit(dir / "r.rda", bytes);
    auto f = RelationFile::open(dir / "r.rda", RelationContext{});
    std::vector<std::uint8_t> rec(f->record_length());
    EXPECT_EQ(error_of([&] { f->read(1, rec.data()); }), 58);
    EXPECT_EQ(error_of([&] { f->read(33, rec.data()); }), 58);
    EXPECT_EQ(error_of([&] { f->append(rec.data()); }), 58);
    EXPECT_EQ(slurp(dir / "r.rda").substr(0, root), bytes.substr(0, root)) << "header or structure written";
}

// A slot whose record place lies on the structure is damage too: a rewrite
// there would overwrite it.
TEST(DamagedDirectory, RecordPlaceOnTheStructureIsNotRewritten) {
    Dir dir;
    std::string bytes = make_relation(dir, "r.rda", 1, 3);
    const std::uint32_t root = get32_at(bytes, 24);
    put32_at(bytes, root + 8, 110);  // record 2 "lies" in the stored structure
    spit(dir / "r.rda", bytes);
    auto f = RelationFile::open(dir / "r.rda", RelationContext{});
    std::vector<std::uint8_t> rec(f->record_length());
    EXPECT_EQ(error_of([&] { f->read(2, rec.data()); }), 58);
    EXPECT_EQ(error_of([&] { f->rewrite(2, rec.data()); }), 58);
    EXPECT_EQ(f->read(1, rec.data()), 0);
    EXPECT_EQ(slurp(dir / "r.rda"), bytes);
}

// A memo place or length taken from a record is checked against the file
// before anything is allocated for it.
TEST(DamagedMemo, LengthBeyondTheFileIsRefusedBeforeAllocating) {
    Dir dir;
    RelationContext ctx;
    ctx.compress_memos = false;
    auto s = parse_inline_definition("K(re:4), M(me))", DefinitionOptions{});
    auto f = RelationFile::create(dir / "m.rda", s, ctx);
    const FieldDescriptor& m = *f->structure().find("M");
    std::vector<std::uint8_t> rec(f->record_length());
    f->write_memo(m, rec.data(), "contents");
    f->append(rec.data());
    OutsideRef good = get_outside(m, rec.data());
    struct Case {
        const char* what;
        OutsideRef ref;
    };
    const Case cases[] = {
        {"length of 2 GB", {good.offset, 0x7FFFFFFF}},
        {"length past the end", {good.offset, static_cast<std::int32_t>(fs::file_size(dir / "m.rda") - good.offset + 1)}},
        {"place past the end", {0x7FFFFF00u, 4}},
        {"place in the header", {10, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_outside(m, rec.data(), c.ref);
        EXPECT_EQ(error_of([&] { f->read_memo(m, rec.data()); }), 58);
    }
    // A packed memo whose stored lengths are impossible.
    set_outside(m, rec.data(), good);
    EXPECT_EQ(f->read_memo(m, rec.data()), "contents");
    std::string bytes = slurp(dir / "m.rda");
    std::string head(12, '\0');
    put32_at(head, 4, 4);          // 4 packed bytes ...
    put32_at(head, 8, 0x3FFFFFFF);  // ... that would unpack to 1 GB
    bytes += head + "abcd";
    spit(dir / "m.rda", bytes);
    auto g = RelationFile::open(dir / "m.rda", ctx);
    set_outside(m, rec.data(), OutsideRef{static_cast<std::uint32_t>(bytes.size() - 16), -1});
    EXPECT_EQ(error_of([&] { g->read_memo(m, rec.data()); }), 58);
}

// New memo contents are written elsewhere first; the stored record points to
// its old, whole contents until the record itself is rewritten.
TEST(DamagedMemo, NewContentsNeverOverwriteTheStoredOnes) {
    Dir dir;
    RelationContext ctx;
    ctx.compress_memos = false;
    auto s = parse_inline_definition("K(re:4), M(me))", DefinitionOptions{});
    auto f = RelationFile::create(dir / "m.rda", s, ctx);
    const FieldDescriptor& m = *f->structure().find("M");
    std::vector<std::uint8_t> rec(f->record_length()), stored(f->record_length());
    f->write_memo(m, rec.data(), "the first contents");
    f->append(rec.data());
    f->write_memo(m, rec.data(), "short");  // fits the old place, but goes elsewhere
    f->read(1, stored.data());
    EXPECT_EQ(f->read_memo(m, stored.data()), "the first contents");
    f->rewrite(1, rec.data());
    f->read(1, stored.data());
    EXPECT_EQ(f->read_memo(m, stored.data()), "short");
}

// A binary definition (structure image) whose field lies outside its record
// is refused (118) instead of letting field access leave the record.
TEST(DamagedDefinition, ImageWithAFieldOutsideTheRecord) {
    Dir dir;
    RelationStructure s = parse_text_definition("6 6\nN 4 2 0 1 32 4 0\n$\n", DefinitionOptions{});
    s.flags |= kFlagImage;
    std::vector<std::uint8_t> image = s.to_image();
    spit(dir / "b.rdf", std::string(image.begin(), image.end()));
    EXPECT_EQ(error_of([&] { load_definition_file(dir / "b.rdf", RelationContext{}); }), 0);
    put16(image.data() + 256 + 2, 500);  // the first field's word position
    spit(dir / "b.rdf", std::string(image.begin(), image.end()));
    EXPECT_EQ(error_of([&] { load_definition_file(dir / "b.rdf", RelationContext{}); }), 118);
}

}  // namespace
}  // namespace tarvo::rel
