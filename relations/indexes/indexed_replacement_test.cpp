// A relation with container indexes replaced whole: a station killed between
// the rename and the refill leaves the container to whoever comes next, a
// reader of an index or a writer of the relation.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <numeric>

#include "relations/codecs/field_codec.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_build.h"
#include "relations/indexes/index_file.h"
#include "relations/indexes/index_maintainer.h"
#include "relations/indexes/indexed_replacement.h"
#include "relations/structure/inline_definition.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_child.h"

namespace tarvo::rel {
namespace {

using test_support::TempDir;
using test_support::wait_child;

constexpr int kRecords = 50;

// r.rda with N = 50, 49, ... 1 and its container index on N (entries 50 .. 1);
// then, as a sort would, the records in ascending order under a temporary
// name put in its place by a station killed right after the rename.
void replace_and_die(const TempDir& dir, RelationContext& ctx) {
    RelationStructure s = parse_inline_definition("N(dd:6))", DefinitionOptions{});
    for (const char* name : {"r.rda", "tmp.rda"}) {
        auto f = RelationFile::create(dir / name, s, ctx);
        std::vector<std::uint8_t> rec(f->record_length());
        for (int i = 1; i <= kRecords; ++i) {
            std::fill(rec.begin(), rec.end(), 0);
            set_number(*f->structure().find("N"), rec.data(), std::string(name) == "r.rda" ? kRecords + 1 - i : i);
            f->append(rec.data());
        }
        f->close();
        if (std::string(name) == "r.rda") run_index_command({dir / "r.x01", dir / "r.rda", "N", nullptr, nullptr}, ctx);
    }
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        replace_indexed_relation(dir / "r.rda", dir / "tmp.rda", ctx, [&] {
            if (::rename((dir / "tmp.rda").c_str(), (dir / "r.rda").c_str()) != 0) ::_exit(2);
            ::_exit(0);  // killed before the container is filled
        });
        ::_exit(3);
    }
    ASSERT_EQ(wait_child(pid), 0);
    ASSERT_TRUE(file_exists(refill_note_name(dir / "r.rda")));
}

std::vector<std::uint32_t> ascending(std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> v(to - from + 1);
    std::iota(v.begin(), v.end(), from);
    return v;
}

TEST(IndexedReplacement, AReaderOfAnIndexFillsTheContainerAKilledStationLeft) {
    TempDir dir;
    RelationContext ctx;
    replace_and_die(dir, ctx);
    // Keyed order is now record order: N ascending.
    EXPECT_EQ(IndexFile::open(dir / "r.x01", ctx)->record_numbers(), ascending(1, kRecords));
    EXPECT_FALSE(file_exists(refill_note_name(dir / "r.rda")));
}

TEST(IndexedReplacement, TheNextWriterFillsTheContainerAKilledStationLeftAndIndexesItsRecordOnce) {
    TempDir dir;
    RelationContext plain;
    replace_and_die(dir, plain);
    IndexMaintainer maintainer(plain);
    RelationContext ctx = plain;
    ctx.hooks = &maintainer;
    {
        auto f = RelationFile::open(dir / "r.rda", ctx);
        std::vector<std::uint8_t> rec(f->record_length(), 0);
        set_number(*f->structure().find("N"), rec.data(), 0);  // first in key order
        f->append(rec.data());
        // A rewrite moves record 1 (N = 1) behind every other.
        f->read(1, rec.data());
        set_number(*f->structure().find("N"), rec.data(), 1000);
        f->rewrite(1, rec.data());
    }
    EXPECT_FALSE(file_exists(refill_note_name(dir / "r.rda")));
    std::vector<std::uint32_t> want = {kRecords + 1};
    for (std::uint32_t n = 2; n <= kRecords; ++n) want.push_back(n);
    want.push_back(1);
    EXPECT_EQ(IndexFile::open_stored(dir / "r.x01", plain)->record_numbers(), want);
}

}  // namespace
}  // namespace tarvo::rel
