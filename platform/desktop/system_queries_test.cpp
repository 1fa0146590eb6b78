// Shell folders, the read-only registry tree and shortcuts as desktop entries.
#include "platform/desktop/system_queries.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace tarvo::desktop_queries {
namespace {
namespace fs = std::filesystem;

// Creates the parent folders first, so that a deep registry path is made in one call.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

TEST(RegistryTree, ValuesListsHivesAndNoClimbingOut) {
    test_support::TempDir dir("tarvo-registry");
    fs::path root = fs::path(dir.path) / "registry";
    // The trailing newline is stripped on reading, so the expected answer is "1".
    write(root / "HKEY_LOCAL_MACHINE/System/CurrentControlSet/Control/FileSystem/NtfsDisable8dot3NameCreation", "1\n");
    write(root / "HKEY_CURRENT_USER/Software/Firma/@", "vychozi");
    // A file outside the tree, which the climbing queries below must not reach.
    write(dir.path + "/secret", "tajne");
    // Makes 150 sub-keys, k1000 to k1149, which is more than the 100-name limit of a listing.
    for (int i = 0; i < 150; ++i) fs::create_directories(root / "HKEY_USERS/many" / ("k" + std::to_string(1000 + i)));
    struct Case {
        const char* query;
        const char* answer;
    } cases[] = {
        {"HKEY_LOCAL_MACHINE/System/CurrentControlSet/Control/FileSystem=NtfsDisable8dot3NameCreation", "1"},
        {"HKEY_CURRENT_USER/Software/Firma=", "vychozi"},
        {"HKEY_CURRENT_USER/Software/Firma", "vychozi"},
        {"HKEY_CURRENT_USER/Software!", "Firma"},
        {"HKEY_CURRENT_USER/Software/Firma#", "@"},
        {"HKEY_CURRENT_USER/Software/Nic=hodnota", ""},
        {"HKEY_LOCAL_MACHINE/../../secret=", ""},
        {"HKEY_LOCAL_MACHINE/System=../../secret", ""},
    };
    // Every case must give a value rather than nullopt, since each one starts with a known hive.
    for (const Case& c : cases) {
        auto answer = registry_read(c.query, root.string());
        ASSERT_TRUE(answer) << c.query;
        EXPECT_EQ(*answer, c.answer) << c.query;
    }
    // An unknown hive is the only query that yields nullopt.
    EXPECT_FALSE(registry_read("HKEY_NOWHERE/x=y", root.string()));
    // A key with 150 sub-keys lists the first 100 (each name 5 bytes: 599 bytes in all).
    std::string many = *registry_read("HKEY_USERS/many!", root.string());
    EXPECT_EQ(std::count(many.begin(), many.end(), ';'), 99);
    // Sorted by bytes, the list starts with the lowest names.
    EXPECT_EQ(many.substr(0, 11), "k1000;k1001");
}

TEST(ShellFolders, FollowTheUserFoldersOfTheDesktop) {
    // HOME and both XDG variables point into the temporary folder, so the answers do not depend on
    // the machine's own settings.
    test_support::TempDir dir("tarvo-folders");
    ::setenv("HOME", dir.path.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.path + "/cfg").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir.path + "/data").c_str(), 1);
    write(dir.path + "/cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Plocha\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumenty\"\n");
    EXPECT_EQ(shell_folder("Desktop"), dir.path + "/Plocha");
    EXPECT_EQ(shell_folder("PERSONAL"), dir.path + "/Dokumenty");
    EXPECT_EQ(shell_folder("05"), dir.path + "/Dokumenty");
    EXPECT_EQ(shell_folder("fonts"), dir.path + "/data/fonts");
    EXPECT_EQ(shell_folder("programs"), dir.path + "/data/applications");
    EXPECT_FALSE(shell_folder("temp").empty());
    // An unknown name and a number without a folder both give an empty string.
    EXPECT_EQ(shell_folder("nic"), "");
    EXPECT_EQ(shell_folder("99"), "");
}

TEST(Shortcuts, AreDesktopEntriesWithQuotedArguments) {
    test_support::TempDir dir("tarvo-shortcut");
    // The fields in order: file, icon, target, arguments, working directory and description.
    Shortcut s{dir.path + "/Faktury", "/usr/share/icons/f.png", "/opt/app/wintarvo", "faktury \"dva slova\" 100%",
               "/home/u/data", "Faktury firmy"};
    ASSERT_TRUE(make_shortcut(s));
    std::ifstream in(dir.path + "/Faktury.desktop");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
    // The quoted pair stays one argument, and the argument with a percent sign is quoted with its
    // percent doubled.
    EXPECT_NE(text.find("Exec=/opt/app/wintarvo faktury \"dva slova\" \"100%%\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Path=/home/u/data\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Icon=/usr/share/icons/f.png\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Name=Faktury firmy\n"), std::string::npos) << text;
    // Inside the quotes, $ and the backquote are escaped.
    EXPECT_EQ(exec_line("/bin/x", "a$b `c`"), "/bin/x \"a\\$b\" \"\\`c\\`\"");
}

}  // namespace
}  // namespace tarvo::desktop_queries
