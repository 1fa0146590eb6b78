// `cob`: definitions of a dBase table written by another library and of a
// foreign-file description, read back as structures; and its errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/messages/tarvo_error.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_reference.h"
#include "relations/foreign/foreign_definition.h"
#include "relations/structure/text_definition.h"
#include "tests/support/temp_dir.h"

namespace tarvo::foreign {
namespace {

// Reads a whole file as bytes; a file that cannot be opened yields an empty string, so the
// assertions fail on content.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ForeignDefinition, DbaseTableOfAnotherLibrary) {
    test_support::TempDir dir;
    const std::string dbf = dir / "kniha.dbf";
    // A Python helper in the test data writes the table, so the header comes from code other than
    // this library's; the test stops if the script fails.
    std::string cmd = std::string("/usr/bin/python3 ") + TARVO_SOURCE_DIR + "/relations/foreign/testdata/dbase_peer.py write db3 " + dbf;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    rel::RelationContext ctx;
    EXPECT_EQ(write_foreign_definition(dbf, ctx), dir / "kniha.rdf");
    std::string text = slurp(dir / "kniha.rdf");
    // The deletion field must appear exactly as dBase definitions write it, not as
    // write_text_definition would format it.
    EXPECT_NE(text.find("\nvm            1    1  14    1 32   1 13\n"), std::string::npos) << text;
    rel::RelationStructure s = rel::parse_text_definition(text, ctx.definitions);
    ASSERT_EQ(s.user_fields, 6);
    EXPECT_EQ(s.fields[0].name, "NAZEV");
    // Offsets count from 0, and byte 0 of a dBase record is the deletion byte, so the first field
    // starts at 1.
    EXPECT_EQ(s.fields[0].first_byte(), 1);
    EXPECT_EQ(s.fields[0].subtype(), 1);  // C
    EXPECT_EQ(s.fields[1].subtype(), 2);  // N
    EXPECT_EQ(s.fields[1].decimals(), 2);
    EXPECT_EQ(s.fields[2].subtype(), 3);  // D
    EXPECT_EQ(s.fields[3].kind(), rel::kMemo);
    EXPECT_EQ(s.fields[4].name, "vm");
    EXPECT_EQ(s.fields[5].name, "filerr");  // the deletion byte
    EXPECT_EQ(s.fields[5].first_byte(), 0);
}

TEST(ForeignDefinition, ForeignFileDescription) {
    test_support::TempDir dir;
    // Record length 24 with '"' for CR LF ends. MEZERA has code xx, so it is skipped and three
    // fields remain, with CASTKA (1-based start 8) landing at byte 7.
    std::ofstream(dir / "pokl.rsc") << "24\"\nDOKLAD zn 1 6\nMEZERA xx 7 1\nCASTKA kn 8 8 2\nDEN da 16 8\n";
    rel::RelationContext ctx;
    write_foreign_definition(dir / "pokl.rsc", ctx);
    rel::RelationStructure s = rel::parse_text_definition(slurp(dir / "pokl.rdf"), ctx.definitions);
    EXPECT_TRUE(s.flags & rel::kFlagForeign);
    EXPECT_EQ(s.record_bytes, 24u);
    ASSERT_EQ(s.user_fields, 3);
    EXPECT_EQ(s.fields[1].name, "CASTKA");
    EXPECT_EQ(s.fields[1].first_byte(), 7);
    EXPECT_EQ(s.fields[1].decimals(), 2);
    EXPECT_EQ(s.fields[2].subtype(), 3);
}

TEST(ForeignDefinition, Errors) {
    test_support::TempDir dir;
    std::ofstream(dir / "kratky.dbf") << "\x03\x7c";
    std::ofstream(dir / "spatny.rsc") << "24\nDOKLAD qq 1 6\n";
    std::ofstream(dir / "mimo.rsc") << "10\nDOKLAD zn 8 6\n";
    struct Case {
        const char* name;
        int error;
    } cases[] = {{"chybi.dbf", 44}, {"kratky.dbf", 43}, {"spatny.rsc", 104}, {"mimo.rsc", 104}};
    rel::RelationContext ctx;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            write_foreign_definition(dir / c.name, ctx);
            ADD_FAILURE() << "no error";
        } catch (const TarvoError& e) {
            EXPECT_EQ(e.number(), c.error) << e.what();
        }
        // A failed definition must leave no .rdf behind.
        EXPECT_FALSE(std::ifstream(rel::with_extension(dir / c.name, "rdf")).good());
    }
}

}  // namespace
}  // namespace tarvo::foreign
