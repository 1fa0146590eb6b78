// Every numbered error of relation files, each from the situation that
// raises it, in one table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/container.h"
#include "relations/files/relation_file.h"
#include "relations/files/relation_info.h"
#include "relations/files/relation_reference.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/le_bytes.h"
#include "relations/structure/text_definition.h"
#include "tests/support/temp_dir.h"

namespace tarvo::rel {
namespace {

namespace fs = std::filesystem;

// Builds every fixture first, then runs each case's cause and checks the number carried by the
// TarvoError it throws; a case that throws nothing records 0 and fails.
TEST(ErrorTable, EveryNumberFromItsCause) {
    test_support::TempDir scratch("relerr");
    const std::string dir = scratch.path;
    auto at = [&](const char* name) { return dir + "/" + name; };
    auto spit = [&](const char* name, const std::string& bytes) { std::ofstream(at(name), std::ios::binary) << bytes; };
    RelationContext ctx;
    DefinitionOptions o;
    // A one-field definition shared by the files below; the same options o serve the parse cases
    // in the table.
    auto s = parse_inline_definition("A(re:4))", o);
    RelationFile::create(at("r.rda"), s, ctx);
    // Fixtures for the open and information cases: a data file with no header, a short file and a
    // filler file under x__ names, a container with only its magic in 412 zero bytes, and a short
    // .dbf.
    spit("raw.rda", "headerless");
    spit("empty.x__", "1234");
    spit("bad.x__", std::string(20, '\1'));
    std::string box(412, '\0');
    put32(reinterpret_cast<std::uint8_t*>(box.data()), kContainerMagic);
    spit("box.x__", box);
    spit("d.dbf", "short");
    {
        // One appended record, so record 1 exists for the damage below and for case 339.
        auto f = RelationFile::open(at("r.rda"), ctx);
        std::vector<std::uint8_t> rec(f->record_length());
        f->append(rec.data());
    }
    {
        // Damage record 1.
        std::fstream io(at("r.rda"), std::ios::in | std::ios::out | std::ios::binary);
        // The file is opened only to learn where records start; the byte two past that offset is
        // then overwritten with 'Z'.
        auto f = RelationFile::open(at("r.rda"), ctx);
        io.seekp(f->header().first_record + 2);
        io.put('Z');
    }
    auto resolve = [&](const std::string& text) {
        std::size_t pos = 0;
        resolve_relation(parse_relation_reference(text, pos), ctx);
    };
    // A copy of s marked as an index, for case 264.
    RelationStructure index = s;
    index.flags |= kFlagIndex;
    RelationContext keyed;
    // A file created under a cipher key, which case 197 then opens with the plain context.
    keyed.cipher_key = "k";
    RelationFile::create(at("k.rda"), s, keyed);

    struct Case { int error; std::function<void()> cause; };
    const Case cases[] = {
        {12, [&] { parse_text_definition("4 6\nA 2 2 0 2 32 2 0 0\n$\n", o); }},
        {13, [&] { parse_text_definition("4 6\nA 2 2 0 2 32 2 0\n", o); }},
        {43, [&] { relation_information(at("d.dbf"), ctx); }},
        {44, [&] { resolve(at("nothing")); }},
        {48, [&] { RelationFile::create(at("missing/dir/x.rda"), s, ctx); }},
        {58, [&] {
             // A copy: the record count set here damages the header for later opens.
             fs::copy_file(at("r.rda"), at("r58.rda"));
             auto f = RelationFile::open(at("r58.rda"), ctx);
             // The header now claims five records while the file holds one; reading record 3,
             // which the header claims but the file does not hold, is the cause of 58.
             f->update_header([](RelationHeader& h) { h.record_count = 5; });
             std::vector<std::uint8_t> rec(f->record_length());
             f->read(3, rec.data());
         }},
        {76, [&] { parse_inline_definition("A(zz:4))", o); }},
        {89, [&] { parse_inline_definition("A(re:4) A(re:2))", o); }},
        {118, [&] { parse_inline_definition("A(cc:65536))", o); }},
        {150, [&] { resolve("r[]"); }},
        {176, [&] { RelationFile::open(at("r.rda"), ctx, 99); }},
        {181, [&] { parse_inline_definition("A(re:4", o); }},
        {197, [&] { RelationFile::open(at("k.rda"), ctx); }},
        {242, [&] { parse_inline_definition("A(kn:0))", o); }},
        {253, [&] { RelationFile::open(at("bad.x01"), ctx); }},
        {254, [&] { RelationFile::open(at("box.x04"), ctx); }},
        {264, [&] { RelationFile::create(at("i.rda"), index, ctx); }},
        {339, [&] {
             // Record 1 is the one damaged above, so reading it raises 339.
             auto f = RelationFile::open(at("r.rda"), ctx);
             std::vector<std::uint8_t> rec(f->record_length());
             f->read(1, rec.data());
         }},
        {345, [&] { RelationFile::open(at("empty.x01"), ctx); }},
        {388, [&] { resolve(at("raw")); }},
    };
    // Every case runs even after one fails, since EXPECT_EQ does not stop the loop.
    for (const auto& c : cases) {
        int got = 0;
        try {
            c.cause();
        } catch (const TarvoError& e) {
            got = e.number();
        }
        EXPECT_EQ(got, c.error);
    }
}

}  // namespace
}  // namespace tarvo::rel
