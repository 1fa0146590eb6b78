// Fields copied by name by a restriction of the real program: a field of
// another width or scale receives the value, not the bytes, and the fields
// that share its word keep theirs.
#include <gtest/gtest.h>

#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

using Values = std::vector<std::pair<std::string, std::int64_t>>;  // field, stored number

void one_record(const ProgramDir& dir, const std::string& name, const char* definition, const Values& values) {
    rel::RelationStructure s = rel::parse_inline_definition(definition, rel::DefinitionOptions{});
    rel::RelationContext ctx;
    auto f = rel::RelationFile::create(dir.file(name), s, ctx);
    std::vector<std::uint8_t> rec(s.record_bytes);
    for (const auto& [field, v] : values) rel::set_number(*s.find(field), rec.data(), v);
    f->append(rec.data());
    f->close();
}

// The stored numbers of the fields of the only record (empty when there is no file).
Values stored(const ProgramDir& dir, const std::string& name, const std::vector<std::string>& fields) {
    Values out;
    if (!dir.exists(name)) return out;
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file(name), ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    if (f->read(1, rec.data()) == rel::kPastEnd) return out;
    for (const std::string& field : fields) out.push_back({field, rel::get_number(*f->structure().find(field), rec.data()).value_or(-1)});
    return out;
}

TEST(CopiedValues, AFieldOfAnotherWidthOrScaleReceivesTheValue) {
    struct Case {
        const char* what;
        const char* source;
        Values values;
        const char* target;
        Values expected;  // empty: nothing written
        bool error;
    } cases[] = {
        {"16-bit into 14-bit", "B(cc:65535))", {{"B", 10}}, "(B(cc:16383))", {{"B", 10}}, false},
        {"16-bit into 14-bit, the next bit field in the same word", "A(cc:3), B(cc:65535))", {{"A", 3}, {"B", 10}},
         "(A(cc:3), B(cc:16383))", {{"A", 3}, {"B", 10}}, false},
        {"14-bit into 16-bit", "B(cc:16383), C(cc:3))", {{"B", 10000}, {"C", 2}}, "(B(cc:65535), C(cc:3))",
         {{"B", 10000}, {"C", 2}}, false},
        {"two decimals into none, same storage", "D(dd:6:2))", {{"D", 1234}}, "(D(dd:6))", {{"D", 12}}, false},
        {"a value the narrower field cannot hold", "B(cc:65535))", {{"B", 20000}}, "(B(cc:16383))", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        one_record(dir, "s.rda", c.source, c.values);
        ProgramDir::Run run = dir.run(".es\n%zuz\ns.rda\n" + std::string(c.target) + " d.rda\n\n\n%\nbye\n");
        std::vector<std::string> fields;
        for (const auto& [field, v] : c.expected) fields.push_back(field);
        if (c.error) {
            EXPECT_NE(run.screen.find("118"), std::string::npos) << run.screen;
            EXPECT_FALSE(dir.exists("d.rda")) << run.screen;
            continue;
        }
        EXPECT_EQ(run.screen.find("Chyba"), std::string::npos) << run.screen;
        EXPECT_EQ(stored(dir, "d.rda", fields), c.expected) << run.screen;
    }
}

}  // namespace
}  // namespace tarvo::ops_e2e
