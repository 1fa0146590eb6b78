/*
 * Checks relation_information on each kind of file it describes: a cached relation with one
 * record, a container listing its sub-files, a hand-built dBase III header and a plain text file.
 * The lines come back in the internal code page, so the test converts them to UTF-8 before
 * comparing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/codepages/code_page.h"
#include "relations/files/relation_file.h"
#include "relations/files/relation_info.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/le_bytes.h"
#include "tests/support/temp_dir.h"

namespace tarvo::rel {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

// Converts each line from the internal code page so the expected lines can be written as UTF-8
// literals.
std::vector<std::string> utf8(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (auto& l : lines) out.push_back(tarvo::to_utf8(l));
    return out;
}

TEST(RelationInformation, RelationContainerAndText) {
    TempDir dir;
    RelationContext ctx;
    ctx.cache_on_create = true;
    auto s = parse_inline_definition("+ /2 NAME(re:6), SUM(dd:6:2))", DefinitionOptions{});
    {
        auto f = RelationFile::create(dir / "t.rda", s, ctx);
        // With cache_on_create set, records start on a 4096-byte boundary and the cache takes the
        // single 4096-byte block just before them.
        EXPECT_EQ(f->header().first_record % 4096, 0u);
        EXPECT_EQ(f->header().cache_offset + 4096, f->header().first_record);
        std::vector<std::uint8_t> rec(f->record_length());
        f->append(rec.data());
    }
    auto lines = utf8(relation_information(dir / "t.rda", ctx));
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Tabulka: " + (dir / "t.rda"));
    EXPECT_EQ(lines[1], "Počet vět:         1 z toho setříděno:         0");
    EXPECT_EQ(lines[2], "Délka věty:   34 bytů. Typ souboru: volná délka/2/2 keš");
    EXPECT_EQ(lines[3], "Citac #cv=1");
    EXPECT_EQ(lines[4].rfind("Tabulka vznikla: ", 0), 0u);
    EXPECT_EQ(lines[5], "Tabulka se žurnáluje");
    EXPECT_EQ(lines[6], "Struktura tabulky:");
    EXPECT_EQ(lines[7], "NAME(re:00006:000[0001/00])");
    EXPECT_EQ(lines[8], "SUM(dd:00002:002[0004/00])");

    // A container lists its sub-files with their fields.
    RelationFile::create(dir / "c.x02", s, ctx);
    RelationFile::create(dir / "c.x05", parse_inline_definition("K(re:2))", DefinitionOptions{}), ctx);
    // The container is named with the x__ extension. Its sub-files 02 and 05 are listed by number
    // in upper case, each with its field names separated by commas and ended by a period.
    EXPECT_EQ(utf8(relation_information(dir / "c.x__", ctx)), (std::vector<std::string>{"X02 NAME,SUM.", "X05 K."}));

    // A dBase header.
    std::string dbf(32 + 32 + 1, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(dbf.data());
    // A dBase III header: byte 0 is the version, bytes 1 to 3 the last update as year since 1900,
    // month and day, bytes 4 to 7 the record count and bytes 10 and 11 the record length. The
    // expected line shows that update day first.
    p[0] = 3;
    p[1] = 124;
    p[2] = 5;
    p[3] = 6;
    put32(p + 4, 7);
    put16(p + 10, 11);
    // The one field descriptor starts at byte 32 with the name, the type letter at offset 11 and
    // the length at offset 16. The 0x0D byte at 64 ends the descriptor list.
    std::memcpy(p + 32, "JMENO", 5);
    p[32 + 11] = 'C';
    p[32 + 16] = 10;
    p[64] = 0x0D;
    std::ofstream(dir / "d.dbf", std::ios::binary) << dbf;
    auto d = utf8(relation_information(dir / "d.dbf", ctx));
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[1], "Počet vět:         7 z toho setříděno:         0 Kód: 0");
    EXPECT_EQ(d[2], "Délka věty:   11 bytů. Typ souboru: DBASE III");
    EXPECT_EQ(d[3], "06.05.2024");
    EXPECT_EQ(d[5], "JMENO(C:00010:000[0000/01])");

    // Both CR LF and a lone LF end a line, and a text file's lines come back as they are, with no
    // header lines.
    std::ofstream(dir / "x.txt") << "one\r\ntwo\n";
    EXPECT_EQ(relation_information(dir / "x.txt", ctx), (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace tarvo::rel
