#pragma once
// Real data sources for the ODBC tests: SQLite's ODBC driver over a database
// file the test creates, and a private PostgreSQL cluster started in a
// temporary directory (a Unix socket there and a free loopback port) and
// stopped when the object goes. Both are reached through a private odbc.ini
// (ODBCINI, ODBCSYSINI), so nothing of the machine's configuration is used.
// Every command runs under `timeout`: nothing can hang.
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvo::odbc_e2e {

inline std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command (bounded); its standard output, or nullopt-like empty with ok=false.
struct Shell {
    int status = -1;
    std::string out;
};
inline Shell shell(const std::string& command, int seconds = 120) {
    std::string tmp = std::filesystem::temp_directory_path() / ("odbc_shell_" + std::to_string(::getpid()) + ".out");
    Shell r;
    r.status = std::system(("timeout " + std::to_string(seconds) + " sh -c " + shell_quote(command) + " > " + tmp + " 2>&1").c_str());
    std::ifstream in(tmp);
    std::stringstream ss;
    ss << in.rdbuf();
    r.out = ss.str();
    std::filesystem::remove(tmp);
    return r;
}

// The driver library of this machine's ODBC drivers ("libsqlite3odbc.so", "psqlodbcw.so").
inline std::string driver_library(const std::string& file) {
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc", "/usr/local/lib"})
        if (std::filesystem::exists(std::string(dir) + "/" + file)) return std::string(dir) + "/" + file;
    return {};
}

// A private odbc.ini and an empty odbcinst.ini in `dir`; the environment a run needs.
struct OdbcConfig {
    std::string dir;
    std::string entries;
    void add(const std::string& name, const std::string& lines) { entries += "[" + name + "]\n" + lines + "\n"; }
    void write() const {
        std::ofstream(dir + "/odbc.ini") << entries;
        std::ofstream(dir + "/odbcinst.ini") << "";
    }
    std::vector<std::string> environment() const { return {"ODBCINI=" + dir + "/odbc.ini", "ODBCSYSINI=" + dir}; }
};

inline int free_loopback_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

// A PostgreSQL cluster of its own: user "tarvo" with `password` over TCP
// (scram), trusted on its socket; database "tarvo".
class PostgresCluster {
public:
    explicit PostgresCluster(const std::string& password) : password_(password) {
        for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", error_))
            if (std::filesystem::exists(e.path() / "bin/initdb")) bin_ = (e.path() / "bin").string();
        if (bin_.empty()) {
            why_ = "PostgreSQL server binaries not found under /usr/lib/postgresql/*/bin";
            return;
        }
        // Under /tmp, which the server's user can reach whatever TMPDIR says.
        std::string pattern = (std::filesystem::is_directory("/tmp") ? std::string("/tmp") : std::filesystem::temp_directory_path().string()) +
                              "/tarvo_pg_XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            why_ = "no temporary directory";
            return;
        }
        dir_ = pattern;
        // The server refuses to run as root: it runs as an unprivileged user that owns the directory.
        if (::geteuid() == 0) {
            passwd* pw = ::getpwnam("nobody");
            if (!pw) {
                why_ = "no unprivileged user to run the server";
                return;
            }
            as_ = "runuser -u nobody -- ";
            ::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid);
        }
        ::chmod(dir_.c_str(), 0755);
        std::ofstream(dir_ + "/pw") << password_ << "\n";
        if (!as_.empty()) ::chown((dir_ + "/pw").c_str(), ::getpwnam("nobody")->pw_uid, 0);
        port_ = free_loopback_port();
        Shell init = shell(as_ + bin_ + "/initdb -D " + dir_ + "/data -U tarvo -E UTF8 --locale=C --auth-local=trust " +
                           "--auth-host=scram-sha-256 --pwfile=" + dir_ + "/pw");
        if (init.status != 0) {
            why_ = "initdb failed: " + init.out;
            return;
        }
        Shell start = shell(as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -t 60 -o " +
                            shell_quote("-k " + dir_ + " -h 127.0.0.1 -p " + std::to_string(port_) + " -c fsync=off") + " start");
        if (start.status != 0) {
            why_ = "pg_ctl start failed: " + start.out;
            return;
        }
        started_ = true;
        Shell db = psql("postgres", "CREATE DATABASE tarvo");
        if (db.status != 0) why_ = "createdb failed: " + db.out;
    }
    ~PostgresCluster() {
        if (started_) shell(as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -m fast -w -t 60 stop");
        if (!dir_.empty()) std::filesystem::remove_all(dir_, error_);
    }
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    bool ready() const { return started_ && why_.empty(); }
    const std::string& why_not() const { return why_; }
    int port() const { return port_; }
    const std::string& bin() const { return bin_; }
    const std::string& dir() const { return dir_; }
    // Runs SQL through psql on the socket (trusted).
    Shell psql(const std::string& database, const std::string& sql, const std::string& options = "-At") const {
        return shell(as_ + bin_ + "/psql -X -q " + options + " -h " + dir_ + " -p " + std::to_string(port_) + " -U tarvo -d " +
                     database + " -c " + shell_quote(sql));
    }
    // The odbc.ini lines of a data source on this cluster (over TCP, so the password is checked).
    std::string odbc_lines() const {
        return "Driver=" + driver_library("psqlodbcw.so") + "\nServername=127.0.0.1\nPort=" + std::to_string(port_) +
               "\nDatabase=tarvo\n";
    }

private:
    std::string password_, bin_, dir_, as_, why_;
    int port_ = 0;
    bool started_ = false;
    std::error_code error_;
};

}  // namespace tarvo::odbc_e2e
