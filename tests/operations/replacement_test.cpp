// Whole-file replacement by the operations, end to end through the program:
// a target made anew and a relation updated by `ari` take the place of the
// old file only when complete (an error part-way leaves it whole, and nothing
// beside it), a file that replaces another keeps its mode and a new one
// follows the umask, and the temporary files of a station carry its number,
// so that a later run of the station removes what a killed one left.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_modes.h"
#include "tests/operations/program_fixture.h"

namespace tarvo::ops_e2e {
namespace {

using test_support::mode_of;
using test_support::Umask;

namespace fs = std::filesystem;

// Names in the directory that are not the files a test made.
std::vector<std::string> temporary_files(const ProgramDir& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(fs::path(dir.file("t.cmd")).parent_path())) {
        std::string name = e.path().filename().string();
        if (name.find("$$#") != std::string::npos || name.find(".sort") != std::string::npos ||
            name.find(".tarvo-") != std::string::npos)
            out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

const std::vector<ProgramDir::Row> kSource = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}};
const std::vector<ProgramDir::Row> kOldTarget = {{"x", 7}, {"y", 8}, {"z", 9}};

// Breaks the check word of record 3 of t.rda: a pass stops there with 339.
// The record is its name field "c" among the records after the field table:
// a byte 'c' of the header's time stamps is no record.
void damage_third_record(const ProgramDir& dir) {
    std::string bytes = dir.read("t.rda");
    std::size_t records = bytes.find("N           ");
    ASSERT_NE(records, std::string::npos);
    std::size_t at = bytes.find(std::string("c") + std::string(9, '\0'), records);
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'q';
    dir.workspace().write_bytes("t.rda", bytes);
}

// The target's block does not compile: the restriction stops after the new
// target was begun.
TEST(ReplacedTargets, ARestrictionThatStopsLeavesTheOldTargetAndNoFileBeside) {
    ProgramDir dir;
    dir.relation("t.rda", kSource);
    dir.relation("u.rda", kOldTarget);
    const std::string before = dir.read("u.rda");
    ProgramDir::Run run = dir.run(".es\n%zuz\nt.rda\nu.rda\nN > 0\nN = = 1\n%\nbye\n");
    EXPECT_EQ(dir.read("u.rda"), before) << run.screen;
    EXPECT_TRUE(temporary_files(dir).empty()) << temporary_files(dir).front();
    // Completed, it replaces the target.
    dir.run(".es\n%zuz\nt.rda\nu.rda\nN > 1\nN = N * 10\n%\nbye\n");
    EXPECT_EQ(dir.rows("u.rda"), (std::vector<ProgramDir::Row>{{"b", 20}, {"c", 30}, {"d", 40}}));
    EXPECT_TRUE(temporary_files(dir).empty()) << temporary_files(dir).front();
}

// `ari` is all or nothing: a pass stopped by a damaged record leaves every
// record as it was (so a second run does not update the first ones twice),
// names the last record done and leaves nothing beside the relation.
TEST(ArithmeticUpdateStopped, LeavesEveryRecordAsItWasAndNamesTheLastRecordDone) {
    ProgramDir dir;
    dir.relation("t.rda", kSource);
    damage_third_record(dir);
    const std::string before = dir.read("t.rda");
    ProgramDir::Run run = dir.run(".es\n%ari\nt.rda\nN = N + 100\n%\nbye\n");
    EXPECT_NE(run.screen.find("(poslední zpracovaná věta 2)"), std::string::npos) << run.screen;
    EXPECT_EQ(dir.read("t.rda"), before) << "records were updated part-way";
    EXPECT_TRUE(temporary_files(dir).empty()) << temporary_files(dir).front();
}

TEST(ReplacedFiles, NewFilesFollowTheUmaskAndReplacedOnesKeepTheirMode) {
    ProgramDir dir;
    dir.relation("t.rda", kSource);
    dir.relation("u.rda", kOldTarget);
    dir.relation("s.rda", kSource);
    ::chmod(dir.file("u.rda").c_str(), 0600);
    ::chmod(dir.file("s.rda").c_str(), 0640);
    {
        Umask mask(077);
        dir.run(".es\n%zuz\nt.rda\nnova.rda\nN > 0\n\n%\n%tri\ns.rda\nNAZEV-\n%\nbye\n");
        EXPECT_EQ(mode_of(dir.file("nova.rda")), 0600u) << "a new target follows the umask";
    }
    dir.write("v.rvs", "t.rda\nNAZEV N en\n");
    {
        Umask mask(022);
        dir.run(".es\n%zuz\nt.rda\nu.rda\nN > 1\n\n%\n%ari\ns.rda\nN = N + 1\n%\n%kon\nv+\nN > 0\nkon.txt\n%\nbye\n");
        EXPECT_EQ(mode_of(dir.file("kon.txt")), 0644u) << "a new output file follows the umask";
        ::chmod(dir.file("kon.txt").c_str(), 0640);
        dir.run(".es\n%kon\nv+\nN > 1\nkon.txt\n%\nbye\n");
        EXPECT_EQ(mode_of(dir.file("kon.txt")), 0640u) << "an output file written again keeps its mode";
    }
    EXPECT_EQ(dir.rows("u.rda").size(), 3u);
    EXPECT_EQ(mode_of(dir.file("u.rda")), 0600u) << "a replaced target keeps its mode";
    EXPECT_EQ(mode_of(dir.file("s.rda")), 0640u) << "a sorted and updated relation keeps its mode";
}

// What a killed sort of station 5 left beside a relation outside the
// working directory: its sorted copy and a run. The next sort of that
// relation by station 5 removes them; another station's are not its to
// remove.
TEST(StationTemporaryFiles, ALaterRunOfTheStationRemovesWhatAKilledOneLeft) {
    ProgramDir dir;
    dir.write("data/$$#005s_t.rda", "half a sorted copy");
    dir.write("data/$$#005r2_t.rda", "a run");
    dir.write("data/$$#006s_t.rda", "another station's");
    dir.relation("data/t.rda", kSource);
    dir.write("t.cmd", ".es\n%tri\ndata/t.rda\nNAZEV-\n%\nbye\n");
    test_support::ProgramRun run = test_support::run_headless(dir.workspace(), "\"bye\" CR", {"t", "{5}"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.file("data"))) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"$$#006s_t.rda", "t.rda"}));
    std::vector<ProgramDir::Row> sorted = {{"d", 4}, {"c", 3}, {"b", 2}, {"a", 1}};
    EXPECT_EQ(dir.rows("data/t.rda"), sorted);
}

// A station that starts removes its own temporary files from the working
// directory, whatever file they were for; other stations' and other files
// stay.
TEST(StationTemporaryFiles, AStationStartingRemovesItsOwnFromTheWorkingDirectory) {
    ProgramDir dir;
    for (const char* name : {"$$#005s_a.rda", "$$#005t_b.rda", "$$#005r12_c.rda", "$$#006s_a.rda", "$$#005_x.rda", "$$#005.txt"})
        dir.write(name, "x");
    dir.write("t.cmd", ".es\nbye\n");
    test_support::ProgramRun run = test_support::run_headless(dir.workspace(), "\"bye\" CR", {"t", "{5}"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(temporary_files(dir), (std::vector<std::string>{"$$#005.txt", "$$#005_x.rda", "$$#006s_a.rda"}));
}

// An organised relation (its memos at the end of the file) is sorted too:
// every record comes back in key order with its own memo and check word,
// across several leaves of the directory, and the sorted count is set.
TEST(SortOrganised, RecordsComeInKeyOrderWithTheirOwnMemos) {
    ProgramDir dir;
    rel::RelationStructure s = rel::parse_inline_definition("NAZEV(re:8), N(dd:6), M(me))", rel::DefinitionOptions{});
    constexpr int kCount = 75;
    {
        rel::RelationContext ctx;
        auto f = rel::RelationFile::create(dir.file("o.rda"), s, ctx);
        ASSERT_TRUE(f->organised());
        const rel::RelationStructure& fs = f->structure();
        std::vector<std::uint8_t> rec(f->record_length());
        for (int i = 0; i < kCount; ++i) {
            const int key = (i * 37) % kCount;  // every key once, out of order
            std::fill(rec.begin(), rec.end(), 0);
            rel::set_text(*fs.find("NAZEV"), rec.data(), "k" + std::to_string(1000 + key));
            rel::set_number(*fs.find("N"), rec.data(), key);
            f->write_memo(*fs.find("M"), rec.data(), "memo " + std::to_string(key));
            f->append(rec.data());
        }
        f->close();
    }
    ::chmod(dir.file("o.rda").c_str(), 0640);
    ProgramDir::Run run = dir.run(".es\n%tri\no.rda\nNAZEV\n%\nbye\n");
    EXPECT_NE(run.screen.find("o.rda byl setříděn!"), std::string::npos) << run.screen;
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file("o.rda"), ctx);  // checking on: a wrong check word throws
    ASSERT_EQ(f->record_count(), static_cast<std::uint32_t>(kCount));
    EXPECT_EQ(f->header().sorted_count, static_cast<std::uint32_t>(kCount));
    const rel::RelationStructure& fs = f->structure();
    std::vector<std::uint8_t> rec(f->record_length());
    for (int n = 1; n <= kCount; ++n) {
        f->read(static_cast<std::uint32_t>(n), rec.data());
        EXPECT_EQ(rel::get_number(*fs.find("N"), rec.data()), n - 1) << n;
        EXPECT_EQ(f->read_memo(*fs.find("M"), rec.data()), "memo " + std::to_string(n - 1)) << n;
    }
    EXPECT_EQ(mode_of(dir.file("o.rda")), 0640u);
    EXPECT_TRUE(temporary_files(dir).empty()) << temporary_files(dir).front();
}

}  // namespace
}  // namespace tarvo::ops_e2e
