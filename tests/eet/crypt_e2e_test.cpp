// The cryptographic, hex, secret and QR statements end to end: procedures
// run headless by the real program; every result is checked by an
// independent reader (Python's hashlib and cryptography, openssl, zbarimg).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/eet/procedure_results.h"
#include "tests/support/program_run.h"
#include "tests/support/test_certificates.h"

namespace tarvo::crypt_e2e {
namespace {

using eet_tests::error_row;
using eet_tests::written;

using namespace test_support;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// A shell command run in the workspace (through a script file, so it may
// change directory and use pipes), output and errors together.
CommandResult shell(const Workspace& dir, const std::string& command) {
    dir.write_bytes(".command.sh", "cd " + quoted(dir.path()) + " || exit 1\n" + command + "\n");
    return run_command("bash " + quoted(dir.file(".command.sh")));
}

ProgramRun run(const Workspace& dir, const std::string& procedure, std::vector<std::string> environment = {}) {
    dir.write_text("t.cmd", procedure);
    HeadlessOptions o;
    o.environment = {"TARVO_SECRETS_DIR=" + dir.file("secrets")};
    o.environment.insert(o.environment.end(), environment.begin(), environment.end());
    o.seconds = 180;
    return run_headless(dir, "\"bye\" CR", {"t"}, o);
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

std::string shown(const ProgramRun& r, const std::string& label) {
    for (const std::string& row : r.rows)
        if (row.rfind(label, 0) == 0) return trimmed(row.substr(label.size()));
    return "<" + label + " not shown>";
}

// Python 3 with the Debian packages, the output trimmed.
std::string python(const Workspace& dir, const std::string& code) {
    dir.write_bytes("check.py", code);
    return trimmed(shell(dir, "/usr/bin/python3 check.py").out);
}

std::string all_bytes() {
    std::string b;
    for (int i = 0; i < 256; ++i) b.push_back(static_cast<char>(i));
    return b + b + "konec";
}

TEST(CryptStatements, DigestsBase64AndHexAgreeWithPython) {
    Workspace dir;
    dir.write_bytes("data.bin", all_bytes());
    ProgramRun r = run(dir, ".es\n.open #9 vysledky.txt\n"
                            ".crypt_hash md5,data.bin,a\n.datax #9 md5 'a'\n"
                            ".crypt_hash sha1,data.bin,a\n.datax #9 sha1 'a'\n"
                            ".crypt_hash SHA256,data.bin,a\n.datax #9 sha256 'a'\n"
                            ".crypt_hash sha384,data.bin,a\n.datax #9 sha384 'a'\n"
                            ".crypt_hash sha512,data.bin,a,base64\n.datax #9 sha512 'a'\n"
                            ".crypt_encode data.bin,b\n.datax #9 b64 'b[1:40]'\n"
                            ".open #1 data.b64\n.datax #1 'b'\n.close #1\n"
                            ".crypt_decode data.b64,zpet.bin\n"
                            ".bintohex data.bin,data.hex\n"
                            ".hextobin data.hex,zpet2.bin\n"
                            ".crypt_encode data.bin,h,hex\n.datax #9 hex 'h[1:12]'\n.close #9\n"
                            "\"hotovo\"\nbye\n");
    ASSERT_TRUE(has_row(r.rows, "hotovo")) << joined(r.rows);
    std::string expected = python(dir,
                                  "import hashlib,base64\nd=open('data.bin','rb').read()\n"
                                  "for a in ('md5','sha1','sha256','sha384'): print(a, hashlib.new(a,d).hexdigest().upper())\n"
                                  "print('sha512', base64.b64encode(hashlib.sha512(d).digest()).decode())\n"
                                  "print('b64', base64.b64encode(d).decode()[:40])\n");
    for (const char* alg : {"md5", "sha1", "sha256", "sha384", "sha512", "b64"}) {
        std::string label = std::string(alg) + " ";
        std::size_t at = expected.find(label);
        ASSERT_NE(at, std::string::npos) << expected;
        EXPECT_EQ(written(dir, label), expected.substr(at + label.size(), expected.find('\n', at) - at - label.size())) << alg;
    }
    EXPECT_EQ(written(dir, "hex "), "000102030405");
    EXPECT_EQ(dir.read("zpet.bin"), all_bytes());
    EXPECT_EQ(dir.read("zpet2.bin"), all_bytes());
    EXPECT_EQ(dir.read("data.hex").substr(0, 8), "00010203");
}

// AES-256-GCM: Python's cryptography opens what the program sealed; a changed
// byte or another key is error 425 and writes nothing.
TEST(CryptStatements, AesGcmSealsAndRefusesChangedData) {
    Workspace dir;
    dir.write_bytes("tajne.txt", "ucet 123456789/0800\r\n");
    ProgramRun r = run(dir, ".crypt_genkey aes,klic.hex\n.crypt_genkey aes,jiny.hex\n"
                            ".crypt_encrypt klic.hex,tajne.txt,tajne.bin\n"
                            ".crypt_decrypt klic.hex,tajne.bin,zpet.txt\n\"hotovo\"\nbye\n");
    ASSERT_TRUE(has_row(r.rows, "hotovo")) << joined(r.rows);
    EXPECT_EQ(dir.read("zpet.txt"), "ucet 123456789/0800\r\n");
    struct stat st{};
    ASSERT_EQ(::stat(dir.file("klic.hex").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(python(dir, "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                          "k=bytes.fromhex(open('klic.hex').read().strip()); d=open('tajne.bin','rb').read()\n"
                          "print(AESGCM(k).decrypt(d[:12], d[12:], None).decode().strip())\n"),
              "ucet 123456789/0800");
    std::string sealed = dir.read("tajne.bin");
    sealed[15] = static_cast<char>(sealed[15] ^ 1);
    dir.write_bytes("zmenene.bin", sealed);
    for (const std::string& statement :
         {std::string(".crypt_decrypt klic.hex,zmenene.bin,vystup.txt"), std::string(".crypt_decrypt jiny.hex,tajne.bin,vystup.txt")}) {
        ProgramRun bad = run(dir, statement + "\nbye\n");
        EXPECT_TRUE(has_row_starting(bad.rows, error_row(425))) << statement << joined(bad.rows);
        EXPECT_FALSE(dir.exists("vystup.txt"));
    }
}

TEST(CryptStatements, PasswordKeysAgreeWithPython) {
    Workspace dir;
    ProgramRun r = run(dir, ".crypt_genpasswdkey Heslo-Uzivatele,sul-aplikace,pbkdf2.hex\n"
                            ".crypt_genpasswdkey Heslo-Uzivatele,sul-aplikace,scrypt.hex,scrypt\n"
                            "\"hotovo\"\n"
                            ".crypt_genpasswdkey Heslo,kratka,x.hex\nbye\n");
    ASSERT_TRUE(has_row(r.rows, "hotovo")) << joined(r.rows);
    EXPECT_TRUE(has_row_starting(r.rows, error_row(16))) << joined(r.rows);
    std::string expected = python(dir, "import hashlib\n"
                                       "print(hashlib.pbkdf2_hmac('sha256', b'Heslo-Uzivatele', b'sul-aplikace', 600000, 32).hex().upper())\n"
                                       "print(hashlib.scrypt(b'Heslo-Uzivatele', salt=b'sul-aplikace', n=32768, r=8, p=1, maxmem=64<<20, dklen=32).hex().upper())\n");
    EXPECT_EQ(trimmed(dir.read("pbkdf2.hex")) + "\n" + trimmed(dir.read("scrypt.hex")), expected);
}

// Generated keys, public keys, certificates as Base64 and CMS signatures, as
// openssl reads them.
TEST(CryptStatements, KeysAndSignaturesAsOpensslReadsThem) {
    Workspace dir;
    ASSERT_EQ(make_certificate(dir.path(), "podpis", "Podpisovatel", "20200101000000Z", "20991231000000Z", "1F",
                               "Heslo-Certifikatu"),
              "");
    dir.write_bytes("zprava.txt", "podepsana zprava\r\n");
    ProgramRun r = run(dir, ".es\n"
                            ".crypt_genkey rsa2048,rsa.pem,Heslo-Klice\n"
                            ".crypt_genkey ec,ec.pem\n"
                            ".crypt_publickey rsa.pem,Heslo-Klice,rsa.pub\n"
                            ".crypt_publickey podpis.pem,,cert.pub\n"
                            ".crypt_key509 podpis.pem,c\n"
                            ".open #1 cert.b64\n.datax #1 'c'\n.close #1\n"
                            ".crypt_signmessage podpis.p12,Heslo-Certifikatu,zprava.txt,zprava.p7s\n"
                            "\"hotovo\"\n"
                            ".crypt_publickey rsa.pem,Spatne,x.pub\nbye\n");
    ASSERT_TRUE(has_row(r.rows, "hotovo")) << joined(r.rows);
    EXPECT_TRUE(has_row_starting(r.rows, error_row(425))) << joined(r.rows);
    EXPECT_NE(dir.read("rsa.pem").find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos);
    EXPECT_EQ(shell(dir, "openssl pkey -in rsa.pem -passin pass:Heslo-Klice -pubout").out, dir.read("rsa.pub"));
    EXPECT_NE(shell(dir, "openssl pkey -in ec.pem -text -noout").out.find("P-256"), std::string::npos);
    EXPECT_EQ(shell(dir, "openssl x509 -in podpis.pem -pubkey -noout").out, dir.read("cert.pub"));
    EXPECT_EQ(shell(dir, "tr -d '\\r' < cert.b64 | base64 -d | openssl x509 -inform DER -noout -subject").out,
              shell(dir, "openssl x509 -in podpis.pem -noout -subject").out);
    CommandResult cms = shell(dir, "openssl cms -verify -binary -inform DER -in zprava.p7s -content zprava.txt "
                                             "-CAfile podpis.pem -out /dev/null");
    EXPECT_EQ(cms.code, 0) << cms.out;
}

// A secret is kept in a private file of the user's secrets directory and read
// back; one that others may read is refused.
TEST(CryptStatements, SecretsAreKeptPrivateAndRefusedWhenOthersMayReadThem) {
    Workspace dir;
    ProgramRun r = run(dir, ".es\n"
                            ".secret eet_heslo,h\n\"nalezeno '$strlen'\"\n"
                            ".sets h = \"Tajne-Heslo-9\"\n.secret eet_heslo,h,save\n"
                            ".sets h = \"\"\n.secret eet_heslo,h\n\"znovu '$strlen' 'h'\"\n"
                            "\"hotovo\"\nbye\n");
    ASSERT_TRUE(has_row(r.rows, "hotovo")) << joined(r.rows);
    EXPECT_EQ(shown(r, "nalezeno "), "0");
    EXPECT_EQ(shown(r, "znovu "), "1 Tajne-Heslo-9");
    struct stat st{};
    ASSERT_EQ(::stat(dir.file("secrets/eet_heslo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.file("secrets").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(dir.read("secrets/eet_heslo"), "Tajne-Heslo-9");
    ::chmod(dir.file("secrets/eet_heslo").c_str(), 0644);
    ProgramRun open = run(dir, ".secret eet_heslo,h\nbye\n");
    EXPECT_TRUE(has_row_starting(open.rows, error_row(44))) << joined(open.rows);
    ProgramRun path = run(dir, ".secret ../t.cmd,h\nbye\n");
    EXPECT_TRUE(has_row_starting(path.rows, error_row(16))) << joined(path.rows);
}

TEST(QrCode, PicturesReadBackWithZbar) {
    Workspace dir;
    ProgramRun r = run(dir, ".es\n.sets t = \"https://adisspr.mfcr.cz/eet?fik=3da06b64\"\n"
                            "#qrgen \"\"+t,kod.png\n"
                            "#qrgen \"Účtenka č. 7\",kod.bmp,6\n"
                            "\"hotovo\"\nbye\n");
    ASSERT_TRUE(has_row(r.rows, "hotovo")) << joined(r.rows);
    EXPECT_EQ(trimmed(shell(dir, "zbarimg -q --raw kod.png 2>/dev/null").out), "https://adisspr.mfcr.cz/eet?fik=3da06b64");
    EXPECT_EQ(trimmed(shell(dir, "zbarimg -q --raw kod.bmp 2>/dev/null").out), "Účtenka č. 7");
    EXPECT_EQ(dir.read("kod.png").substr(1, 3), "PNG");
    EXPECT_EQ(dir.read("kod.bmp").substr(0, 2), "BM");
}

}  // namespace
}  // namespace tarvo::crypt_e2e
