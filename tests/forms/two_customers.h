#pragma once
// The small customer relation several record-editor suites start from:
// zak.rdf and zak.rda with Novák and Svoboda of Praha, 100 each. Each suite
// writes its own form file.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/structure/text_definition.h"
#include "tests/support/program_run.h"

namespace tarvo::forms_fixture {

inline void write_two_customers(const test_support::Workspace& dir) {
    const char* definition = "20 6\nMESTO 2 2 0 12 32 12 0\nJMENO 2 8 0 16 32 16 0\nCASTKA 4 16 200 2 32 10 0\n$\n";
    dir.write_bytes("zak.rdf", definition);
    rel::RelationStructure s = rel::parse_text_definition(definition, rel::DefinitionOptions{});
    rel::RelationContext ctx;
    auto f = rel::RelationFile::create(dir.file("zak.rda"), s, ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    for (const char* name : {"Novák", "Svoboda"}) {
        std::fill(rec.begin(), rec.end(), 0);
        rel::set_text(*s.find("MESTO"), rec.data(), "Praha");
        rel::set_text(*s.find("JMENO"), rec.data(), from_utf8(name));
        rel::set_number(*s.find("CASTKA"), rec.data(), 100);
        f->append(rec.data());
    }
    f->close();
}

}  // namespace tarvo::forms_fixture
