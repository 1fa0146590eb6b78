// The user's certificate store: only certificates valid today whose key signs
// are candidates, and the choices by serial number, "?" and subject.
#include "platform/crypto/certificate_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

namespace tarvo::crypto {
namespace {

using test_support::make_certificate;

// Fixture that fills a temporary store with six files: two currently valid certificates sharing
// one password, one expired, one not yet valid, one valid with another password, and one damaged
// .p12.
class CertificateStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The certificates are made with the openssl command, so the tests skip where that command
        // is missing.
        if (test_support::run_command("openssl version").code != 0) GTEST_SKIP() << "no openssl";
        const std::string d = store_.path;
        // Each call must return an empty string, or the fixture stops. The checks below show the
        // arguments becoming the file name, CN, validity window, serial and password.
        ASSERT_EQ(make_certificate(d, "a-prosla", "Prosla", "20200101000000Z", "20210101000000Z", "0C01", "heslo"), "");
        ASSERT_EQ(make_certificate(d, "b-budouci", "Budouci", "20900101000000Z", "20910101000000Z", "0C02", "heslo"), "");
        ASSERT_EQ(make_certificate(d, "c-pokladna1", "Pokladna 1", "20200101000000Z", "20900101000000Z", "0A01", "heslo"), "");
        ASSERT_EQ(make_certificate(d, "d-pokladna2", "Pokladna 2", "20200101000000Z", "20900101000000Z", "0B02", "heslo"), "");
        ASSERT_EQ(make_certificate(d, "e-jine-heslo", "Jine heslo", "20200101000000Z", "20900101000000Z", "0D01", "jine"), "");
        // A file with a certificate extension but garbage content must be dropped from the listing
        // rather than make it throw.
        std::ofstream(d + "/f-poskozeny.p12") << "not a certificate";
    }
    test_support::TempDir store_{"tarvo-certificates"};
};

TEST_F(CertificateStore, OnlyCertificatesValidTodayWithAUsableKeyAreCandidates) {
    std::vector<StoredCertificate> valid = signing_certificates(store_.path, "heslo");
    // Only c and d qualify with "heslo": a has expired, b is not yet valid, e needs the other
    // password, and f is damaged.
    ASSERT_EQ(valid.size(), 2u);
    EXPECT_NE(valid[0].subject.find("CN=Pokladna 1"), std::string::npos) << valid[0].subject;
    EXPECT_EQ(valid[0].serial, "0A01");
    EXPECT_EQ(valid[0].path, store_.file("c-pokladna1.p12"));
    EXPECT_NE(valid[1].subject.find("CN=Pokladna 2"), std::string::npos) << valid[1].subject;
    EXPECT_EQ(valid[1].serial, "0B02");
    EXPECT_EQ(pick_list_line(valid[1]), "/CN=Pokladna 2 Id:0B02");
    // The other password opens only its own file.
    ASSERT_EQ(signing_certificates(store_.path, "jine").size(), 1u);
    // A password that opens no file leaves the list empty.
    EXPECT_TRUE(signing_certificates(store_.path, "spatne").empty());
}

TEST_F(CertificateStore, ChoicesBySerialNumberFirstAndSubject) {
    std::vector<StoredCertificate> valid = signing_certificates(store_.path, "heslo");
    struct Case {
        const char* choice;
        std::optional<std::size_t> chosen;
    } cases[] = {
        {"!0A01", 0}, {"!b02", 1}, {"!00B02", 1}, {"?", 0}, {"Pokladna 2", 1}, {"Pokladna", 0},
        {"!0C01", std::nullopt},  // expired: no candidate
        {"Budouci", std::nullopt}, {"!FF", std::nullopt}, {"Nikdo", std::nullopt},
    };
    // The indices refer to valid, so 0 is Pokladna 1 and 1 is Pokladna 2. "!b02" and "!00B02" show
    // that case and leading zeros are ignored.
    for (const Case& c : cases) EXPECT_EQ(select_certificate(valid, c.choice), c.chosen) << c.choice;
    EXPECT_EQ(select_certificate({}, "?"), std::nullopt);
}

TEST(CertificateStoreDirectory, IsCreatedPrivateWhereTheSettingSays) {
    test_support::TempDir home;
    std::string wanted = home.file("a/b/certifikaty");
    ::setenv("TARVO_CERT_STORE", wanted.c_str(), 1);
    // The parents a and b are created along the way.
    EXPECT_EQ(certificate_store_directory(), wanted);
    struct stat st {};
    ASSERT_EQ(::stat(wanted.c_str(), &st), 0);
    // Only the permission bits are compared with the 0700 the directory was created with.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::unsetenv("TARVO_CERT_STORE");
    // Without the setting: the user's data directory.
    ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    EXPECT_EQ(certificate_store_directory(), home.file("wintarvo/certificates"));
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace tarvo::crypto
