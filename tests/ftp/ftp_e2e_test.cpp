// The FTP and SFTP statements end to end: procedures run headless against
// servers the test starts on loopback and stops: pyftpdlib with explicit TLS
// from a CA the test makes with openssl, and an asyncssh SFTP server with a
// host key made by ssh-keygen. What arrived is checked in the servers'
// folders and logs, what came back in the files the procedures wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/codepages/code_page.h"
#include "tests/support/file_bytes.h"
#include "tests/support/server_certificates.h"
#include "tests/support/program_run.h"
#include "tests/support/test_certificates.h"

namespace tarvo::ftp_e2e {
namespace {

using namespace test_support;

// The password for jan, handed to every server script through TARVO_TEST_FTP_PASSWORD;
// expect_no_password_in searches every file the run left for this exact string.
constexpr const char* kPassword = "Tajne-Heslo-77";

// A server script of this folder serving `root`; stopped when the object goes.
class Server {
public:
    // Runs the script with python3 in its own folder, with the script's path, the port file and
    // the root, then `extra`; the script is expected to write the port it listens on into the port
    // file.
    Server(const Workspace& dir, const std::string& name, const std::string& script, std::vector<std::string> extra) {
        std::string folder = dir.file(name);
        root_ = folder + "/root";
        std::filesystem::create_directories(root_);
        port_file_ = folder + "/port";
        std::vector<std::string> args{std::string(TARVO_SOURCE_DIR) + "/tests/ftp/" + script, port_file_, root_};
        args.insert(args.end(), extra.begin(), extra.end());
        process_ = std::make_unique<Running>(folder, args,
                                             std::vector<std::string>{std::string("TARVO_TEST_FTP_PASSWORD=") + kPassword},
                                             "/usr/bin/python3");
        // ready_ stays false and port_ empty when no port file appears in time, so each test
        // checks ready() before it uses port().
        ready_ = eventually([&] { return std::filesystem::exists(port_file_); }, 30);
        if (ready_) port_ = slurp(port_file_);
    }
    bool ready() const { return ready_; }
    const std::string& port() const { return port_; }
    // An empty name gives the root itself; any other name is joined below it with "/", for example
    // root("sklad/cenik.bin").
    std::string root(const std::string& name = {}) const { return name.empty() ? root_ : root_ + "/" + name; }
    // The log lies beside the port file with ".log" added; when there is none the result is empty,
    // so a find on it reports nothing found, and the error_code overload keeps exists from
    // throwing.
    std::string log() const {
        std::error_code e;
        return std::filesystem::exists(port_file_ + ".log", e) ? slurp(port_file_ + ".log") : "";
    }

private:
    std::string port_file_, port_, root_;
    bool ready_ = false;
    std::unique_ptr<Running> process_;
};

// Every procedure starts with .es and an empty text adr, which the getdir statements later fill
// before it is printed.
ProgramRun run(const Workspace& dir, const std::string& procedure, const std::vector<std::string>& environment = {}) {
    dir.write_bytes("t.cmd", from_utf8(".es\n.sets adr = \"\"\n" + procedure));
    HeadlessOptions options;
    // The settings the tests vary, proxy variables among them, are listed by name alone; each
    // caller's NAME=value entries are appended after them.
    options.environment = {"TARVO_CA_FILE", "TARVO_FTP_PLAIN_PASSWORD", "TARVO_SSH_KNOWN_HOSTS",
                           "TARVO_SSH_TRUST_NEW", "TARVO_SSH_KEY", "ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    // The run may take up to 120 seconds, enough for the 150,000-byte transfers and the 30-second
    // limits the procedures give.
    options.seconds = 120;
    // The keys type "bye" at the command line, so the program still ends when an error stops the
    // procedure before its own bye.
    return run_headless(dir, "\"bye\" CR", {"t"}, options);
}

// Pads to three digits: 44 gives "Chyba číslo 044", 382 stays "Chyba číslo 382"; a number of four
// or more digits is not padded.
std::string error_row(int number) {
    std::string digits = std::to_string(number);
    return "Chyba číslo " + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

// Every file the run left (the servers' folders included) is free of the
// password; the procedure and the keys hold it as the test wrote them, and a
// line typed at the command line stays on the screen as it was typed.
void expect_no_password_in(const std::string& folder, bool typed = false) {
    // Walks the workspace recursively; directories and the three exempt files are skipped before
    // any file is read.
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name == "t.cmd" || name == "run.keys" || (typed && name == "screen.txt")) continue;
        EXPECT_EQ(slurp(e.path().string()).find(kPassword), std::string::npos) << e.path();
    }
}

// The server's certificates (tests/support/server_certificates.h).
struct Certificates : test_support::ServerCertificates {
    explicit Certificates(const Workspace& dir) : ServerCertificates(dir.path()) {}
};

// Byte i is (i*7 + i/251) & 0xFF: i=1 gives 7, i=251 gives (1757+1) & 0xFF = 222, so the bytes
// take a different turn every 251 bytes instead of repeating every 256.
std::string binary_content(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 7 + i / 251) & 0xFF));
    return s;
}

// Members are built in declaration order: dir_ first, then the certificates written into it, then
// the server that is started with srv.pem and srv.key, so these three declarations must keep their
// order.
class FtpStatements : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(certs_.failure, "");
        ASSERT_TRUE(server_.ready());
    }
    std::string open() const { return ".openftp localhost,jan," + std::string(kPassword) + "," + server_.port() + "\n"; }
    // The test's CA is trusted only through this setting; without it the open fails with 380.
    std::vector<std::string> trust() const { return {"TARVO_CA_FILE=" + dir_.file("ca.pem")}; }

    Workspace dir_;
    Certificates certs_{dir_};
    Server server_{dir_, "srv", "ftp_server.py", {dir_.file("srv.pem"), dir_.file("srv.key")}};
};

TEST_F(FtpStatements, TransfersListsRenamesAndFoldersOverTls) {
    // 150,000 bytes plus three more make 150,003, the size the listing must show; the file must
    // come back and arrive unchanged, CR LF and the last byte included.
    std::string content = binary_content(150000) + "\r\n\x1A";
    dir_.write_bytes("data.bin", content);
    dir_.write_bytes("empty.txt", "");
    // The procedure makes and enters sklad, uploads, downloads back, renames, lists with a mask
    // and by path, deletes, removes podadr and goes up again, printing the folder before and
    // after.
    ProgramRun r = run(dir_, open() +
                                 ".mdftp sklad\n"
                                 ".cdftp sklad\n"
                                 ".getdirftp adr\n\"adresar 'adr'\"\n"
                                 ".writeftp data.bin,data.bin\n"
                                 ".writeftp empty.txt,prazdny.txt,30\n"
                                 ".writeftp empty.txt,ceník.txt\n"
                                 ".readftp data.bin,zpet.bin,30\n"
                                 ".rnftp data.bin,cenik.bin\n"
                                 ".mdftp podadr\n"
                                 ".dirftp *.bin,vypis1.txt\n"
                                 ".dirftp /sklad,vypis2.txt\n"
                                 ".delftp prazdny.txt\n"
                                 ".rdftp podadr\n"
                                 ".cdftp ..\n"
                                 ".getdirftp adr\n\"nahore 'adr'\"\n"
                                 ".closeftp\n"
                                 "\"hotovo\"\nbye\n",
                       trust());
    EXPECT_TRUE(has_row(r.rows, "hotovo")) << joined(r.rows);
    // getdirftp stores the server's current folder in adr, which the quoted line prints.
    EXPECT_TRUE(has_row(r.rows, "adresar /sklad")) << joined(r.rows);
    EXPECT_TRUE(has_row(r.rows, "nahore /")) << joined(r.rows);
    EXPECT_TRUE(slurp(server_.root("sklad/cenik.bin")) == content);
    EXPECT_TRUE(dir_.read("zpet.bin") == content);
    EXPECT_FALSE(std::filesystem::exists(server_.root("sklad/prazdny.txt")));
    EXPECT_FALSE(std::filesystem::exists(server_.root("sklad/podadr")));
    // One line per entry: a file with its size, a folder marked "-".
    std::string one = dir_.read("vypis1.txt");
    // Each line starts with a space and the size is right-aligned in 12 characters; the mask *.bin
    // leaves podadr out of the first listing.
    EXPECT_EQ(one.substr(0, 1), " ") << one;
    EXPECT_NE(one.find("      150003 cenik.bin\r\n"), std::string::npos) << one;
    EXPECT_EQ(one.find("podadr"), std::string::npos) << one;
    std::string two = dir_.read("vypis2.txt");
    EXPECT_NE(two.find("cenik.bin\r\n"), std::string::npos) << two;
    EXPECT_NE(two.find("prazdny.txt\r\n"), std::string::npos) << two;
    // A folder line starts with "-" directly after the previous line's CR LF.
    EXPECT_NE(two.find("\r\n-"), std::string::npos) << two;
    EXPECT_NE(two.find("podadr\r\n"), std::string::npos) << two;
    // Names go to the server in UTF-8 and come back in the program's code page.
    EXPECT_TRUE(std::filesystem::exists(server_.root("sklad/ceník.txt")));
    // The listing file is in the program's code page, so the expected UTF-8 text is converted
    // before the search.
    EXPECT_NE(two.find(from_utf8("           0 ceník.txt\r\n")), std::string::npos) << two;
    // The login went over TLS.
    EXPECT_NE(server_.log().find("{\"user\": \"jan\", \"tls\": true}"), std::string::npos) << server_.log();
    EXPECT_EQ(server_.log().find("\"tls\": false"), std::string::npos) << server_.log();
    expect_no_password_in(dir_.path());
}

// A connection the server dropped, or an upload it refused before any byte
// went, is made again once, in the folder the procedure had changed to.
TEST_F(FtpStatements, UploadAfterTheServerDroppedTheConnectionReconnects) {
    std::filesystem::create_directories(server_.root("sklad"));
    dir_.write_bytes("a.txt", "obsah\r\n");
    ProgramRun r = run(dir_, open() + ".cdftp sklad\n.mdftp odpoj\n.writeftp a.txt,a.txt\n"
                                      ".writeftp a.txt,jednou.txt\n\"hotovo\"\nbye\n", trust());
    EXPECT_TRUE(has_row(r.rows, "hotovo")) << joined(r.rows);
    // The upload after the drop lands in sklad, the folder changed to before the connection was
    // made again.
    EXPECT_EQ(slurp(server_.root("sklad/a.txt")), "obsah\r\n");
    // A refused upload is tried once more on a new connection.
    EXPECT_EQ(slurp(server_.root("sklad/jednou.txt")), "obsah\r\n");
}

// Each failure with its number and the name; a download that failed leaves
// the local file as it was; a failed open leaves no connection.
TEST_F(FtpStatements, FailuresHaveTheirNumbers) {
    // existuje lets .mdftp fail on an existing folder, and pomalu.txt is the file read with a
    // 2-second limit; the second server uses self.pem and self.key, and with only ca.pem trusted
    // its open must fail with 380.
    std::filesystem::create_directories(server_.root("existuje"));
    std::ofstream(server_.root("pomalu.txt")) << "nikdy";
    Server self(dir_, "self", "ftp_server.py", {dir_.file("self.pem"), dir_.file("self.key")});
    ASSERT_TRUE(self.ready());
    // A wrong password: the open fails with 380 and the .cdftp after it is never reached.
    std::string wrong = ".openftp localhost,jan,spatne-heslo," + server_.port() + "\n";
    // Each case expects the error number as a screen row, `detail` somewhere on the screen when it
    // is not empty, and gets `environment` as its settings; cases without trust() show that an
    // untrusted CA fails the open.
    struct Case {
        std::string procedure;
        int error;
        std::string detail;
        std::vector<std::string> environment;
    } cases[] = {
        {".cdftp sklad\n", 382, "", {}},
        {open() + ".closeftp\n.delftp a.txt\n", 382, "", trust()},
        {".openftp localhost,jan,x,1\n", 380, "localhost", {}},
        {".openftp nikde.invalid,jan,x\n", 380, "nikde.invalid", {}},
        {open(), 380, "localhost", {}},  // the CA is not trusted
        {".openftp localhost,jan,x," + self.port() + "\n", 380, "", trust()},
        {".openftp 127.0.0.1,jan,x," + server_.port() + "\n", 380, "", trust()},  // name not in the certificate
        {wrong + ".cdftp existuje\n", 380, "", trust()},
        {open() + ".cdftp chybi\n", 129, "chybi", trust()},
        {open() + ".mdftp existuje\n", 129, "existuje", trust()},
        {open() + ".rdftp chybi\n", 129, "chybi", trust()},
        {open() + ".delftp chybi.txt\n", 381, "chybi.txt", trust()},
        {open() + ".rnftp chybi.txt,jine.txt\n", 383, "chybi.txt", trust()},
        {open() + ".readftp chybi.txt,out.txt\n", 44, "chybi.txt", trust()},
        {open() + ".writeftp nemam.txt,x.txt\n", 44, "nemam.txt", trust()},
        {open() + ".readftp pomalu.txt,out.txt,2\n", 44, "pomalu.txt", trust()},
        {open() + ".cdftp \"a\"+char(13)+char(10)+\"DELE x\"\n", 16, "", trust()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procedure);
        // out.txt is reset before each case, so a failed download that touched it shows up in the
        // check below.
        dir_.write_bytes("out.txt", "stary obsah");
        ProgramRun r = run(dir_, c.procedure + "\"konec\"\nbye\n", c.environment);
        EXPECT_TRUE(has_row_starting(r.rows, error_row(c.error))) << joined(r.rows);
        if (!c.detail.empty()) {
            EXPECT_NE(joined(r.rows).find(c.detail), std::string::npos) << joined(r.rows);
        }
        // "konec" must never be printed: each failure stops the procedure before its last line.
        EXPECT_FALSE(has_row(r.rows, "konec")) << joined(r.rows);
        EXPECT_EQ(dir_.read("out.txt"), "stary obsah");
    }
    // The failed .mdftp existuje left the existing folder in place.
    EXPECT_TRUE(std::filesystem::exists(server_.root("existuje")));
    expect_no_password_in(dir_.path());
}

// A server without TLS gets a password only when the setting allows it; an
// anonymous login needs no allowance. This server has no machine listing:
// a listing gives the names alone.
TEST(FtpPlainServer, PasswordGoesInTheClearOnlyWhenAllowed) {
    Workspace dir;
    // No certificate arguments and --no-mlsd: a server without TLS and without machine listing.
    Server server(dir, "srv", "ftp_server.py", {"--no-mlsd"});
    ASSERT_TRUE(server.ready());
    std::ofstream(server.root("a.txt")) << "verejne";
    std::string login = ".openftp 127.0.0.1,jan," + std::string(kPassword) + "," + server.port() + "\n";
    // Without the setting the open fails with 380 and names TLS, and the server log never shows
    // jan, so not even the user name went out.
    ProgramRun refused = run(dir, login + "\"konec\"\nbye\n");
    EXPECT_TRUE(has_row_starting(refused.rows, error_row(380))) << joined(refused.rows);
    EXPECT_NE(joined(refused.rows).find("TLS"), std::string::npos) << joined(refused.rows);
    EXPECT_EQ(server.log().find("jan"), std::string::npos) << server.log();

    ProgramRun allowed = run(dir, login + ".readftp a.txt,a1.txt\n\"hotovo\"\nbye\n", {"TARVO_FTP_PLAIN_PASSWORD=1"});
    EXPECT_TRUE(has_row(allowed.rows, "hotovo")) << joined(allowed.rows);
    EXPECT_EQ(dir.read("a1.txt"), "verejne");

    std::ofstream(server.root("b.dat")) << "jiny";
    // Empty user and password log in anonymously, which the log shows as user anonymous.
    ProgramRun anonymous = run(dir, ".openftp 127.0.0.1,,," + server.port() +
                                        "\n.readftp a.txt,a2.txt\n.dirftp *.txt,vypis.txt\n\"hotovo\"\nbye\n");
    EXPECT_TRUE(has_row(anonymous.rows, "hotovo")) << joined(anonymous.rows);
    EXPECT_EQ(dir.read("a2.txt"), "verejne");
    // Without machine listing, 1+19+1+12+1 spaces stand before the name; the fields that need data
    // from the machine listing stay blank.
    EXPECT_EQ(dir.read("vypis.txt"), std::string(" ") + std::string(19, ' ') + " " + std::string(12, ' ') + " a.txt\r\n");
    EXPECT_NE(server.log().find("\"user\": \"anonymous\""), std::string::npos) << server.log();
    expect_no_password_in(dir.path());
}

// An SFTP server with an ed25519 host key; known_hosts names it unless the
// test wants it unknown.
class SftpStatements : public ::testing::Test {
protected:
    void SetUp() override {
        // Keys with an empty passphrase; hostkey is the server's, otherkey serves as a changed
        // key. The server is made only after hostkey exists, hence the unique_ptr.
        ASSERT_EQ(run_command("ssh-keygen -q -t ed25519 -N '' -f '" + dir_.file("hostkey") + "'").code, 0);
        ASSERT_EQ(run_command("ssh-keygen -q -t ed25519 -N '' -f '" + dir_.file("otherkey") + "'").code, 0);
        server_ = std::make_unique<Server>(dir_, "srv", "sftp_server.py", std::vector<std::string>{dir_.file("hostkey")});
        ASSERT_TRUE(server_->ready());
    }
    // known_hosts with `key`'s public half for the server.
    void know(const std::string& key) const {
        // One known_hosts line in the "[host]:port key" form for a non-default port, followed by
        // the whole .pub content.
        dir_.write_bytes("known_hosts", "[127.0.0.1]:" + server_->port() + " " + slurp(dir_.file(key + ".pub")));
    }
    std::vector<std::string> settings(std::vector<std::string> more = {},
                                      const std::string& known_hosts = "known_hosts") const {
        // Appends the known_hosts path to the caller's settings; the path may name a file that
        // does not exist yet.
        more.push_back("TARVO_SSH_KNOWN_HOSTS=" + dir_.file(known_hosts));
        return more;
    }
    std::string open(const std::string& password = kPassword) const {
        return ".opensftp 127.0.0.1:" + server_->port() + ",jan," + password + ",30\n";
    }

    Workspace dir_;
    std::unique_ptr<Server> server_;
};

TEST_F(SftpStatements, TransfersListsRenamesAndFolders) {
    know("hostkey");
    std::string content = binary_content(60000);
    dir_.write_bytes("data.bin", content);
    dir_.write_bytes("empty.txt", "");
    ProgramRun r = run(dir_, open() +
                                 ".mdsftp sklad\n"
                                 ".cdsftp sklad\n"
                                 ".getdirsftp adr\n\"adresar 'adr'\"\n"
                                 ".writesftp data.bin,data.bin\n"
                                 ".writesftp empty.txt,prazdny.txt,30\n"
                                 ".readsftp data.bin,zpet.bin,30\n"
                                 ".rnsftp data.bin,cenik.bin\n"
                                 ".mdsftp podadr\n"
                                 ".dirsftp .,vypis.txt\n"
                                 ".delsftp prazdny.txt\n"
                                 ".rdsftp podadr\n"
                                 ".cdsftp ..\n"
                                 ".getdirsftp adr\n\"nahore 'adr'\"\n"
                                 ".closesftp\n"
                                 "\"hotovo\"\nbye\n",
                       settings());
    EXPECT_TRUE(has_row(r.rows, "hotovo")) << joined(r.rows);
    EXPECT_TRUE(has_row(r.rows, "adresar /sklad")) << joined(r.rows);
    EXPECT_TRUE(has_row(r.rows, "nahore /")) << joined(r.rows);
    EXPECT_TRUE(slurp(server_->root("sklad/cenik.bin")) == content);
    EXPECT_TRUE(dir_.read("zpet.bin") == content);
    EXPECT_FALSE(std::filesystem::exists(server_->root("sklad/prazdny.txt")));
    EXPECT_FALSE(std::filesystem::exists(server_->root("sklad/podadr")));
    std::string listing = dir_.read("vypis.txt");
    // Sizes are right-aligned in 12 characters, as in the FTP listing: 60000 behind 7 spaces, 0
    // behind 11.
    EXPECT_NE(listing.find("       60000 cenik.bin\r\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("           0 prazdny.txt\r\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\r\n-"), std::string::npos) << listing;
    EXPECT_NE(listing.find("podadr\r\n"), std::string::npos) << listing;
    // 60,000 bytes go as three writes of 28,672, 28,672 and 2,656 bytes.
    std::string log = server_->log();
    // The third offset is 2 × 28,672 = 57,344, and 60,000 − 57,344 leaves 2,656.
    EXPECT_NE(log.find("\"offset\": 0, \"length\": 28672"), std::string::npos) << log;
    EXPECT_NE(log.find("\"offset\": 28672, \"length\": 28672"), std::string::npos) << log;
    EXPECT_NE(log.find("\"offset\": 57344, \"length\": 2656"), std::string::npos) << log;
    // The client says what it is.
    EXPECT_NE(log.find("\"client\": \"SSH-2.0-libssh2_"), std::string::npos) << log;
    expect_no_password_in(dir_.path());
}

// An unknown server is refused unless first use may be trusted, which is
// said and remembered; a changed key is always refused.
TEST_F(SftpStatements, HostKeysAreChecked) {
    // No known_hosts at all: the open fails with 380, the screen shows the SHA256 fingerprint, no
    // file is made and the log shows no authentication.
    ProgramRun unknown = run(dir_, open() + "\"konec\"\nbye\n", settings());
    EXPECT_TRUE(has_row_starting(unknown.rows, error_row(380))) << joined(unknown.rows);
    EXPECT_NE(joined(unknown.rows).find("SHA256:"), std::string::npos) << joined(unknown.rows);
    EXPECT_FALSE(dir_.exists("known_hosts"));
    EXPECT_EQ(server_->log().find("\"event\": \"auth\""), std::string::npos) << "no password sent to an unknown server";

    // The file and its folder are made for the first known host.
    ProgramRun first = run(dir_, open() + ".getdirsftp adr\n\"hotovo 'adr'\"\nbye\n",
                           settings({"TARVO_SSH_TRUST_NEW=1"}, "ssh/known_hosts"));
    EXPECT_TRUE(has_row(first.rows, "hotovo /")) << joined(first.rows);
    EXPECT_NE(joined(first.rows).find("Nový klíč serveru 127.0.0.1"), std::string::npos) << joined(first.rows);
    std::string stored = dir_.read("ssh/known_hosts");
    // The stored file is copied to known_hosts, so the next run with plain settings() must accept
    // the server.
    dir_.write_bytes("known_hosts", stored);
    std::string key = slurp(dir_.file("hostkey.pub"));
    // key.rfind(' ') cuts off the .pub file's last field, so only the key type and the key itself
    // are compared.
    EXPECT_NE(stored.find("[127.0.0.1]:" + server_->port() + " " + key.substr(0, key.rfind(' '))), std::string::npos)
        << stored;
    ProgramRun known = run(dir_, open() + "\"hotovo\"\nbye\n", settings());
    EXPECT_TRUE(has_row(known.rows, "hotovo")) << joined(known.rows);

    // known_hosts now names otherkey for this server; even with TARVO_SSH_TRUST_NEW the open fails
    // and the file gains no entry for the real key.
    know("otherkey");
    ProgramRun changed = run(dir_, open() + "\"konec\"\nbye\n", settings({"TARVO_SSH_TRUST_NEW=1"}));
    EXPECT_TRUE(has_row_starting(changed.rows, error_row(380))) << joined(changed.rows);
    EXPECT_NE(joined(changed.rows).find("změnil"), std::string::npos) << joined(changed.rows);
    EXPECT_EQ(dir_.read("known_hosts").find(key.substr(0, key.rfind(' '))), std::string::npos);
}

TEST_F(SftpStatements, FailuresHaveTheirNumbers) {
    know("hostkey");
    std::filesystem::create_directories(server_->root("existuje"));
    std::ofstream(server_->root("pomalu.txt")) << "nikdy";
    // A second server started with --old-kex; opening it must fail with 437.
    Server old(dir_, "old", "sftp_server.py", {dir_.file("hostkey"), "--old-kex"});
    ASSERT_TRUE(old.ready());
    // Unlike the FTP cases, every case runs with the same settings(), so each one trusts the
    // server's host key.
    struct Case {
        std::string procedure;
        int error;
        std::string detail;
    } cases[] = {
        {".cdsftp sklad\n", 382, ""},
        {open() + ".closesftp\n.delsftp a.txt\n", 382, ""},
        {".opensftp nikde.invalid,jan,x\n", 426, "nikde.invalid"},
        {".opensftp 127.0.0.1:1,jan,x\n", 427, "127.0.0.1"},
        {open("spatne-heslo"), 380, "jan"},
        {".opensftp 127.0.0.1:" + old.port() + ",jan,x\n", 437, ""},
        {open() + ".cdsftp existuje\n.mdsftp ../existuje\n", 129, "existuje"},
        {open() + ".rdsftp chybi\n", 129, "chybi"},
        {open() + ".dirsftp chybi,out.txt\n", 129, "chybi"},
        {open() + ".delsftp chybi.txt\n", 381, "chybi.txt"},
        {open() + ".rnsftp chybi.txt,jine.txt\n", 383, "chybi.txt"},
        {open() + ".readsftp chybi.txt,out.txt\n", 44, "chybi.txt"},
        {open() + ".writesftp nemam.txt,x.txt\n", 44, "nemam.txt"},
        {open() + ".writesftp out.txt,chybi/x.txt\n", 45, "chybi/x.txt"},
        {open() + ".readsftp pomalu.txt,out.txt,2\n", 44, "pomalu.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procedure);
        dir_.write_bytes("out.txt", "stary obsah");
        ProgramRun r = run(dir_, c.procedure + "\"konec\"\nbye\n", settings());
        EXPECT_TRUE(has_row_starting(r.rows, error_row(c.error))) << joined(r.rows);
        if (!c.detail.empty()) {
            EXPECT_NE(joined(r.rows).find(c.detail), std::string::npos) << joined(r.rows);
        }
        EXPECT_FALSE(has_row(r.rows, "konec")) << joined(r.rows);
        EXPECT_EQ(dir_.read("out.txt"), "stary obsah");
    }
    // A timed-out session is closed: the next statement has no connection.
    ProgramRun after = run(dir_, open() + ".onerr dal\n.readsftp pomalu.txt,out.txt,2\n.dal:\n.onerr\n.getdirsftp adr\n\"konec\"\nbye\n",
                           settings());
    EXPECT_TRUE(has_row_starting(after.rows, error_row(382))) << joined(after.rows);
    expect_no_password_in(dir_.path());
}

// With a private key configured, the key authenticates and the password
// argument is only its passphrase.
TEST_F(SftpStatements, KeyAuthentication) {
    know("hostkey");
    // A client key in PEM with passphrase fraze-klice; the keyed server gets its public half as an
    // argument.
    ASSERT_EQ(run_command("ssh-keygen -q -t ecdsa -b 256 -m PEM -N 'fraze-klice' -f '" + dir_.file("client") + "'").code, 0);
    Server keyed(dir_, "keyed", "sftp_server.py", {dir_.file("hostkey"), dir_.file("client.pub")});
    ASSERT_TRUE(keyed.ready());
    // The keyed server has its own port, so its known_hosts line is written here and not by
    // know().
    dir_.write_bytes("known_hosts", "[127.0.0.1]:" + keyed.port() + " " + slurp(dir_.file("hostkey.pub")));
    ProgramRun r = run(dir_, ".opensftp 127.0.0.1:" + keyed.port() + ",jan,fraze-klice\n.getdirsftp adr\n\"hotovo 'adr'\"\nbye\n",
                       settings({"TARVO_SSH_KEY=" + dir_.file("client")}));
    EXPECT_TRUE(has_row(r.rows, "hotovo /")) << joined(r.rows);
    EXPECT_NE(keyed.log().find("\"method\": \"publickey\", \"user\": \"jan\", \"ok\": true"), std::string::npos)
        << keyed.log();
    // The passphrase opens the key locally and must never appear in the server's log.
    EXPECT_EQ(keyed.log().find("fraze-klice"), std::string::npos);
}

// Typed at the command line, the password stays out of the histories.
TEST_F(SftpStatements, TypedPasswordIsMaskedInTheHistories) {
    know("hostkey");
    HeadlessOptions options;
    options.environment = settings();
    // No procedure is run: the whole statement is typed at the command line, then bye.
    ProgramRun typed = run_headless(dir_, "\".opensftp 127.0.0.1:" + server_->port() + ",jan," + kPassword + "\" CR \"bye\" CR",
                                    {}, options);
    ASSERT_TRUE(dir_.exists("atp000.his"));
    EXPECT_NE(dir_.read("atp000.his").find(".opensftp 127.0.0.1:" + server_->port() + ",jan,********"),
              std::string::npos)
        << dir_.read("atp000.his");
    // typed=true skips screen.txt, which shows the line as it was typed.
    expect_no_password_in(dir_.path(), true);
}

}  // namespace
}  // namespace tarvo::ftp_e2e
