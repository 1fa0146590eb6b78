/*
 * Tests reference parsing and resolution: a table of parsed references with the position each one
 * leaves, the resolution order through a two-directory search path, and the binary and data-file
 * forms of .rdf. Further tests cover compiling a source into definitions and code-page conversion
 * with recompiling of loaded structures. The last ones test open_relation for reading, writing,
 * replacing, null, inline, concurrent creation and index relations. Each test makes its files in
 * its own TempDir.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/messages/tarvo_error.h"
#include "relations/files/relation_file.h"
#include "relations/files/relation_reference.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/text_definition.h"
#include "tests/support/error_of.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace tarvo::rel {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;
using test_support::error_of;
using test_support::spit;

TEST(RelationRef, Syntax) {
    // Each case gives the text, the expected parts of the RelationRef and pos after parsing, where
    // end is where the next token would start.
    struct Case {
        const char* text;
        const char* definition;
        int number;
        const char* flags;
        const char* alias;
        const char* data;
        std::size_t end;
    };
    // For "  \r\ncust(3)!+[Zak] data" the four leading characters are skipped, "(3)" becomes 2,
    // the two flags and the alias follow, and the data file gets .rda, ending at 23, the text's
    // length. "cust(C)" gives 18, "cust* x.dat" makes '*' a flag while "dir\\*" keeps it, and in
    // "cust?\n data" the name on the next line is not taken.
    const Case cases[] = {
        {"cust", "cust", -1, "", "", "", 4},
        {"  \r\ncust(3)!+[Zak] data", "cust", 2, "!+", "Zak", "data.rda", 23},
        {"c:\\app\\cust.rdf>", "c:\\app\\cust.rdf", -1, ">", "", "", 16},
        {"cust(C)\"<", "cust", 18, "\"<", "", "", 9},
        {"cust* x.dat", "cust", -1, "*", "", "x.dat", 11},
        {"dir\\* out", "dir\\*", -1, "", "", "out.rda", 9},
        {"cust \"my data\" rest", "cust", -1, "", "", "my data.rda", 14},
        {"cust @d.rda@", "cust", -1, "", "", "d.rda", 12},
        {"cust[ABCDEFGHIJKLMNOPQRST]\nnext", "cust", -1, "", "ABCDEFGHIJKLMNOPQRST", "", 26},
        {"cust?\n data", "cust", -1, "?", "", "", 5},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        RelationRef s = parse_relation_reference(c.text, pos);
        EXPECT_EQ(s.definition, c.definition) << c.text;
        EXPECT_EQ(s.number, c.number) << c.text;
        EXPECT_EQ(s.flags, c.flags) << c.text;
        EXPECT_EQ(s.alias, c.alias) << c.text;
        EXPECT_EQ(s.data_file, c.data) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
    }
    std::size_t pos = 0;
    RelationRef in = parse_relation_reference("(~ A(re:5), B(dd:4:2))[X] out", pos);
    // The inline text keeps the closing ')' of the definition but not the opening one.
    EXPECT_EQ(in.inline_text, "~ A(re:5), B(dd:4:2))");
    EXPECT_EQ(in.alias, "X");
    EXPECT_EQ(in.data_file, "out.rda");
    pos = 0;
    // A foreign form is recognised even without its closing "}}".
    EXPECT_TRUE(parse_relation_reference("{{ODBC", pos).foreign_form);
    // An empty alias, one of 21 characters, one with a leading blank and an unclosed one all give
    // 150.
    for (const char* bad : {"cust[]", "cust[ABCDEFGHIJKLMNOPQRSTU]", "cust[ x]", "cust[abc"}) {
        std::size_t p = 0;
        EXPECT_EQ(error_of([&] { parse_relation_reference(bad, p); }), 150) << bad;
    }
    std::size_t p = 0;
    // The outer parenthesis is never balanced, so the error is 181.
    EXPECT_EQ(error_of([&] { parse_relation_reference("(A(re:5)", p); }), 181);
}

TEST(RelationRef, LookupOrderThroughTheSearchPath) {
    TempDir dir;
    fs::create_directory(dir / "lib");
    fs::create_directory(dir / "more");
    RelationContext ctx;
    // lib comes before more on the search path. cust.rdf exists in both, but the data file
    // cust.rda exists only in more, and raw.rda lacks the header mark.
    ctx.search_path = {dir / "lib", dir / "more"};
    const std::string defs = "10 6\nA 2 2 0 4 32 4 0\n$\n";
    spit(dir / "lib/cust.rdf", defs);
    spit(dir / "more/cust.rdf", "12 6\n$\n");
    auto s = parse_text_definition("8 6\nB 2 2 0 2 32 2 0\n$\n", DefinitionOptions{});
    RelationFile::create(dir / "more/cust.rda", s, ctx);
    // The library holds two sections; "Parts" is the second and is asked for as PARTS.
    spit(dir / "more/lib1.xdf", "*other\n4 6\n$\n*Parts\n10 6\nP 2 2 0 6 32 6 0\n$\n");
    spit(dir / "more/raw.rda", "not a relation");

    auto resolve = [&](const char* text, bool data_ok = true) {
        std::size_t pos = 0;
        return resolve_relation(parse_relation_reference(text, pos), ctx, data_ok);
    };
    // A data file with header comes first when the command accepts it.
    auto r = resolve("cust");
    EXPECT_EQ(r.source, RelationSource::DataFile);
    // 16 record bytes show the structure came from more/cust.rda, not from either .rdf.
    EXPECT_EQ(r.structure.record_bytes, 16u);
    EXPECT_EQ(r.data_path, dir / "more/cust.rda");
    // Else the definition, first directory of the path first.
    r = resolve("cust", false);
    EXPECT_EQ(r.source, RelationSource::Definition);
    // 20 bytes is the size given by the definition in lib.
    EXPECT_EQ(r.structure.record_bytes, 20u);
    EXPECT_EQ(r.definition_path, dir / "lib/cust.rdf");
    EXPECT_EQ(r.structure.name, "cust");
    // A library definition by name, any letter case.
    r = resolve("PARTS[P] out");
    EXPECT_EQ(r.source, RelationSource::Library);
    EXPECT_EQ(r.structure.fields[0].name, "P");
    // The alias names the structure, and the parser added .rda to the data file.
    EXPECT_EQ(r.structure.name, "P");
    EXPECT_EQ(r.data_path, "out.rda");
    // Each resolution gets the next relation number.
    int first = resolve("cust").structure.relation_number;
    EXPECT_EQ(resolve("cust").structure.relation_number, first + 1);
    // Inline, null, foreign hand-overs.
    EXPECT_EQ(resolve("(A(re:3))").source, RelationSource::Inline);
    EXPECT_EQ(resolve("NULL.RDA").source, RelationSource::Null);
    // x.xml and x.DBF resolve without existing files: the extension alone picks the source.
    EXPECT_EQ(resolve("x.xml").source, RelationSource::Xml);
    EXPECT_EQ(resolve("x.DBF").source, RelationSource::Dbase);
    // Nothing of that name: 44; only a headerless data file: 388.
    EXPECT_EQ(error_of([&] { resolve("nothing"); }), 44);
    // raw has a data file without header and nothing else of that name.
    EXPECT_EQ(error_of([&] { resolve("raw"); }), 388);
}

TEST(RelationRef, DefinitionFileForms) {
    TempDir dir;
    RelationContext ctx;
    auto s = parse_text_definition("10 6\nA 2 2 0 4 32 4 0\n$\n", DefinitionOptions{});
    // kFlagImage makes to_image produce bytes that load_definition_file takes as a structure
    // image.
    s.flags |= kFlagImage;
    auto img = s.to_image();
    spit(dir / "img.rdf", std::string(img.begin(), img.end()));
    auto loaded = load_definition_file(dir / "img.rdf", ctx);
    // The loader forces 0x44 into the low byte of the organisation.
    EXPECT_EQ(loaded.organisation & 0xFF, 0x44);
    EXPECT_EQ(loaded.fields[0].name, "A");
    // An .rdf that is really a data file.
    RelationFile::create(dir / "data.rdf", parse_text_definition("6 6\n$\n", DefinitionOptions{}), ctx);
    // data.rdf begins with the data-file header mark, so its stored structure is returned.
    EXPECT_EQ(load_definition_file(dir / "data.rdf", ctx).record_bytes, 12u);
}

}  // namespace
}  // namespace tarvo::rel

#include "relations/files/definition_files.h"

namespace tarvo::rel {
namespace {

TEST(DefinitionFiles, SourceCompilesIntoDefinitionsAndEmptyDataFiles) {
    TempDir dir;
    RelationContext ctx;
    spit(dir / "shop.rsd", "datbas\nzbozi\nNAZEV re 20\nCENA dd 8 2\nsklad!/2\nKOD cc 999\n");
    // The .rsd source describes two relations. compile_source_file gets the path without extension
    // and returns them in source order.
    auto made = compile_source_file(dir / "shop", ctx);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].name, "zbozi");
    EXPECT_EQ(made[0].record_words, 15u);
    // zbozi was written as a text definition and sklad as an image, and zbozi.rda exists with no
    // records.
    auto text = load_definition_file(dir / "zbozi.rdf", ctx);
    EXPECT_EQ(text.fields[1].name, "CENA");
    auto image = load_definition_file(dir / "sklad.rdf", ctx);
    EXPECT_TRUE(image.flags & kFlagImage);
    EXPECT_EQ(image.levels(), 4);  // a binary definition always reads as 4 levels
    auto data = RelationFile::open(dir / "zbozi.rda", ctx);
    EXPECT_EQ(data->record_count(), 0u);
    EXPECT_EQ(data->structure().fields[0].name, "NAZEV");
    // A missing source gives 44.
    EXPECT_EQ(error_of([&] { compile_source_file(dir / "missing", ctx); }), 44);
}

}  // namespace
}  // namespace tarvo::rel

#include "platform/codepages/code_page.h"

namespace tarvo::rel {
namespace {

TEST(RelationRef, LoadedStructuresMeetTheRun) {
    TempDir dir;
    RelationContext ctx;
    // Names stored in page 5 (Windows 1250) read in a run on page 0.
    auto s = parse_text_definition("10 6\nX 2 2 0 4 32 4 0\nSUM 6 4 0 2 32 6 0\n$\nX+1\n", DefinitionOptions{});
    s.fields[0].name = tarvo::from_utf8("ČÍSLO", 5);
    s.flags = static_cast<std::uint16_t>((s.flags & 0x0FFF) | (5 << 12));
    // Stored room of two words, so a new form of at most two words is padded to two.
    s.fields[1].compiled = {1, 2};  // room of two words stored with the data file
    RelationContext writer;
    // The writer's context uses page 5, so the file keeps the page recorded in the flags.
    writer.definitions.code_page = 5;
    RelationFile::create(dir / "cp.rda", s, writer);

    int compiled = 0;
    // Counts its calls and returns one word for X+1 and three for anything else, each word 7.
    ctx.compile_computed = [&](const RelationStructure&, const FieldDescriptor& f) {
        ++compiled;
        return std::vector<std::uint16_t>(f.expression == "X+1" ? 1 : 3, 7);
    };
    std::size_t pos = 0;
    auto r = resolve_relation(parse_relation_reference(dir / "cp", pos), ctx);
    // The name is converted from page 5 to the run's page 0, and the flags now record page 0.
    EXPECT_EQ(tarvo::to_utf8(r.structure.fields[0].name, 0), "ČÍSLO");
    EXPECT_EQ(r.structure.code_page(), 0);
    EXPECT_EQ(compiled, 1);
    // One new word is padded with zero to the two stored words.
    EXPECT_EQ(r.structure.fields[1].compiled, (std::vector<std::uint16_t>{7, 0}));

    // A compiled form that outgrows its stored room stops the load.
    ctx.compile_computed = [](const RelationStructure&, const FieldDescriptor&) { return std::vector<std::uint16_t>(3, 7); };
    pos = 0;
    try {
        resolve_relation(parse_relation_reference(dir / "cp", pos), ctx);
        FAIL() << "an outgrown computed field was loaded";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 0);
        EXPECT_EQ(tarvo::to_utf8(e.detail()), "Chyba kompatibility pro vypoc.polozku SUM");
    }
}

}  // namespace
}  // namespace tarvo::rel

#include <latch>
#include <thread>

#include "relations/files/open_relation.h"

namespace tarvo::rel {
namespace {

// Two stations open the same missing relation for writing at the same
// moment and each appends a record: neither record is lost, whichever
// station made the file.
TEST(OpenRelation, StationsMakingTheSameMissingRelationKeepEachOthersRecords) {
    TempDir dir;
    // Repeats 20 rounds, each with a fresh data file, because a race between the two stations may
    // not show in a single try.
    for (int round = 0; round < 20; ++round) {
        const std::string data = dir / ("r" + std::to_string(round));
        // The latch holds both threads until each is ready, so both open the missing relation at
        // about the same moment.
        std::latch start(2);
        std::vector<std::thread> stations;
        for (int station = 1; station <= 2; ++station) {
            stations.emplace_back([&, station] {
                RelationContext ctx;
                ctx.station = station;
                start.arrive_and_wait();
                auto w = open_relation("(N(dd:4)) " + data, ctx, OpenIntent::Write);
                std::vector<std::uint8_t> rec(w.file->record_length(), 0);
                // Each station marks its record with its number at byte 2.
                rec[2] = static_cast<std::uint8_t>(station);
                w.file->append(rec.data());
            });
        }
        for (auto& t : stations) t.join();
        RelationContext ctx;
        // Both appends must survive whichever station created the file.
        EXPECT_EQ(RelationFile::open(data + ".rda", ctx)->record_count(), 2u) << "round " << round;
    }
}

TEST(OpenRelation, ByReferenceReadWriteReplace) {
    TempDir dir;
    RelationContext ctx;
    ctx.search_path = {dir.path};
    spit(dir / "zak.rdf", "6 6\nJMENO 2 2 0 8 32 8 0\n$\n");
    const std::string data = dir / "zaci";
    // Reading needs an existing data file; zaci.rda does not exist yet, so the error is 44.
    EXPECT_EQ(error_of([&] { open_relation("zak " + data, ctx, OpenIntent::Read); }), 44);
    {
        // Writing creates the data file with .rda added and names the structure after the alias Z.
        auto w = open_relation("zak[Z] " + data, ctx, OpenIntent::Write);
        ASSERT_TRUE(w.file);
        EXPECT_EQ(w.file->name(), data + ".rda");
        EXPECT_EQ(w.file->structure().name, "Z");
        std::vector<std::uint8_t> rec(w.file->record_length());
        w.file->append(rec.data());
    }
    // Writing again opens the existing file and keeps its record, while Replace empties it.
    EXPECT_EQ(open_relation("zak " + data, ctx, OpenIntent::Write).file->record_count(), 1u);
    // Naming the data file alone resolves to its stored structure.
    EXPECT_EQ(open_relation(data + ".rda", ctx, OpenIntent::Read).resolved.source, RelationSource::DataFile);
    EXPECT_EQ(open_relation("zak " + data, ctx, OpenIntent::Replace).file->record_count(), 0u);
    // A definition whose record length differs from the data file's.
    spit(dir / "jiny.rdf", "7 6\n$\n");
    // jiny.rdf gives a record length different from that of zaci.rda, so the error is 176.
    EXPECT_EQ(error_of([&] { open_relation("jiny " + data, ctx, OpenIntent::Read); }), 176);
    // The null relation takes the definition's structure and no file.
    auto n = open_relation("zak null.rda", ctx, OpenIntent::Write);
    EXPECT_TRUE(n.file->is_null());
    EXPECT_EQ(n.file->structure().record_bytes, 12u);
    // Inline definitions write their own data file.
    auto in = open_relation("(A(dd:4), B(da)) " + (dir / "inl"), ctx, OpenIntent::Write);
    EXPECT_EQ(in.file->structure().user_fields, 2);
    // The inline definition writes inl.rda.
    EXPECT_TRUE(fs::exists(dir / "inl.rda"));
}

TEST(OpenRelation, AnIndexRelationOpensItsBaseRelation) {
    TempDir dir;
    RelationContext ctx;
    auto s = parse_inline_definition("A(re:4))", DefinitionOptions{});
    {
        auto base = RelationFile::create(dir / "stock.rda", s, ctx);
        std::vector<std::uint8_t> rec(base->record_length());
        base->append(rec.data());
        base->append(rec.data());
        CreateOptions index;
        index.mode = CreateMode::Index;
        auto x = RelationFile::create(dir / "stock.ind", parse_inline_definition("K(re:4),N(dd:8))", DefinitionOptions{}), ctx, index);
    }
    // Opening the index with alias S also opens stock.rda, and the alias goes to the base
    // structure, which keeps its field A.
    OpenedRelation o = open_relation((dir / "stock.ind") + "[S]", ctx, OpenIntent::Read);
    ASSERT_TRUE(o.file && o.base);
    EXPECT_TRUE(o.file->structure().flags & kFlagIndex);
    EXPECT_EQ(o.base->name(), dir / "stock.rda");
    EXPECT_EQ(o.base->record_count(), 2u);
    EXPECT_EQ(o.base->structure().name, "S");
    EXPECT_EQ(o.base->structure().find("A") != nullptr, true);
    // A plain relation has no base.
    EXPECT_FALSE(open_relation(dir / "stock.rda", ctx, OpenIntent::Read).base);
    // An index whose base relation is gone.
    fs::remove(dir / "stock.rda");
    // With the base relation gone, opening the index gives 44.
    EXPECT_EQ(error_of([&] { open_relation(dir / "stock.ind", ctx, OpenIntent::Read); }), 44);
}

}  // namespace
}  // namespace tarvo::rel
