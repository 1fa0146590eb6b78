/*
 * Tests for the function-key tables: the built-in defaults, the data-entry keys derived when no
 * file is found, how each section of a file fills its table, which file name wins on the search
 * path, and how values go to an expression evaluator. Each test builds its own temporary directory
 * and path mapper, so no test depends on another.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "host/startup/configuration.h"
#include "host/startup/function_keys.h"
#include "platform/files/path_mapper.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace tarvo;

namespace {

using test_support::TempDir;

}  // namespace

// The editor table stays empty because the editor keeps its own defaults; the other tables come at
// their full sizes.
TEST(FunctionKeys, DefaultTables) {
    FunctionKeyTables t = default_function_keys();
    ASSERT_EQ(t.line_editor.size(), 33u);
    EXPECT_EQ(t.line_editor[0], 331);   // VL
    EXPECT_EQ(t.line_editor[13], 11);   // CCK
    EXPECT_EQ(t.line_editor[32], 293);  // AAK
    ASSERT_EQ(t.menu.size(), 20u);
    EXPECT_EQ(t.menu[16], 436);         // NPL
    ASSERT_EQ(t.data_entry.size(), 31u);
    EXPECT_EQ(t.data_entry[23], 271);   // STB
    EXPECT_EQ(t.data_entry[26], 0);
    EXPECT_EQ(t.data_entry[30], 0);
    ASSERT_EQ(t.record_editor.size(), 16u);
    EXPECT_EQ(t.record_editor[8], 343);  // SF4
    ASSERT_EQ(t.grid.size(), 40u);
    EXPECT_EQ(t.grid[26], 316);          // F2
    EXPECT_EQ(t.grid[27], 0);
    EXPECT_TRUE(t.editor.empty());
}

// The search path holds only the empty temporary directory, so no file is found and entries 24-29
// are derived: entry 9 (900), entry 4 (500), 0, entry 5 (600), 331, 333.
TEST(FunctionKeys, WithoutFileDerivesDataEntryKeys) {
    TempDir dir;
    files::PathMapper mapper(dir.path);
    Configuration cfg;
    // The configuration's first key table replaces the start of the data-entry table.
    cfg.key_tables[0].keys = {1, 2, 3, 4, 500, 600, 7, 8, 9, 900};
    cfg.key_tables[2].keys = {77};
    FunctionKeyTables t = load_function_keys(cfg, mapper.current_directory() + ";", mapper);
    EXPECT_TRUE(t.file.empty());
    EXPECT_EQ(t.data_entry[0], 1);
    EXPECT_EQ(t.record_editor[0], 77);
    std::vector<int> tail(t.data_entry.begin() + 24, t.data_entry.begin() + 30);
    EXPECT_EQ(tail, (std::vector<int>{900, 500, 0, 600, 331, 333}));
}

// setfun5 wins over SETFUN44 in the same directory. Directory a does not exist, and the path's
// `K:\B` still finds directory b. vst values start at entry 10 and ded values at entry 12. Values
// past the table's end are dropped: 21 vst values reach entry 30 with the value 19. A newline
// before `/` does not end the menu section, and the unreadable `bogus` becomes 0 and is recorded
// as the only problem.
TEST(FunctionKeys, SectionsOfTheFile) {
    TempDir dir;
    fs::create_directories(dir / "b");
    std::ofstream(dir / "b/SETFUN44") << "not this one";
    std::ofstream(dir / "b/setfun5") << "edi 315 F2,AF1 /\n"
                                        "vst ESC 13 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21/\n"
                                        "ded 1 2 3 4 5 6 /\n"
                                        "ERAD CR /\n"
                                        "menu V01 ESC\n/\n"
                                        "gird 1 bogus 3 /\n";
    files::PathMapper mapper(dir.path);
    mapper.map_drive('K', dir.path);
    FunctionKeyTables t = load_function_keys(Configuration{}, "K:\\a;K:\\B", mapper);
    EXPECT_EQ(t.file, dir / "b/setfun5");
    EXPECT_EQ(t.editor, (std::vector<int>{315, 316, 360}));
    EXPECT_EQ(t.data_entry[9], 328);  // untouched below entry 10
    EXPECT_EQ(t.data_entry[10], 27);
    EXPECT_EQ(t.data_entry[11], 13);
    EXPECT_EQ(t.data_entry[30], 19);  // entries 10-30; the rest is dropped
    EXPECT_EQ(t.data_entry.size(), 31u);
    EXPECT_EQ(t.data_entry[24], 13);  // a file present: no derived keys
    EXPECT_EQ(t.record_editor[11], 13);  // untouched below entry 12
    EXPECT_EQ((std::vector<int>(t.record_editor.begin() + 12, t.record_editor.end())), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(t.record_editor.size(), 16u);
    EXPECT_EQ(t.line_editor[0], 13);
    EXPECT_EQ(t.line_editor[1], 333);
    EXPECT_EQ(t.menu[0], 0);
    EXPECT_EQ(t.menu[1], 27);
    EXPECT_EQ(t.grid[0], 1);
    EXPECT_EQ(t.grid[1], 0);
    EXPECT_EQ(t.grid[2], 3);
    ASSERT_EQ(t.problems.size(), 1u);
    EXPECT_EQ(t.problems[0], "gird: bogus");
}

// setfun44 in the later directory b wins over setfun4 in the earlier directory a. Key names are
// matched in any case ("tab" gives 9), and "12x" is neither a number nor a name.
TEST(FunctionKeys, FileNamesInOrderOnTheSearchPath) {
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    std::ofstream(dir / "a/setfun4") << "menu 1 /";
    std::ofstream(dir / "b/setfun44") << "menu 2 /";
    files::PathMapper mapper(dir.path);
    mapper.map_drive('K', dir.path);
    // setfun44 anywhere on the path comes before setfun4.
    FunctionKeyTables t = load_function_keys(Configuration{}, "K:\\a;K:\\b;", mapper);
    EXPECT_EQ(t.file, dir / "b/setfun44");
    EXPECT_EQ(t.menu[0], 2);
    EXPECT_EQ(function_key_value("ATB"), 0);
    EXPECT_EQ(function_key_value("tab"), 9);
    EXPECT_EQ(function_key_value("12x"), std::nullopt);
    EXPECT_EQ(function_key_value("QQQ"), std::nullopt);
}

// Values that are neither numbers nor key names go to the expression
// evaluator the program supplies; what it cannot read is a problem, not a key.
TEST(FunctionKeys, ExpressionValuesGoThroughTheEvaluator) {
    // The evaluator only sees "256+59" and "x?y". The first gives 315. The second gives nothing,
    // so menu[2] becomes 0 and one problem is recorded.
    FunctionKeyTables t = default_function_keys(nullptr);
    KeyValueEvaluator evaluate = [](std::string_view v) -> std::optional<int> {
        if (v == "256+59") return 315;
        return std::nullopt;
    };
    apply_function_key_text("menu 256+59 ESC x?y /", t, evaluate);
    EXPECT_EQ(t.menu[0], 315);
    EXPECT_EQ(t.menu[1], 27);
    EXPECT_EQ(t.menu[2], 0);
    EXPECT_EQ(t.problems.size(), 1u);
}
