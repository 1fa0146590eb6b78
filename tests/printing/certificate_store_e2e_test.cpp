// `.sign_pdf` choosing its certificate from the user's store (a private
// directory of PKCS#12 files): by serial number, the first valid one, the
// pick list and a text of the subject; what it signs is checked by poppler's
// pdfsig and by OpenSSL, and a choice without a valid certificate ends the
// statement with its message.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

namespace tarvo::printing_e2e {
namespace {

using test_support::make_certificate;
using test_support::run_command;
using test_support::Workspace;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string unhex(const std::string& h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

// The length of the DER value at the start of `der` (the reserved space after it is zeros).
std::size_t der_length(const std::string& der) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(der[i]); };
    if (der.size() < 2) return 0;
    if (b(1) < 0x80) return 2 + b(1);
    std::size_t n = b(1) & 0x7F, len = 0;
    for (std::size_t i = 0; i < n; ++i) len = len << 8 | b(2 + i);
    return 2 + n + len;
}

class CertificateStoreSigning : public ::testing::Test {
protected:
    void SetUp() override {
        if (run_command("openssl version").code != 0 || run_command("pdfsig -v").code != 0)
            GTEST_SKIP() << "no openssl or pdfsig";
        const std::string d = store_.path;
        ASSERT_EQ(make_certificate(d, "a-prosla", "Prosla", "20200101000000Z", "20210101000000Z", "0C01", "heslo"), "");
        ASSERT_EQ(make_certificate(d, "b-budouci", "Budouci", "20900101000000Z", "20910101000000Z", "0C02", "heslo"), "");
        ASSERT_EQ(make_certificate(d, "c-pokladna1", "Pokladna 1", "20200101000000Z", "20900101000000Z", "0A01", "heslo"), "");
        ASSERT_EQ(make_certificate(d, "d-pokladna2", "Pokladna 2", "20200101000000Z", "20900101000000Z", "0B02", "heslo"), "");
        dir_.write_text("zdroj.txt", "Příliš žluťoučký kůň\r\núpěl ďábelské ódy\r\n");
    }
    test_support::ProgramRun run(const std::string& before, const std::string& keys = "") {
        dir_.write_text("podpis.cmd", ".es\n" + before + "%lst\nfo:66. vypis.pdf\nzdroj.txt\n%\n\"hotovo\"\n");
        test_support::HeadlessOptions options;
        options.environment = {"TARVO_CERT_STORE=" + store_.path, "TARVO_CERT_PASSWORD=heslo"};
        return test_support::run_headless(dir_, keys, {"podpis"}, options);
    }
    // The signer's name that pdfsig reports for a valid signature; empty when it is not valid.
    std::string valid_signer() {
        std::string pdf = dir_.file("vypis.pdf");
        test_support::CommandResult sig = run_command("pdfsig '" + pdf + "'");
        if (sig.out.find("Signature Validation: Signature is Valid.") == std::string::npos) return {};
        std::smatch m;
        if (!std::regex_search(sig.out, m, std::regex("Signer Certificate Common Name: ([^\n]*)"))) return {};
        return m[1].str();
    }
    // OpenSSL verifies the detached signature over the signed byte ranges.
    void expect_openssl_verifies(const std::string& cert) {
        std::string pdf = read_file(dir_.file("vypis.pdf"));
        std::smatch range, contents;
        ASSERT_TRUE(std::regex_search(pdf, range, std::regex(R"(/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\])")));
        std::size_t a = std::stoul(range[1]), b = std::stoul(range[2]), c = std::stoul(range[3]), d = std::stoul(range[4]);
        std::string hex = pdf.substr(a + b + 1, c - (a + b) - 2);  // between "<" and ">"
        std::string der = unhex(hex);
        der.resize(der_length(der));
        std::ofstream(dir_.file("podpis.der"), std::ios::binary) << der;
        std::ofstream(dir_.file("podepsano.bin"), std::ios::binary) << pdf.substr(a, b) + pdf.substr(c, d);
        test_support::CommandResult v = run_command(
            "openssl cms -verify -binary -inform DER -in '" + dir_.file("podpis.der") + "' -content '" +
            dir_.file("podepsano.bin") + "' -CAfile '" + cert + "' -purpose any -out /dev/null");
        EXPECT_EQ(v.code, 0) << v.out;
        EXPECT_NE(v.out.find("Verification successful"), std::string::npos) << v.out;
    }
    Workspace dir_;
    test_support::TempDir store_{"tarvo-certificates"};
};

TEST_F(CertificateStoreSigning, SerialNumberFirstValidAndSubjectChooseTheCertificate) {
    struct Case {
        const char* statement;
        const char* signer;
        const char* cert;
    } cases[] = {
        {".sign_pdf \"!b02\"\n", "Pokladna 2", "d-pokladna2.pem"},
        {".sign_pdf ?\n", "Pokladna 1", "c-pokladna1.pem"},  // the expired and the future ones are no candidates
        {".sign_pdf \"Pokladna 2\"\n", "Pokladna 2", "d-pokladna2.pem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        ::unlink(dir_.file("vypis.pdf").c_str());
        auto r = run(c.statement);
        ASSERT_TRUE(dir_.exists("vypis.pdf")) << test_support::joined(r.rows);
        EXPECT_EQ(valid_signer(), c.signer);
        expect_openssl_verifies(store_.file(c.cert));
        EXPECT_EQ(run_command("qpdf --check '" + dir_.file("vypis.pdf") + "'").code, 0);
    }
}

TEST_F(CertificateStoreSigning, PickListOffersTheValidCertificatesWithTheirSerialNumbers) {
    // Down to the second line of the pick list, Enter.
    auto r = run(".sign_pdf *\n", "DO CR");
    ASSERT_TRUE(dir_.exists("vypis.pdf")) << test_support::joined(r.rows);
    EXPECT_EQ(valid_signer(), "Pokladna 2");
    // Enter on the first line: the first valid certificate.
    ::unlink(dir_.file("vypis.pdf").c_str());
    r = run(".sign_pdf *\n", "CR");
    EXPECT_EQ(valid_signer(), "Pokladna 1");
    // Esc leaves the pick list without a choice.
    ::unlink(dir_.file("vypis.pdf").c_str());
    r = run(".sign_pdf *\n", "ESC");
    std::string screen = test_support::joined(r.rows);
    EXPECT_NE(screen.find("Žádný platný certifikát nevybrán!"), std::string::npos) << screen;
    EXPECT_FALSE(dir_.exists("vypis.pdf")) << "the statement's error ends the procedure";
}

TEST_F(CertificateStoreSigning, NoValidCertificateEndsTheStatementWithItsMessage) {
    for (const char* statement : {".sign_pdf \"!0C01\"\n", ".sign_pdf Budouci\n", ".sign_pdf Nikdo\n"}) {
        SCOPED_TRACE(statement);
        auto r = run(statement);
        std::string screen = test_support::joined(r.rows);
        EXPECT_NE(screen.find("Zadaný platný certifikát nenalezen!"), std::string::npos) << screen;
        EXPECT_FALSE(dir_.exists("vypis.pdf"));
    }
}

}  // namespace
}  // namespace tarvo::printing_e2e
