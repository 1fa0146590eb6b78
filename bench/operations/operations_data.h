#pragma once
// The generated data of the operations' benchmarks: the main relation (two
// 8-letter texts, a 9-digit number, a group 0-999, a join key) with its CSV
// copy, and on request the join relation u (N/10 keys and a price) with its
// CSV copy. The same seed gives the same rows in every benchmark.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>

#include "relations/codecs/field_codec.h"
#include "relations/files/record_stream.h"
#include "relations/files/relation_file.h"
#include "relations/structure/inline_definition.h"

namespace tarvo::bench {

inline constexpr const char* kOperationsDefinition = "(K1(re:8), K2(re:8), NUM(dd:9), GRP(dd:4), ID(dd:7))";

// Writes `directory`/`name`.rda and .csv with `n` rows, and with `with_join`
// also `directory`/u.rda and u.csv.
inline void write_operations_data(const std::string& directory, const std::string& name, std::uint32_t n, bool with_join) {
    rel::RelationContext ctx;
    rel::RelationStructure s = rel::parse_inline_definition(std::string(kOperationsDefinition).substr(1), {});
    auto f = rel::RelationFile::create(directory + "/" + name + ".rda", s, ctx);
    std::ofstream csv(directory + "/" + name + ".csv");
    std::mt19937 rng(1);
    {
        rel::BulkAppender out(*f);
        std::string a(8, ' '), b(8, ' ');
        for (std::uint32_t i = 0; i < n; ++i) {
            for (auto& c : a) c = static_cast<char>('A' + rng() % 26);
            for (auto& c : b) c = static_cast<char>('A' + rng() % 26);
            std::int64_t num = rng() % 1000000000, grp = rng() % 1000, id = rng() % std::max<std::uint32_t>(1, n / 10);
            std::uint8_t* r = out.slot();
            rel::set_text(s.fields[0], r, a);
            rel::set_text(s.fields[1], r, b);
            rel::set_number(s.fields[2], r, num);
            rel::set_number(s.fields[3], r, grp);
            rel::set_number(s.fields[4], r, id);
            out.commit();
            csv << a << ',' << b << ',' << num << ',' << grp << ',' << id << '\n';
        }
        out.finish();
    }
    f->close();
    if (!with_join) return;
    rel::RelationStructure u = rel::parse_inline_definition("ID(dd:7), CENA(dd:9))", {});
    auto g = rel::RelationFile::create(directory + "/u.rda", u, ctx);
    std::ofstream ucsv(directory + "/u.csv");
    {
        rel::BulkAppender out(*g);
        for (std::uint32_t i = 0; i < n / 10; ++i) {
            std::uint8_t* r = out.slot();
            rel::set_number(u.fields[0], r, i);
            rel::set_number(u.fields[1], r, i * 3);
            out.commit();
            ucsv << i << ',' << i * 3 << '\n';
        }
        out.finish();
    }
    g->close();
}

}  // namespace tarvo::bench
