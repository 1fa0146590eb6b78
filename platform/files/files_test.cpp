/*
 * Tests the file layer against real temporary folders. It covers PathMapper turning DOS paths into
 * Linux paths and back, the per-page folding of names, open-file-description locks and atomic
 * replacement. Each test makes its own TempDir, which is removed with all its contents at the end;
 * touch creates files and slurp reads them. The PathMapper tests check drive mapping,
 * absolute-path normalisation, case-insensitive lookup with its refreshed listings, and
 * ReadOnlySearch scopes. The lock tests use separate opens and a child process, and the atomic
 * file test checks that an uncommitted writer leaves nothing behind.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/files/atomic_file.h"
#include "platform/files/file_locks.h"
#include "platform/codepages/code_page.h"
#include "platform/files/name_codec.h"
#include "platform/files/path_mapper.h"

namespace fs = std::filesystem;
using namespace tarvo::files;

namespace {

class TempDir {
public:
    // mkdtemp replaces the X's in place, creating a separate folder for each test.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tarvo-files-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }
    // Joins with a slash, so dir / "a/b" names a path inside the folder.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void touch(const std::string& path, const std::string& text = "x") { std::ofstream(path) << text; }

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// Without options, drive C is the Linux root and the start folder is the current folder on it; an
// unmapped drive gives an empty path.
TEST(PathMapper, DefaultMapIsRootWithStartDirectoryCurrent) {
    TempDir dir;
    PathMapper m(dir.path());
    EXPECT_EQ(m.current_drive(), 'C');
    EXPECT_EQ(m.drive_directory('c'), "/");
    std::string cur = m.current_directory();
    EXPECT_EQ(m.to_linux(cur), dir.path());
    EXPECT_EQ(m.to_linux("C:\\etc"), "/etc");
    EXPECT_EQ(m.to_linux("/etc"), "/etc");
    EXPECT_EQ(m.to_linux("Q:\\x"), "");
}

TEST(PathMapper, AbsoluteFormsOfDosPaths) {
    TempDir dir;
    PathMapper m(dir.path());
    ASSERT_TRUE(m.map_drive_option("D=" + dir.path()));
    EXPECT_EQ(m.current_drive(), 'D');  // the start directory lies on D:
    ASSERT_TRUE(m.map_drive_option("E:=/tmp"));
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"file.rda", "D:\\file.rda"},
        {"sub\\..\\a\\.\\b", "D:\\a\\b"},
        {"\\x/y\\", "D:\\x\\y"},
        {"E:data\\f", "E:\\data\\f"},
        {"e:\\..\\..\\f", "E:\\f"},
        {"D:", "D:\\"},
        {"c:\\Windows", "C:\\Windows"},
    };
    // Relative names start at D:\. The cases check that '.' and '..' are removed and that '/'
    // counts as a separator. A trailing separator is dropped, '..' above a drive's root stays at
    // the root, and a bare drive gives its root.
    for (const auto& c : cases) EXPECT_EQ(m.absolute(c.in), c.out) << c.in;
    // A digit is not a drive letter, and a mapping needs a folder.
    EXPECT_FALSE(m.map_drive_option("1=/x"));
    EXPECT_FALSE(m.map_drive_option("D="));
}

TEST(PathMapper, BackslashesAndCaseInsensitiveResolution) {
    TempDir dir;
    fs::create_directories(dir / "Data/Sub");
    touch(dir / "Data/Sub/Mixed.RDA");
    PathMapper m(dir.path());
    m.map_drive('X', dir.path());
    // Each component is matched without regard to case, and the name as stored on disk is
    // returned.
    EXPECT_EQ(m.to_linux("X:\\DATA\\SUB\\MIXED.RDA"), dir / "Data/Sub/Mixed.RDA");
    EXPECT_EQ(m.to_linux("x:/data/sub/mixed.rda"), dir / "Data/Sub/Mixed.RDA");
    // A new file in an existing directory keeps its own name.
    EXPECT_EQ(m.to_linux("X:\\data\\sub\\NEW.TXT"), dir / "Data/Sub/NEW.TXT");
    // Under a missing directory, the rest is kept as written.
    EXPECT_EQ(m.to_linux("X:\\none\\Data"), dir / "none/Data");
    // The listing is refreshed when the directory changes.
    touch(dir / "Data/Sub/late.txt");
    EXPECT_EQ(m.to_linux("X:\\DATA\\SUB\\LATE.TXT"), dir / "Data/Sub/late.txt");
    fs::rename(dir / "Data/Sub/late.txt", dir / "Data/Sub/Later.txt");
    // After the rename no late.txt exists in any case, so the name is kept as written under the
    // folder's stored spelling.
    EXPECT_EQ(m.to_linux("X:\\DATA\\SUB\\LATE.TXT"), dir / "Data/Sub/LATE.TXT");
    EXPECT_EQ(m.to_linux("X:\\DATA\\SUB\\LATER.TXT"), dir / "Data/Sub/Later.txt");
}

TEST(PathMapper, NewFileReusesExistingCaseVariant) {
    TempDir dir;
    touch(dir / "Report.Lst", "old");
    PathMapper m(dir.path());
    // A write through the mapped name lands in the existing file instead of creating a second
    // spelling.
    std::string target = m.to_linux("REPORT.LST");
    EXPECT_EQ(target, dir / "Report.Lst");
    touch(target, "new");
    EXPECT_EQ(slurp(dir / "Report.Lst"), "new");
    EXPECT_FALSE(fs::exists(dir / "REPORT.LST"));
}

TEST(PathMapper, ReadOnlySearchFindsWhatALookupFindsAndEndsWithIt) {
    // A directory changed a moment ago is read once for the whole search;
    // after the search a name added since is found again.
    TempDir dir;
    touch(dir / "Init5w");
    PathMapper m(dir.path());
    {
        ReadOnlySearch search;
        // No INIT5W.128 exists, so the name is kept as written.
        EXPECT_EQ(m.to_linux("INIT5W.128"), dir / "INIT5W.128");
        EXPECT_EQ(m.to_linux("INIT5W"), dir / "Init5w");
        EXPECT_EQ(m.to_linux("init5w"), dir / "Init5w");
        {
            // A nested search is allowed and gives the same answer.
            ReadOnlySearch inner;
            EXPECT_EQ(m.to_linux("Init5W"), dir / "Init5w");
        }
        // INIT4W does not exist yet, so it is kept as written.
        EXPECT_EQ(m.to_linux("INIT4W"), dir / "INIT4W");
    }
    touch(dir / "Init4w");
    // Outside the search the folder is read again, and the new Init4w is found.
    EXPECT_EQ(m.to_linux("INIT4W"), dir / "Init4w");
    // a directory resolved in one search is resolved anew in the next
    fs::create_directories(dir / "Sub");
    {
        ReadOnlySearch search;
        EXPECT_EQ(m.to_linux("SUB\\A.TXT"), dir / "Sub/A.TXT");
        EXPECT_EQ(m.to_linux("sub\\B.TXT"), dir / "Sub/B.TXT");
        EXPECT_EQ(m.to_linux("SUB\\B.TXT"), dir / "Sub/B.TXT");
    }
    // Between the searches Sub is renamed and a differently spelled SUB is made; the next search
    // must find the new SUB.
    fs::rename(dir / "Sub", dir / "Other");
    fs::create_directories(dir / "SUB");
    {
        ReadOnlySearch search;
        EXPECT_EQ(m.to_linux("SUB\\A.TXT"), dir / "SUB/A.TXT");
    }
    {
        ReadOnlySearch search;
        EXPECT_EQ(m.to_linux("INIT4W"), dir / "Init4w");
    }
}

TEST(PathMapper, PrintableAsciiNamesFoldAsThroughEveryInternalPage) {
    // The key of a plain ASCII name is made at once: the same key as the
    // character by character fold through each internal page.
    const int page = tarvo::internal_page();
    for (int p = 0; p < tarvo::kCodePageCount; ++p) {
        // Builds the tables for page p, which the calls below use.
        tarvo::build_tables(p);
        for (int c = 0x20; c <= 0x7E; ++c) {
            std::string internal = tarvo::from_utf8(std::string(1, char(c)));
            ASSERT_EQ(internal.size(), 1u) << p << " " << c;
            int ch = static_cast<unsigned char>(internal[0]);
            // The expected key: a byte the tables class as lower case becomes its partner, any
            // other a to z becomes A to Z, and anything else stays as it is.
            int folded = (tarvo::class_bits(ch) & tarvo::kClassLower) ? tarvo::case_partner(ch)
                         : (ch >= 'a' && ch <= 'z')                  ? ch - 'a' + 'A'
                                                                     : ch;
            EXPECT_EQ(name_fold_key(std::string(1, char(c))), std::string(1, char(folded))) << p << " " << c;
        }
    }
    // Restores the starting page so that later tests use the same tables.
    tarvo::build_tables(page);
}

TEST(PathMapper, OfSeveralCaseVariantsTheFirstInByteOrderIsFound) {
    TempDir dir;
    for (const char* name : {"report.lst", "Report.Lst", "REPORT.lst"}) touch(dir / name);
    PathMapper m(dir.path());
    // In byte order 'E' (0x45) comes before 'e' (0x65), so "REPORT.lst" precedes "Report.Lst" and
    // "report.lst" and is the one chosen.
    EXPECT_EQ(m.to_linux("Report.LST"), dir / "REPORT.lst");
}

TEST(PathMapper, ChangeDirectoryAndBackToDos) {
    TempDir dir;
    fs::create_directories(dir / "Work");
    PathMapper m(dir.path());
    m.map_drive('W', dir.path());
    EXPECT_TRUE(m.change_directory("W:\\WORK"));
    EXPECT_EQ(m.current_drive(), 'W');
    // The current folder keeps the spelling given to change_directory, while to_dos below gives
    // the spelling on disk.
    EXPECT_EQ(m.current_directory(), "W:\\WORK\\");
    EXPECT_EQ(m.to_linux("a.cmd"), dir / "Work/a.cmd");
    EXPECT_FALSE(m.change_directory("W:\\missing"));
    EXPECT_FALSE(m.change_directory("Q:\\"));
    // Failed changes leave the drive and the folder as they were.
    EXPECT_EQ(m.current_directory(), "W:\\WORK\\");
    EXPECT_EQ(m.to_dos(dir / "Work/a.cmd"), "W:\\Work\\a.cmd");
    // A path under no other mapped drive falls to C, which is the root.
    EXPECT_EQ(m.to_dos("/usr/lib"), "C:\\usr\\lib");
}

TEST(PathMapper, AccentedNamesMatchWithoutRegardToCase) {
    TempDir dir;
    touch(dir / "\u010D\u00ED\u0161n\u00EDk.txt");  // lower-case accented letters on disk
    PathMapper m(dir.path());
    std::string upper = name_from_utf8("\u010C\u00CD\u0160N\u00CDK.TXT");
    ASSERT_EQ(upper.size(), 10u);  // one byte per letter in the internal page
    // The upper-case internal name finds the lower-case UTF-8 name on disk.
    EXPECT_EQ(m.to_linux(upper), dir / "\u010D\u00ED\u0161n\u00EDk.txt");
    EXPECT_EQ(name_from_utf8(name_to_utf8(upper)), upper);
    // A name that is not UTF-8 is matched only by its own bytes.
    touch(dir / "raw\xff");
    // "RAW?" matches nothing, so it is kept as written.
    EXPECT_EQ(m.to_linux("RAW?"), dir / "RAW?");
}

TEST(FileLocks, ExclusiveOpenHoldsBetweenSeparateOpens) {
    TempDir dir;
    std::string path = dir / "held.tmp";
    auto first = open_locked(path, O_RDWR | O_CREAT, true);
    ASSERT_EQ(first.result, LockResult::locked);
    auto second = open_locked(path, O_RDWR, true);
    // The refused open is closed again, so its descriptor is empty.
    EXPECT_EQ(second.result, LockResult::busy);
    EXPECT_FALSE(second.fd);
    auto shared = open_locked(path, O_RDONLY, false);
    // A shared open conflicts with the exclusive one as well.
    EXPECT_EQ(shared.result, LockResult::busy);
    // Closing the only descriptor of the first open releases its lock.
    first.fd.reset();
    auto third = open_locked(path, O_RDWR, true);
    EXPECT_EQ(third.result, LockResult::locked);
}

TEST(FileLocks, RecordLocksConflictOnlyWhereRangesMeet) {
    TempDir dir;
    std::string path = dir / "data.rda";
    touch(path, std::string(100, 'r'));
    UniqueFd a(::open(path.c_str(), O_RDWR));
    UniqueFd b(::open(path.c_str(), O_RDWR));
    ASSERT_EQ(lock_share(a.get(), false), LockResult::locked);
    ASSERT_EQ(lock_share(b.get(), false), LockResult::locked);  // shared opens coexist
    // a holds a write lock on bytes 10 to 19.
    ASSERT_EQ(lock_range(a.get(), 10, 10, true), LockResult::locked);
    struct Case {
        std::uint64_t start, length;
        bool exclusive;
        LockResult expect;
    } cases[] = {
        {15, 2, true, LockResult::busy},
        {15, 2, false, LockResult::busy},
        {0, 10, true, LockResult::locked},
        {20, 5, true, LockResult::locked},
        {0, 0, false, LockResult::busy},
    };
    // The cases: an overlap at 15–16 conflicts for both kinds, 0–9 and 20–24 only touch the held
    // range, and length 0 from 0 covers it.
    for (const auto& c : cases) {
        EXPECT_EQ(lock_range(b.get(), c.start, c.length, c.exclusive), c.expect) << c.start;
        // Granted locks are released so that they cannot affect the next case.
        if (c.expect == LockResult::locked) unlock_range(b.get(), c.start, c.length);
    }
    // a's write lock conflicts with a read lock asked for by b.
    EXPECT_TRUE(range_is_locked(b.get(), 12, 1, false));
    unlock_range(a.get(), 10, 10);
    EXPECT_EQ(lock_range(b.get(), 15, 2, true), LockResult::locked);
}

TEST(FileLocks, LockHoldsAgainstAnotherProcess) {
    TempDir dir;
    std::string path = dir / "station.tmp";
    auto mine = open_locked(path, O_RDWR | O_CREAT, true);
    ASSERT_EQ(mine.result, LockResult::locked);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child opens the file itself, so its open is separate from the parent's and must find the
    // lock busy. It reports through its exit status and ends with _exit, which skips destructors
    // such as TempDir's.
    if (child == 0) {
        auto other = open_locked(path, O_RDWR, true);
        ::_exit(other.result == LockResult::busy ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(AtomicFile, ReplacesWholeOrNothing) {
    TempDir dir;
    std::string path = dir / "atp000.his";
    touch(path, "old content");
    {
        AtomicFileWriter w(path);
        ASSERT_TRUE(w.write("half"));
        // No commit: the old content stays and no temporary file is left.
    }
    EXPECT_EQ(slurp(path), "old content");
    // Only the target remains in the folder, because the temporary file was unlinked.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    std::string error;
    ASSERT_TRUE(replace_file_atomically(path, "new content", &error)) << error;
    EXPECT_EQ(slurp(path), "new content");
    // The temporary file cannot be created under a missing folder, so nothing is written and the
    // error is set.
    EXPECT_FALSE(replace_file_atomically(dir / "missing/dir/file", "x", &error));
    EXPECT_FALSE(error.empty());
}
