// Operations that append to the relation they read, run by the real program:
// each reads the records present when it started and ends. The relation is
// larger than the blocks the operations read and write in, so the appended
// records reach the file while the source is still being read. The program
// runs under a file-size limit: one that kept reading its own output is
// stopped by the limit, not by the disk filling up.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

constexpr std::uint32_t kRecords = 70000;  // 16 bytes each: past one block of 1 MB

// NAZEV and N of record n: N = n, in key order of both.
void large_relation(const ProgramDir& dir, const std::string& name) {
    rel::RelationStructure s = rel::parse_inline_definition("NAZEV(re:8), N(dd:6))", rel::DefinitionOptions{});
    rel::RelationContext ctx;
    auto f = rel::RelationFile::create(dir.file(name), s, ctx);
    const std::uint32_t len = s.record_bytes;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(1000) * len);
    for (std::uint32_t first = 1; first <= kRecords; first += 1000) {
        std::fill(block.begin(), block.end(), 0);
        for (std::uint32_t i = 0; i < 1000; ++i) {
            std::uint8_t* rec = block.data() + static_cast<std::size_t>(i) * len;
            char text[16];
            std::snprintf(text, sizeof text, "R%07u", first + i);
            rel::set_text(s.fields[0], rec, text);
            rel::set_number(s.fields[1], rec, first + i);
        }
        f->append_many(block.data(), 1000);
    }
    f->close();
}

struct Relation {
    std::uint32_t count = 0;
    std::vector<std::int64_t> n;  // N of every record
};

Relation read_relation(const ProgramDir& dir, const std::string& name) {
    Relation out;
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file(name), ctx);
    out.count = f->record_count();
    std::vector<std::uint8_t> rec(f->record_length());
    for (std::uint32_t n = 1; n <= out.count; ++n) {
        f->read(n, rec.data());
        out.n.push_back(rel::get_number(*f->structure().find("N"), rec.data()).value_or(-1));
    }
    return out;
}

TEST(OperationsOntoTheirOwnSource, ReadOnlyTheRecordsPresentWhenTheyStarted) {
    struct Case {
        const char* what;
        const char* procedure;
    } cases[] = {
        {"restriction appending to its source", "%zuz\nt.rda\nt.rda+\n\n\n%\n"},
        {"groups appended to their source", "%sum\nt.rda\nt.rda+\nN\nN\n!\n!\n%\n"},
        {"join appended to its first relation", "%spo\nt.rda\nk.rda\nt.rda+\nN\n%\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        large_relation(dir, "t.rda");
        large_relation(dir, "k.rda");
        // At most 16 MB per file (blocks of 512 bytes, or of 1024 in bash).
        dir.write("limited.sh", "#!/bin/sh\nulimit -f 32768\nexec '" + test_support::program_path() + "' \"$@\"\n");
        ::chmod(dir.file("limited.sh").c_str(), 0755);
        dir.write("t.cmd", std::string(".es\n") + c.procedure + "\"hotovo\"\nbye\n");
        test_support::HeadlessOptions options;
        options.program = dir.file("limited.sh");
        test_support::ProgramRun run = test_support::run_headless(dir.workspace(), "\"bye\" CR", {"t"}, options);
        const std::string screen = test_support::joined(run.rows);
        EXPECT_EQ(run.exit_code, 0) << screen;
        EXPECT_NE(screen.find("hotovo"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Chyba"), std::string::npos) << screen;
        // The records, then each once more: N of record n and n + kRecords is n.
        const Relation r = read_relation(dir, "t.rda");
        ASSERT_EQ(r.count, 2 * kRecords);
        for (std::uint32_t n = 1; n <= kRecords; ++n) {
            ASSERT_EQ(r.n[n - 1], n);
            ASSERT_EQ(r.n[n - 1 + kRecords], n);
        }
    }
}

}  // namespace
}  // namespace tarvo::ops_e2e
