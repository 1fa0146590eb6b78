#pragma once
// The small relation the access tests run over: item.rdf from testdata and
// item.rda with one record per name (CODE 10, 20, ...).
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/structure/text_definition.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"

namespace tarvo::access_fixture {

using test_support::slurp;

inline std::string item_definition() { return slurp(std::string(TARVO_SOURCE_DIR) + "/tests/access/testdata/item.rdf"); }

inline rel::RelationStructure item_structure() {
    return rel::parse_text_definition(item_definition(), rel::DefinitionOptions{});
}

inline void write_items(const test_support::Workspace& dir,
                        const std::vector<std::string>& names = {"A", "B", "C", "D", "E"}) {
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

}  // namespace tarvo::access_fixture
