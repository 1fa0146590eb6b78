/*
 * Saves a form structure file into a directory that is on the search path, reads it back by its
 * bare name, and checks that a reference given after the name replaces the primary relation and
 * that a virtual-relation lookup of the same name and an empty answer both fail with error 44.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/messages/tarvo_error.h"
#include "relations/files/structure_files.h"
#include "tests/support/temp_dir.h"

namespace tarvo::rel {
namespace {

namespace fs = std::filesystem;

TEST(StructureFiles, FoundOnTheSearchPathWithTheRelationGivenAfterTheName) {
    test_support::TempDir scratch("relvir");
    std::string dir = scratch.path;
    fs::create_directory(dir + "/lib");
    RelationContext ctx;
    // Only this directory is searched, so the bare name "ord" is found only through the search
    // path.
    ctx.search_path = {dir + "/lib"};
    StructureFile f;
    f.reference = "orders";
    f.joins.push_back({"customers", "CUSTNO", "CUST"});
    f.fields.push_back({"", "NUMBER", ' ', ""});
    f.fields.push_back({"customers", "NAME", ' ', "hl."});
    // The name has no extension, so ".rvf" is added for a form.
    save_structure_file(dir + "/lib/ord", f, StructureFileKind::Form, ctx);
    ASSERT_TRUE(fs::exists(dir + "/lib/ord.rvf"));

    StructureFile read = load_structure_file("ord", StructureFileKind::Form, ctx);
    EXPECT_EQ(read.reference, "orders");
    ASSERT_EQ(read.joins.size(), 1u);
    EXPECT_EQ(read.joins[0].virtual_keys, "CUST");
    ASSERT_EQ(read.fields.size(), 2u);
    EXPECT_EQ(read.fields[1].switches, "hl.");
    // The relation after the name takes the primary's place.
    EXPECT_EQ(load_structure_file("ord.rvf  orders2[O] o2.rda ", StructureFileKind::Form, ctx).reference, "orders2[O] o2.rda");
    // A .vir is looked for under its own extension.
    auto error_of = [&](const char* answer) {
        try {
            load_structure_file(answer, StructureFileKind::Virtual, ctx);
        } catch (const TarvoError& e) {
            return e.number();
        }
        return 0;
    };
    // A Virtual lookup adds ".vir", and no "ord.vir" exists, so the form file is not found.
    EXPECT_EQ(error_of("ord"), 44);
    // An empty answer leaves only the four-character extension, which is refused before any
    // search.
    EXPECT_EQ(error_of(""), 44);
}

}  // namespace
}  // namespace tarvo::rel
