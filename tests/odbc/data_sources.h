#pragma once
// Real data sources for the ODBC tests: SQLite's ODBC driver over a database
// file the test creates, and a private PostgreSQL cluster started in a
// temporary directory, reached only through a Unix socket there (no port to
// choose, so parallel runs cannot collide), and stopped when the object goes.
// Both are reached through a private odbc.ini (ODBCINI, ODBCSYSINI), so
// nothing of the machine's configuration is used.
// Every command runs under `timeout`: nothing can hang.
#include <pwd.h>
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

// A PostgreSQL cluster of its own: user "tarvo" with `password` (scram) on
// its socket, no TCP; database "tarvo".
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
        Shell init = shell(as_ + bin_ + "/initdb -D " + dir_ + "/data -U tarvo -E UTF8 --locale=C " +
                           "--auth=scram-sha-256 --pwfile=" + dir_ + "/pw");
        if (init.status != 0) {
            why_ = "initdb failed: " + init.out;
            return;
        }
        // The socket in the cluster's own directory; its port number only names the socket file.
        std::ofstream(dir_ + "/data/postgresql.conf", std::ios::app)
            << "\nlisten_addresses = ''\nunix_socket_directories = '" << dir_ << "'\nport = " << port_
            << "\nfsync = off\n";
        Shell start = shell(as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -t 60 start");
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
    // Runs SQL through psql on the socket.
    Shell psql(const std::string& database, const std::string& sql, const std::string& options = "-At") const {
        return shell(as_ + "env PGPASSWORD=" + shell_quote(password_) + " " + bin_ + "/psql -X -q " + options + " -h " +
                     dir_ + " -p " + std::to_string(port_) + " -U tarvo -d " + database + " -c " + shell_quote(sql));
    }
    // The odbc.ini lines of a data source on this cluster (its socket directory as the server name).
    std::string odbc_lines() const {
        return "Driver=" + driver_library("psqlodbcw.so") + "\nServername=" + dir_ + "\nPort=" + std::to_string(port_) +
               "\nDatabase=tarvo\n";
    }

private:
    std::string password_, bin_, dir_, as_, why_;
    int port_ = 5432;
    bool started_ = false;
    std::error_code error_;
};

}  // namespace tarvo::odbc_e2e
