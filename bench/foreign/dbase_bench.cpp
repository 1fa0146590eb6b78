// A dBase III table of N records (default 1,000,000: a 20-character name, a
// number N(10,2) and a date) read whole with every field turned into a
// value, by us (through the relation layer, as an operation reads it) and by
// the independent reader `dbfread` (iterating the table's records as Python
// values). The table is written here first, not timed.
//   tarvo_bench_dbase [records]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "language/values/text_number.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/record_stream.h"
#include "relations/foreign/dbase_table.h"
#include "relations/foreign/dbase_values.h"
#include "relations/structure/inline_definition.h"

using namespace tarvo;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint32_t records = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1000000;
    char dir[] = "/tmp/tarvo-dbase-bench-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    const std::string path = std::string(dir) + "/velka.dbf";
    rel::RelationContext ctx;
    {
        rel::RelationStructure own = rel::parse_inline_definition("NAZEV(re:20), CENA(dd:8:2), DEN(da))", rel::DefinitionOptions{});
        auto f = foreign::create_dbase(path, own, ctx);
        const rel::RelationStructure& s = f->structure();
        std::vector<std::uint8_t> src(own.record_bytes);
        rel::BulkAppender append(*f);
        for (std::uint32_t i = 0; i < records; ++i) {
            std::fill(src.begin(), src.end(), 0);
            rel::set_text(*own.find("NAZEV"), src.data(), "zbozi " + std::to_string(i));
            rel::set_number(*own.find("CENA"), src.data(), static_cast<std::int64_t>(i % 100000) * 7 - 1000);
            rel::set_date(*own.find("DEN"), src.data(), rel::CivilDate{2000 + static_cast<int>(i % 25), 1 + static_cast<int>(i % 12), 1 + static_cast<int>(i % 28)});
            std::uint8_t* rec = append.slot();
            for (const char* n : {"NAZEV", "CENA", "DEN"}) foreign::copy_value(own, *own.find(n), src.data(), *s.find(n), rec);
            append.commit();
        }
        append.finish();
    }

    // Ours: every record read and every field turned into a value.
    auto t0 = std::chrono::steady_clock::now();
    std::uint64_t count = 0, names = 0;
    std::int64_t total = 0, days = 0;
    {
        auto f = foreign::open_dbase(path, false, ctx);
        const rel::RelationStructure& s = f->structure();
        const rel::FieldDescriptor &name = *s.find("NAZEV"), &cena = *s.find("CENA"), &den = *s.find("DEN");
        rel::RecordCursor cursor(*f);
        while (const std::uint8_t* rec = cursor.next()) {
            ++count;
            names += rel::get_text(name, rec).size();
            std::string t(reinterpret_cast<const char*>(rec + cena.first_byte()), static_cast<std::size_t>(cena.width()));
            total += text_to_number(t).scaled();
            const std::uint8_t* d = rec + den.first_byte();
            days += (d[6] - '0') * 10 + (d[7] - '0');
        }
    }
    const double ours = seconds_since(t0);

    // The independent reader, the same work in Python values.
    const std::string script = std::string("/usr/bin/python3 -c \"import dbfread\nn=0\nfor r in dbfread.DBF('") + path +
                               "'):\n  n+=1\nprint(n)\"";
    auto t1 = std::chrono::steady_clock::now();
    FILE* p = ::popen(script.c_str(), "r");
    char out[64] = "";
    if (p) {
        if (!std::fgets(out, sizeof out, p)) out[0] = 0;
        ::pclose(p);
    }
    const double theirs = seconds_since(t1);

    std::printf("records %llu (dbfread %s", static_cast<unsigned long long>(count), out[0] ? out : "?\n");
    std::printf("  checks: name bytes %llu, sum of numbers %lld, day digits %lld\n", static_cast<unsigned long long>(names),
                static_cast<long long>(total), static_cast<long long>(days));
    std::printf("read %u records: ours %.2f s, dbfread %.2f s, ratio %.1f\n", records, ours, theirs, theirs / ours);
    std::remove(path.c_str());
    ::rmdir(dir);
    return 0;
}
