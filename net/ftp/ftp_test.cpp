/*
 * Unit tests of the path, host and listing helpers behind the FTP and SFTP statements. Each
 * table-driven case runs under a SCOPED_TRACE that names its input. Only pure string functions and
 * the listing formatter run here, and no connection is opened.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/messages/tarvo_error.h"
#include "net/ftp/remote_listing.h"
#include "net/ftp/remote_path.h"
#include "platform/codepages/code_page.h"

namespace tarvo::ftp {
namespace {

// ".." stops at the root ("/sklad" with "../../.." gives "/"), and a leading "/" ignores the
// folder. A backslash splits as a slash does, and an empty name or a trailing "/" gives the folder
// itself.
TEST(RemotePath, NamesResolveAgainstTheRememberedFolder) {
    struct Case {
        const char* folder;
        const char* name;
        const char* path;
    } cases[] = {
        {"/", "a.txt", "/a.txt"},         {"/sklad", "a.txt", "/sklad/a.txt"}, {"/sklad", "..", "/"},
        {"/sklad", "../../..", "/"},      {"/sklad", "/jinde/x", "/jinde/x"},  {"/a/b", "./c/../d", "/a/b/d"},
        {"/a", "c\\d.txt", "/a/c/d.txt"}, {"/a", "", "/a"},                    {"/a", "b/", "/a/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.name);
        EXPECT_EQ(resolved(c.folder, c.name), c.path);
    }
    EXPECT_EQ(parent_of("/a/b.txt"), "/a");
    EXPECT_EQ(parent_of("/b.txt"), "/");
    EXPECT_EQ(last_part("/a/b.txt"), "b.txt");
}

// Port 0 means none was written. "srv:abc" stays whole because a non-numeric port is not split
// off. "::1" keeps its colons because it holds more than one.
TEST(RemotePath, ServersWithTheirPorts) {
    struct Case {
        const char* written;
        const char* host;
        int port;
    } cases[] = {
        {"ftp.firma.cz", "ftp.firma.cz", 0},     {"ftp.firma.cz:2121", "ftp.firma.cz", 2121},
        {"sftp://srv:22/", "srv", 22},           {"ftps://srv", "srv", 0},
        {"[::1]:2222", "::1", 2222},             {"::1", "::1", 0},
        {"srv:abc", "srv:abc", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        std::string host = c.written;
        EXPECT_EQ(split_host(host), c.port);
        EXPECT_EQ(host, c.host);
    }
}

TEST(RemotePath, ControlCharactersAreRefused) {
    // A CR LF inside a name is the case that could start a second server command. DEL is refused
    // as well as every byte below 0x20.
    for (const char* bad : {"a\r\nDELE b", "a\nb", "x\x7F"}) {
        try {
            refuse_control_characters(bad, "name");
            ADD_FAILURE() << bad;
        } catch (const TarvoError& e) {
            EXPECT_EQ(e.number(), 16);
        }
    }
    EXPECT_NO_THROW(refuse_control_characters("ceník 2016.txt", "name"));
}

TEST(RemoteListing, LinesInTheFileUtilitysForm) {
    // With UTC, localtime_r gives the same clock time on every machine, so the expected text is
    // fixed.
    setenv("TZ", "UTC", 1);
    RemoteEntry file{"ceník.txt", false, 1234, 1451953812};  // 5 January 2016 00:30:12 UTC
    EXPECT_EQ(listing_line(file), " 05.01.2016 00:30:12         1234 " + from_utf8("ceník.txt") + "\r\n");
    RemoteEntry folder{"sklad", true, 4096, -1};
    // A folder line is "-", then 19 blanks for the unknown time, a blank, 12 blanks for the size,
    // and a blank before the name.
    EXPECT_EQ(listing_line(folder), "-                                 sklad\r\n");
    EXPECT_TRUE(name_matches("*.txt", "a.txt"));
    EXPECT_FALSE(name_matches("*.txt", "a.TXT"));
    EXPECT_TRUE(name_matches("a?c", "abc"));
    EXPECT_TRUE(name_matches("", "cokoli"));
}

}  // namespace
}  // namespace tarvo::ftp
