// The run file is written at the end of every run; a run that changed
// neither the history nor the window's place leaves it untouched (the same
// file, not a copy renamed over it), so a batch job writes nothing there.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "host/startup/run_file.h"
#include "tests/support/temp_dir.h"

namespace tarvo {
namespace {

ino_t inode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(RunFile, UnchangedContentLeavesTheFileAsItIs) {
    test_support::TempDir dir;
    const std::string path = dir / kRunFileName;
    ASSERT_TRUE(write_run_file(path, "dir\ncmd", WindowRect{1, 2, 300, 400}));
    const ino_t first = inode_of(path);
    ASSERT_NE(first, 0u);

    ASSERT_TRUE(write_run_file(path, "dir\ncmd", WindowRect{1, 2, 300, 400}));
    EXPECT_EQ(inode_of(path), first) << "unchanged: not replaced";

    // Another history, another place, or a copy others may read: replaced.
    ASSERT_TRUE(write_run_file(path, "dir\ncmd\nbye", WindowRect{1, 2, 300, 400}));
    EXPECT_NE(inode_of(path), first);
    EXPECT_EQ(read_run_file(path).history, "dir\ncmd\nbye");
    const ino_t second = inode_of(path);
    ASSERT_TRUE(write_run_file(path, "dir\ncmd\nbye", WindowRect{5, 2, 300, 400}));
    EXPECT_NE(inode_of(path), second);
    EXPECT_EQ(read_run_file(path).window, (WindowRect{5, 2, 300, 400}));
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    const ino_t third = inode_of(path);
    ASSERT_TRUE(write_run_file(path, "dir\ncmd\nbye", WindowRect{5, 2, 300, 400}));
    EXPECT_NE(inode_of(path), third);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace tarvo
