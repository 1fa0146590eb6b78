// A five-term selection expression over 1,000,000 records, side by side with
// the sqlite3 shell running the same WHERE over the same rows.
//   tarvo_bench_expr [records]
// Needs the `sqlite3` command on PATH. Prints both times and the ratio, and
// fails when the two disagree on the number of selected rows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "language/expr/selection.h"

using namespace tarvo::expr;

namespace {

// A fixed five-field record layout that the selection compiler resolves field names against. The
// fields are laid out in the order `add` is called, starting after two leading bytes.
class BenchRelation : public FieldSource {
public:
    // Worked offsets: NAME takes 2..13, CITY 14..23, A 24..27, B 28..29 and PRICE 30..33, so
    // `length` ends at 34. The memcpy offsets in main depend on exactly this order.
    BenchRelation() {
        add("NAME", ValueKind::Text, FieldStorage::Text8, 12, 0);
        add("CITY", ValueKind::Text, FieldStorage::Text8, 10, 0);
        add("A", ValueKind::Number, FieldStorage::Int32, 4, 0);
        add("B", ValueKind::Number, FieldStorage::Int16, 2, 0);
        add("PRICE", ValueKind::Number, FieldStorage::Int32, 4, 2);
    }
    // Field names match without regard to case, and the lengths must also be equal. Without the
    // size check, strncasecmp over `name.size()` bytes would accept a field whose name only begins
    // with the searched one.
    std::optional<FieldRef> find_field(std::string_view name) const override {
        for (const FieldRef& f : fields_)
            if (strncasecmp(f.name.c_str(), name.data(), name.size()) == 0 && f.name.size() == name.size()) return f;
        return std::nullopt;
    }
    std::size_t field_count() const override { return fields_.size(); }
    FieldRef field(std::size_t i) const override { return fields_[i]; }
    std::size_t max_name_length() const override { return 12; }
    // Record length in bytes, counting the two leading bytes; each `add` increases it.
    std::uint32_t length = 2;

private:
    std::vector<FieldRef> fields_;
    void add(const char* n, ValueKind k, FieldStorage s, std::uint32_t len, int dec) {
        FieldRef f;
        f.name = n;
        f.kind = k;
        f.storage = s;
        f.offset = length;
        f.length = len;
        f.decimals = static_cast<std::uint8_t>(dec);
        // An odd field length is rounded up to keep offsets even, so a 3-byte field would take 4.
        // Every length used here is already even.
        length += len + (len & 1);
        fields_.push_back(f);
    }
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    BenchRelation rel;
    const std::uint32_t reclen = rel.length;
    // The records start as spaces, so any name or city shorter than its field is padded with
    // spaces.
    std::vector<std::uint8_t> data(count * reclen, ' ');

    char dir_template[] = "/tmp/tarvo-expr-bench-XXXXXX";
    if (!mkdtemp(dir_template)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = dir_template;
    const std::string csv = (dir / "rows.csv").string();
    const std::string db = (dir / "rows.db").string();

    // Names avoid "c" and "h" so that byte order and the collation agree.
    std::mt19937 rng(7);
    // This holds 24 letters, matching the `% 24` below. A name is one capital letter followed by 3
    // to 10 lowercase ones, so it has 4 to 11 bytes and fits the 12-byte NAME field.
    const char* letters = "abdefgijklmnopqrstuvwxyz";
    const char* cities[] = {"Brno", "Praha", "Ostrava", "Plzen", "Kolin", "Olomouc", "Zlin", "Jihlava"};
    FILE* f = std::fopen(csv.c_str(), "w");
    if (!f) {
        std::perror("csv");
        return 1;
    }
    // Each record is written twice with the same values: as binary into `data` and as a CSV line
    // for sqlite3. The selected counts can only agree if both copies match.
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* r = data.data() + i * reclen;
        std::string name(1, static_cast<char>(std::toupper(letters[rng() % 24])));
        for (int k = 0, n = 3 + static_cast<int>(rng() % 8); k < n; ++k) name += letters[rng() % 24];
        const char* city = cities[rng() % 8];
        std::int32_t a = static_cast<std::int32_t>(rng() % 1000);
        std::int16_t b = static_cast<std::int16_t>(rng() % 1000);
        std::int32_t price = static_cast<std::int32_t>(rng() % 100000);
        std::memcpy(r + 2, name.data(), name.size());
        std::memcpy(r + 14, city, std::strlen(city));
        // The numbers are copied in host byte order, which must match the Int32 and Int16 storage
        // the fields declare.
        std::memcpy(r + 24, &a, 4);
        std::memcpy(r + 28, &b, 2);
        std::memcpy(r + 30, &price, 4);
        std::fprintf(f, "%s,%s,%d,%d,%d\n", name.c_str(), city, a, b, price);
    }
    std::fclose(f);

    // PRICE has two decimals, so `10.00` here is the raw stored 1000 in the SQL WHERE. The two
    // conditions must select the same rows, because the exit status depends on the counts being
    // equal.
    const std::string expr = "A>100 && B<500 && CITY==\"Praha\",\"Brno\" && NAME>=\"H\" || PRICE<10.00";
    const std::string where = "A>100 AND B<500 AND CITY IN ('Praha','Brno') AND NAME>='H' OR PRICE<1000";

    SelectionOptions o;
    o.relation = &rel;
    LineCursor in{expr};
    ConditionList list = compile_selection(in, o);
    SelectionContext ctx{&rel, nullptr, nullptr, {}};
    ctx.prepare(list);
    std::size_t ours = 0;
    double best = 1e9;
    // The best time of five rounds is kept. Every round counts the same rows, so the last round's
    // count stands for all of them.
    for (int round = 0; round < 5; ++round) {
        auto t = std::chrono::steady_clock::now();
        std::size_t n = 0;
        for (std::size_t i = 0; i < count; ++i) n += evaluate_selection(list, data.data() + i * reclen, ctx);
        best = std::min(best, seconds_since(t));
        ours = n;
    }

    // The table is created with explicit columns before `.import`. The CSV has no heading line, so
    // every line is loaded as a row.
    const std::string setup = "sqlite3 '" + db +
                              "' \"CREATE TABLE t(NAME TEXT, CITY TEXT, A INTEGER, B INTEGER, PRICE INTEGER);\" "
                              "\".mode csv\" \".import '" + csv + "' t\"";
    if (std::system(setup.c_str()) != 0) {
        std::fprintf(stderr, "sqlite3 could not load the rows\n");
        return 1;
    }
    std::size_t theirs = 0;
    double sqlite_best = 1e9;
    const std::string script = (dir / "query.sql").string();
    if (FILE* q = std::fopen(script.c_str(), "w")) {
        std::fprintf(q, ".timer on\nSELECT count(*) FROM t WHERE %s;\n", where.c_str());
        std::fclose(q);
    }
    for (int round = 0; round < 3; ++round) {
        std::string out = run("sqlite3 '" + db + "' < '" + script + "' 2>&1");
        // The count is the first thing in the output, and `.timer on` prints a time after `real `,
        // which is parsed as sqlite3's time.
        theirs = std::strtoul(out.c_str(), nullptr, 10);
        std::size_t at = out.find("real ");
        if (at != std::string::npos) sqlite_best = std::min(sqlite_best, std::strtod(out.c_str() + at + 5, nullptr));
    }
    std::filesystem::remove_all(dir);

    std::printf("records            %zu\n", count);
    std::printf("expression         %s\n", expr.c_str());
    std::printf("selected           tarvo %zu, sqlite3 %zu\n", ours, theirs);
    std::printf("tarvo selection    %.4f s\n", best);
    std::printf("sqlite3 WHERE      %.4f s\n", sqlite_best);
    std::printf("ratio sqlite/tarvo %.2f\n", sqlite_best / best);
    // Exit status 2 means the two counts disagreed.
    return ours == theirs ? 0 : 2;
}
