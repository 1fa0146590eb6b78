// Receipts end to end: throwaway certificates made with openssl
// (scripts/eet-certificates.sh), procedures run headless by the real
// program, a local stand-in of the receipts service (scripts/eet-standin.py)
// on loopback. Signatures are checked against openssl, the signed SOAP
// message with xmlsec1, the answers' codes against copies changed on purpose.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/codepages/code_page.h"
#include "tests/eet/procedure_results.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_certificates.h"

namespace tarvo::eet_e2e {
namespace {

using eet_tests::error_row;
using eet_tests::written;

using namespace test_support;

std::string script(const std::string& name) { return std::string(TARVO_SOURCE_DIR) + "/scripts/" + name; }

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// A shell command run in the workspace (through a script file, so it may
// change directory and use pipes), output and errors together.
CommandResult shell(const Workspace& dir, const std::string& command) {
    dir.write_bytes(".command.sh", "cd " + quoted(dir.path()) + " || exit 1\n" + command + "\n");
    return run_command("bash " + quoted(dir.file(".command.sh")));
}

// The certificates of scripts/eet-certificates.sh in the workspace (PKCS#12 password "eet").
std::string make_certificates(const Workspace& dir) {
    CommandResult r = run_command("bash " + quoted(script("eet-certificates.sh")) + " " + quoted(dir.path()) + " eet");
    return r.code == 0 ? std::string() : r.out;
}

// The stand-in of the receipts service; stopped when the object goes.
class StandIn {
public:
    explicit StandIn(const Workspace& dir) : dir_(dir) {
        port_file_ = dir.file("standin.port");
        process_ = std::make_unique<Running>(
            dir.path(),
            std::vector<std::string>{script("eet-standin.py"), port_file_, dir.file("server.pem"), dir.file("server.key"),
                                     dir.file("sluzba.pem"), dir.file("sluzba.key")},
            std::vector<std::string>{}, "/usr/bin/python3");
        ready_ = eventually([&] { return std::filesystem::exists(port_file_); }, 30);
        if (ready_) port_ = slurp(port_file_);
    }
    bool ready() const { return ready_; }
    const std::string& port() const { return port_; }
    std::string request(int n) const { return port_file_ + ".request-" + std::to_string(n) + ".xml"; }

private:
    const Workspace& dir_;
    std::string port_file_, port_;
    bool ready_ = false;
    std::unique_ptr<Running> process_;
};

HeadlessOptions options(const Workspace& dir, std::vector<std::string> environment = {}) {
    HeadlessOptions o;
    o.environment = {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                     "TARVO_EET_CA_FILE", "TARVO_CA_FILE=" + dir.file("koren.pem"),
                     "TARVO_SECRETS_DIR=" + dir.file("secrets")};
    o.environment.insert(o.environment.end(), environment.begin(), environment.end());
    o.seconds = 180;
    return o;
}

ProgramRun run(const Workspace& dir, const std::string& procedure, std::vector<std::string> environment = {}) {
    dir.write_text("t.cmd", procedure);
    return run_headless(dir, "\"bye\" CR", {"t"}, options(dir, std::move(environment)));
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// The value shown on the screen row that starts with `label`.
std::string shown(const ProgramRun& r, const std::string& label) {
    for (const std::string& row : r.rows)
        if (row.rfind(label, 0) == 0) return trimmed(row.substr(label.size()));
    return "<" + label + " not shown>";
}

constexpr const char* kReceiptData = "CZ00000019|273|/5546/RO24|0/6460/ZQ42|2016-08-05T00:30:12+02:00|34113.00";

// The PKCS#12 file becomes PEM: certificates with their attributes, subject
// and issuer lines, the key as PKCS#8 under AES-256 in a private file. The
// signatures of `.dgst` (over all of a file longer than 10,000 bytes, and the
// receipt's PKP) equal openssl's, BKP is SHA-1 of PKP, and the older DES-EDE3
// PEM form of the key gives the same signature.
TEST(EetReceipts, Pkcs12BecomesPemAndSignaturesMatchOpenssl) {
    Workspace dir;
    ASSERT_EQ(make_certificates(dir), "");
    std::string big;
    for (int i = 0; big.size() < 25000; ++i) big += "radek " + std::to_string(i) + "\r\n";
    dir.write_bytes("velky.txt", big);
    ASSERT_EQ(shell(dir, "openssl pkcs12 -in poplatnik.p12 -passin pass:eet -nocerts "
                          "-nodes -legacy | openssl rsa -des3 -traditional -passout pass:Stare-Heslo-2 -out stary.pem")
                  .code,
              0);
    ProgramRun r = run(dir, ".es\n.open #9 vysledky.txt\n"
                            ".pkcs12_pem poplatnik.p12,eet,Klic-Heslo-1,klic.pem\n"
                            ".dgst klic.pem,Klic-Heslo-1,velky.txt,Podpis\n"
                            ".datax #9 velky: 'podpis'\n"
                            ".open #1 pkp.txt\n"
                            ".datax #1 " + std::string(kReceiptData) + "\n"
                            ".close #1\n"
                            ".crypt_decode pkp.txt,pkp.dat,lines\n"
                            ".dgst klic.pem,\"Klic-\"+\"Heslo-1\",pkp.dat,pkp\n"
                            ".datax #9 pkp: 'pkp'\n"
                            ".open #1 pkp.b64\n.datax #1 'pkp'\n.close #1\n"
                            ".crypt_decode pkp.b64,pkp.bin\n"
                            ".crypt_hash sha1,pkp.bin,bkp\n"
                            ".datax #9 bkp: 'bkp'\n"
                            ".dgst stary.pem,Stare-Heslo-2,pkp.dat,stary\n"
                            ".datax #9 stary: 'stary'\n.close #9\n"
                            "\"hotovo\"\nbye\n");
    ASSERT_TRUE(has_row(r.rows, "hotovo")) << joined(r.rows);
    std::string pem = dir.read("klic.pem");
    for (const char* part : {"Bag Attributes\n    localKeyID: ", "    friendlyName: CZ00000019\n",
                             "subject=/C=CZ/CN=CZ00000019\nissuer=/C=CZ/CN=Zkusebni koren EET\n-----BEGIN CERTIFICATE-----",
                             "subject=/C=CZ/CN=Zkusebni koren EET\n",
                             "Key Attributes: <No Attributes>\n-----BEGIN ENCRYPTED PRIVATE KEY-----\n"})
        EXPECT_NE(pem.find(part), std::string::npos) << part << "\n" << pem;
    struct stat st{};
    ASSERT_EQ(::stat(dir.file("klic.pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(dir.exists("ettv.dat"));
    CommandResult cipher = shell(dir, "sed -n '/BEGIN ENCRYPTED/,$p' klic.pem | openssl asn1parse");
    EXPECT_NE(cipher.out.find("aes-256-cbc"), std::string::npos) << cipher.out;
    ASSERT_EQ(shell(dir, "openssl pkey -in klic.pem -passin pass:Klic-Heslo-1 -out plain.key").code, 0);
    std::string expected_big =
        trimmed(shell(dir, "openssl dgst -sha256 -sign plain.key velky.txt | base64 -w0").out);
    EXPECT_EQ(written(dir, "velky: "), expected_big);
    dir.write_bytes("data.txt", kReceiptData);
    std::string pkp = trimmed(shell(dir, "openssl dgst -sha256 -sign plain.key data.txt | base64 -w0").out);
    EXPECT_EQ(written(dir, "pkp: "), pkp);
    EXPECT_EQ(written(dir, "stary: "), pkp);
    std::string sha1 =
        trimmed(shell(dir, "openssl dgst -sha256 -sign plain.key data.txt | openssl dgst -sha1 -r | cut -c1-40").out);
    for (char& c : sha1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(written(dir, "bkp: "), sha1);
}

// Each failure has its number and writes nothing.
TEST(EetReceipts, FailuresHaveTheirNumbersAndWriteNothing) {
    Workspace dir;
    ASSERT_EQ(make_certificates(dir), "");
    ProgramRun made = run(dir, ".pkcs12_pem poplatnik.p12,eet,Klic-Heslo-1,klic.pem\n\"hotovo\"\nbye\n");
    ASSERT_TRUE(has_row(made.rows, "hotovo")) << joined(made.rows);
    std::string key = dir.read("klic.pem");
    dir.write_bytes("useknuty.pem", key.substr(0, key.find("-----END ENCRYPTED")));
    dir.write_bytes("data.txt", "abc");
    dir.write_bytes("nic.p12", "toto neni PKCS#12");
    struct Case {
        std::string statement;
        int error;
    } cases[] = {
        {".pkcs12_pem poplatnik.p12,spatne,Heslo-1,novy.pem", 425},
        {".pkcs12_pem nic.p12,eet,Heslo-1,novy.pem", 423},
        {".pkcs12_pem poplatnik.p12,eet,\"\",novy.pem", 16},
        {".pkcs12_pem chybi.p12,eet,Heslo-1,novy.pem", 44},
        {".dgst klic.pem,Spatne-Heslo,data.txt,podpis", 425},
        {".dgst useknuty.pem,Klic-Heslo-1,data.txt,podpis", 424},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        ProgramRun r = run(dir, ".sets podpis = \"puvodni\"\n" + c.statement + "\n\"podpis 'podpis'\"\nbye\n");
        EXPECT_TRUE(has_row_starting(r.rows, error_row(c.error))) << joined(r.rows);
        EXPECT_FALSE(dir.exists("novy.pem"));
    }
}

// The sample procedure of demo/ registers a receipt with the stand-in: the
// message it signed passes xmlsec1, the stand-in's checks of PKP and BKP, and
// the answer it verified passes xmlsec1 too.
TEST(EetReceipts, DemoProcedureRegistersAReceiptCheckedByXmlsec) {
    Workspace dir;
    ASSERT_EQ(make_certificates(dir), "");
    StandIn standin(dir);
    ASSERT_TRUE(standin.ready());
    std::filesystem::create_directories(dir.file("secrets"));
    std::filesystem::permissions(dir.file("secrets"), std::filesystem::perms::owner_all);
    ASSERT_EQ(shell(dir, "umask 077 && printf eet > secrets/eet_p12 && "
                          "printf Demo-Heslo-3 > secrets/eet_pem").code,
              0);
    dir.write_bytes("eet.adr", "127.0.0.1:" + standin.port() + "\r\n");
    std::filesystem::copy_file(std::string(TARVO_SOURCE_DIR) + "/demo/eet.cmd", dir.file("eet.cmd"));
    ProgramRun r = run_headless(dir, "\"bye\" CR", {"eet"}, options(dir));
    EXPECT_TRUE(has_row(r.rows, "Ověření podepsané odpovědi: kód 0")) << joined(r.rows);
    EXPECT_TRUE(has_row_starting(r.rows, "FIK: ")) << joined(r.rows);
    EXPECT_EQ(shown(r, "FIK: ").size(), 39u) << joined(r.rows);
    ASSERT_TRUE(std::filesystem::exists(standin.request(1)));
    CommandResult request = run_command("xmlsec1 --verify --pubkey-cert-pem " + quoted(dir.file("poplatnik.cert.pem")) +
                                        " --id-attr:Id http://schemas.xmlsoap.org/soap/envelope/:Body " +
                                        quoted(standin.request(1)));
    EXPECT_EQ(request.code, 0) << request.out;
    CommandResult answer = run_command("xmlsec1 --verify --pubkey-cert-pem " + quoted(dir.file("sluzba.pem")) +
                                       " --id-attr:Id http://schemas.xmlsoap.org/soap/envelope/:Body " +
                                       quoted(dir.file("odpoved.xml")));
    EXPECT_EQ(answer.code, 0) << answer.out;
    EXPECT_NE(dir.read("odpoved.xml").find(shown(r, "FIK: ")), std::string::npos);
}

// scripts/demo-eet.sh, as the README shows it: its own certificates, secrets
// and stand-in, the receipt confirmed and the answer verified.
TEST(EetReceipts, DemoScriptShowsTheConfirmedReceipt) {
    CommandResult r = run_command("env -u TARVO_EET_CA_FILE TARVO_PROGRAM=" + quoted(program_path()) + " bash " +
                                  quoted(script("demo-eet.sh")));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("EET: registrace ukázkové účtenky"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Ověření podepsané odpovědi: kód 0\nFIK: "), std::string::npos) << r.out;
}

// A signed answer of the stand-in, checked as it came and changed in each of
// the ways the result codes name; its token's public key equals openssl's.
TEST(EetAnswers, ChangedOrUntrustedAnswersGiveTheirCodes) {
    Workspace dir;
    ASSERT_EQ(make_certificates(dir), "");
    StandIn standin(dir);
    ASSERT_TRUE(standin.ready());
    // A message the stand-in confirms: the demo's, made by the program.
    std::filesystem::create_directories(dir.file("secrets"));
    ASSERT_EQ(shell(dir, "chmod 700 secrets && umask 077 && printf eet > "
                          "secrets/eet_p12 && printf Demo-Heslo-3 > secrets/eet_pem").code,
              0);
    dir.write_bytes("eet.adr", "127.0.0.1:" + standin.port() + "\r\n");
    std::filesystem::copy_file(std::string(TARVO_SOURCE_DIR) + "/demo/eet.cmd", dir.file("eet.cmd"));
    ProgramRun sent = run_headless(dir, "\"bye\" CR", {"eet"}, options(dir));
    std::string answer = dir.read("odpoved.xml");
    ASSERT_NE(answer.find("Potvrzeni"), std::string::npos) << answer << joined(sent.rows);

    auto changed = [&](const std::string& from, const std::string& to) {
        std::string a = answer;
        std::size_t at = a.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) a.replace(at, from.size(), to);
        return a;
    };
    auto without = [&](const std::string& open, const std::string& close) {
        std::string a = answer;
        std::size_t start = a.find(open), end = a.find(close, start);
        EXPECT_TRUE(start != std::string::npos && end != std::string::npos) << open;
        if (start != std::string::npos && end != std::string::npos) a.erase(start, end + close.size() - start);
        return a;
    };
    // Signature values whose RSA operation fails (a number above any 2048-bit
    // modulus) or gives no PKCS#1 block (the number 2).
    auto with_signature = [&](const std::string& base64) {
        std::size_t at = answer.find("<ds:SignatureValue>") + 19;
        std::string a = answer;
        a.replace(at, answer.find('<', at) - at, base64);
        return a;
    };
    // A token whose certificate has no RSA key.
    ASSERT_EQ(shell(dir, "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=ec "
                         "-keyout ec.key -out ec.pem -days 2 && openssl x509 -in ec.pem -outform DER | base64 -w0 > ec.b64")
                  .code,
              0);
    std::size_t token_at = answer.find("X509-1\">") + 8;
    std::string ec_token = answer;
    ec_token.replace(token_at, answer.find('<', token_at) - token_at, dir.read("ec.b64"));
    std::string all_ones(344, '/'), two(340, 'A');
    all_ones.replace(342, 2, "==");
    two += "Ag==";
    std::size_t fik = answer.find("fik=\"") + 5;
    std::string body_changed = answer;
    body_changed[fik] = body_changed[fik] == 'a' ? 'b' : 'a';
    struct Case {
        std::string name, answer, roots;
        int code;
    } cases[] = {
        {"valid", answer, "koren.pem", 0},
        {"another root", answer, "cizi_koren.pem", 30},
        {"signed info", changed("xmlenc#sha256", "xmlenc#sha255"), "koren.pem", 4},
        {"body", body_changed, "koren.pem", 24},
        {"no token", without("<wsse:BinarySecurityToken", "</wsse:BinarySecurityToken>"), "koren.pem", 1},
        {"no signature value", without("<ds:SignatureValue>", "</ds:SignatureValue>"), "koren.pem", 2},
        {"no bkp", changed(" bkp=\"", " xbkp=\""), "koren.pem", 20},
        {"body renamed", changed("wsu:Id=\"Body-", "wsu:Id=\"Jinde-"), "koren.pem", 24},
        {"not xml", "<soapenv:Envelope", "koren.pem", 1},
        {"no rsa key", ec_token, "koren.pem", 3},
        {"no signed info", without("<ds:SignedInfo>", "</ds:SignedInfo>"), "koren.pem", 3},
        {"rsa fails", with_signature(all_ones), "koren.pem", 9},
        {"no pkcs1 block", with_signature(two), "koren.pem", 11},
        {"signature too long", changed("<ds:SignatureValue>", "<ds:SignatureValue>AAAAAAAA"), "koren.pem", 7},
    };
    std::string procedure = ".es\n";
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "odp" + std::to_string(++n) + ".xml";
        dir.write_bytes(name, c.answer);
        procedure += ".verify " + name + "," + c.roots + "\n\"kod " + std::to_string(n) + ": '$strlen'\"\n";
    }
    procedure += ".pubkey odp1.xml,sluzba.pub\n\"pubkey '$strlen'\"\n.pubkey eet.adr,nic.pub\n\"bez tokenu '$strlen'\"\n";
    procedure += "\"hotovo\"\nbye\n";
    ProgramRun r = run(dir, procedure);
    ASSERT_TRUE(has_row(r.rows, "hotovo")) << joined(r.rows);
    n = 0;
    for (const Case& c : cases) EXPECT_EQ(shown(r, "kod " + std::to_string(++n) + ": "), std::to_string(c.code)) << c.name;
    std::string expected = run_command("openssl x509 -in " + quoted(dir.file("sluzba.pem")) + " -pubkey -noout").out;
    EXPECT_EQ(dir.read("sluzba.pub"), expected);
    EXPECT_EQ(shown(r, "pubkey "), "1");
    EXPECT_EQ(shown(r, "bez tokenu "), "0");
    EXPECT_FALSE(dir.exists("nic.pub"));
    // The roots may also come from the setting.
    ProgramRun setting = run(dir, ".es\n.verify odp1.xml\n\"kod: '$strlen'\"\nbye\n",
                             {"TARVO_EET_CA_FILE=" + dir.file("koren.pem")});
    EXPECT_EQ(shown(setting, "kod: "), "0") << joined(setting.rows);
}

// eett(0) is now and eett(v) the date-time value v (a day code: its
// midnight), as the receipts' local time with its offset; eett(-1) a fresh
// random identifier.
TEST(EetReceipts, EettGivesReceiptTimesAndMessageIdentifiers) {
    Workspace dir;
    ProgramRun r = run(dir, ".es\n"
                            ".sets a = eett(dati(dmr(5,8,2016),0,30,12,0))\n\"leto 'a'\"\n"
                            ".sets b = eett(dati(dmr(5,1,2016),23,59,59,0))\n\"zima 'b'\"\n"
                            ".sets u = eett(-1)\n.sets v = eett(-1)\n\"id 'u'\"\n\"id2 'v'\"\n"
                            ".sets t = eett(0)\n\"ted 't'\"\n"
                            ".sets d = eett(dmr(29,2,2016))\n\"den 'd'\"\n"
                            "\"hotovo\"\nbye\n",
                        {"TZ=Europe/Prague"});
    ASSERT_TRUE(has_row(r.rows, "hotovo")) << joined(r.rows);
    EXPECT_EQ(shown(r, "leto "), "2016-08-05T00:30:12+02:00");
    EXPECT_EQ(shown(r, "zima "), "2016-01-05T23:59:59+01:00");
    std::string u = shown(r, "id "), v = shown(r, "id2 ");
    EXPECT_EQ(u.size(), 36u);
    EXPECT_EQ(u[14], '4');
    EXPECT_NE(u, v);
    EXPECT_EQ(shown(r, "ted ").size(), 25u);
    EXPECT_EQ(shown(r, "den "), "2016-02-29T00:00:00+01:00");
}

}  // namespace
}  // namespace tarvo::eet_e2e
