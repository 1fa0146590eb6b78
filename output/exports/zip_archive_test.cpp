// The ZIP reader against archives written by Python's zipfile: parts come
// back whole, and the limits and damage are reported, never worked through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>

#include "output/exports/zip_archive.h"
#include "tests/support/temp_dir.h"

namespace tarvo::exports {
namespace {

// Runs f and returns the reason of a ZipError it throws, or an empty string when it throws
// nothing; any other exception passes through and fails the test.
std::string reason_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const ZipError& e) {
        return e.reason;
    }
    return {};
}

TEST(ZipArchive, PartsComeBackWholeAndLimitsAndDamageAreReported) {
    test_support::TempDir dir("tarvo-zip");
    const std::string script = dir / "make.py";
    // The script writes a.zip with a deflated big.txt of 2100 bytes, a stored kept.txt and 30
    // empty entries, 32 in all, then bad.zip with the first byte of the stored text changed, so
    // sizes still agree but the CRC does not.
    std::ofstream(script) << "import zipfile, sys\n"
                             "with zipfile.ZipFile(sys.argv[1] + '/a.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                             "    z.writestr('big.txt', 'abc' * 700)\n"
                             "    z.writestr('kept.txt', b'stored', compress_type=zipfile.ZIP_STORED)\n"
                             "    for i in range(30): z.writestr('e%d' % i, '')\n"
                             "raw = bytearray(open(sys.argv[1] + '/a.zip', 'rb').read())\n"
                             "at = raw.find(b'stored')\n"
                             "raw[at] = ord('S')\n"
                             "open(sys.argv[1] + '/bad.zip', 'wb').write(bytes(raw))\n";
    // Needs python3 at that path; a non-zero exit stops the test here.
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + dir.path + "'").c_str()), 0);

    std::optional<ZipArchive> a = ZipArchive::open(dir / "a.zip");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->entries().size(), 32u);
    ASSERT_TRUE(a->find("big.txt"));
    EXPECT_EQ(a->find("big.txt")->size, 2100u);
    std::string big;
    for (int i = 0; i < 700; ++i) big += "abc";
    EXPECT_EQ(a->read(*a->find("big.txt")), big);
    EXPECT_EQ(a->read(*a->find("kept.txt")), "stored");
    EXPECT_FALSE(a->find("missing"));

    EXPECT_FALSE(ZipArchive::open(dir / "none.zip"));
    // The archive's 32 entries are over a limit of 20, so open itself fails.
    EXPECT_EQ(reason_of([&] { ZipArchive::open(dir / "a.zip", ZipLimits{20, 1 << 20}); }), "archive has too many entries");
    // Opening passes with 100 entries allowed, but big.txt's stated 2100 bytes exceed the
    // 1000-byte part limit before anything is inflated.
    std::optional<ZipArchive> small = ZipArchive::open(dir / "a.zip", ZipLimits{100, 1000});
    ASSERT_TRUE(small);
    EXPECT_EQ(reason_of([&] { small->read(*small->find("big.txt")); }), "part too large: big.txt");
    std::optional<ZipArchive> bad = ZipArchive::open(dir / "bad.zip");
    ASSERT_TRUE(bad);
    // bad.zip opens, since its directory is unchanged; only the CRC check after reading finds the
    // changed byte.
    EXPECT_EQ(reason_of([&] { bad->read(*bad->find("kept.txt")); }), "part damaged: kept.txt");
    // The script is plain text with no end record anywhere in its tail.
    EXPECT_EQ(reason_of([&] { ZipArchive::open(script); }), "no ZIP archive");
}

}  // namespace
}  // namespace tarvo::exports
