#pragma once
// The small relation the access tests run over: item.rdf from testdata and
// item.rda with one record per name (CODE 10, 20, ...), and procedures run
// over it as text and compiled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/structure/text_definition.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::access_fixture {

using test_support::slurp;

inline std::string item_definition() { return slurp(std::string(TARVO_SOURCE_DIR) + "/tests/access/testdata/item.rdf"); }

inline rel::RelationStructure item_structure() {
    return rel::parse_text_definition(item_definition(), rel::DefinitionOptions{});
}

inline const std::vector<std::string> kItemNames = {"A", "B", "C", "D", "E"};

inline void write_items(const test_support::Workspace& dir, const std::vector<std::string>& names = kItemNames) {
    dir.write_bytes("item.rdf", item_definition());
    rel::RelationStructure s = item_structure();
    rel::RelationContext ctx;
    auto f = rel::RelationFile::create(dir.file("item.rda"), s, ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    int code = 10;
    for (const auto& name : names) {
        std::fill(rec.begin(), rec.end(), 0);
        rel::set_text(*s.find("NAME"), rec.data(), name);
        rel::set_number(*s.find("CODE"), rec.data(), code);
        code += 10;
        f->append(rec.data());
    }
    f->close();
}

// NAME of every record of item.rda, in order.
inline std::vector<std::string> item_names(const test_support::Workspace& dir) {
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file("item.rda"), ctx);
    std::vector<std::string> out;
    std::vector<std::uint8_t> rec(f->record_length());
    for (std::uint32_t n = 1; n <= f->record_count(); ++n) {
        f->read(n, rec.data());
        std::string t = rel::get_text(*f->structure().find("NAME"), rec.data());
        while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
        out.push_back(t);
    }
    return out;
}

// Every wanted row is on the screen, and no error.
inline void expect_rows(const std::vector<std::string>& rows, const std::vector<std::string>& wanted) {
    for (const auto& w : wanted) EXPECT_TRUE(test_support::has_row(rows, w)) << w << "\n" << test_support::joined(rows);
    EXPECT_FALSE(test_support::has_row_starting(rows, "Chyba")) << test_support::joined(rows);
}

// A run over the item relation: the text run, and the names in item.rda
// after it (none when the run removed the file).
struct ItemRun {
    test_support::ProgramRun run;
    std::vector<std::string> names;
};

using Prepare = std::function<void(const test_support::Workspace&)>;

// Runs procedure `t` (after `.es`) as text and compiled over a fresh item
// relation of `items` that `prepare` adds to; `check` looks at the directory
// after each run. Both runs end normally and their screens agree.
inline ItemRun run_over_items(const std::string& source, const Prepare& prepare = {},
                              const std::string& keys = "\"bye\" CR", const Prepare& check = {},
                              const std::vector<std::string>& items = kItemNames) {
    test_support::TwoForms setup = test_support::procedure_t(".es\n" + source, keys);
    setup.prepare = [&](const test_support::Workspace& dir) {
        write_items(dir, items);
        if (prepare) prepare(dir);
    };
    std::vector<std::vector<std::string>> names;
    setup.after = [&](const test_support::Workspace& dir) {
        names.push_back(dir.exists("item.rda") ? item_names(dir) : std::vector<std::string>{});
        if (check) check(dir);
    };
    std::vector<test_support::ProgramRun> runs = test_support::run_text_and_compiled(setup);
    for (const auto& run : runs) EXPECT_EQ(run.exit_code, 0) << run.err << test_support::joined(run.rows);
    EXPECT_EQ(runs[0].rows, runs[1].rows) << "text and compiled screens differ";
    return ItemRun{runs[0], names[0]};
}

}  // namespace tarvo::access_fixture
