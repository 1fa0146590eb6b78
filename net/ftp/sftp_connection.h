#pragma once
// The one SSH session of a run with its SFTP channel, over libssh2, kept
// between statements.
//
// Security: the server's host key is checked against a known-hosts file
// (TARVO_SSH_KNOWN_HOSTS, else ~/.ssh/known_hosts). A changed key is always
// refused; a server not yet known is refused unless TARVO_SSH_TRUST_NEW=1
// allows trusting it on first use, which adds it to the file and says so on
// the message line. Only current algorithms are offered (no SHA-1 key
// exchange, no CBC, RC4 or MD5). The library's own identification is sent.
// With TARVO_SSH_KEY naming a private key, the key authenticates (the
// password argument is its passphrase and goes nowhere else); otherwise the
// password does. The password lives only in memory and is wiped.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/ftp/ftp_connection.h"
#include "net/ftp/remote_listing.h"

namespace tarvo::ftp {

inline constexpr int kErrSshKeyExchange = 437;
inline constexpr int kErrNoName = 426;
inline constexpr int kErrRefused = 427;
inline constexpr int kErrNoSocket = 428;

struct SftpLogin {
    std::string host;  // UTF-8
    int port = 22;
    std::string user, password;
    int timeout = kDefaultTimeout;  // seconds for the connection and each request
};

class SftpConnection {
public:
    // `notice` shows a text (internal code page) on the message line.
    SftpConnection(SftpLogin login, const std::function<void(const std::string&)>& notice);
    ~SftpConnection();  // sends the disconnect "Normal Shutdown"
    SftpConnection(const SftpConnection&) = delete;
    SftpConnection& operator=(const SftpConnection&) = delete;

    // A failure that left the session unusable (connection lost, time-out).
    bool broken() const { return broken_; }

    // Remembers the folder; nothing is sent.
    void change_folder(const std::string& name);
    // The remembered folder as the server resolves it. Error 129.
    std::string current_folder();
    void make_folder(const std::string& name);
    void remove_folder(const std::string& name);
    void remove_file(const std::string& name);
    void rename(const std::string& from, const std::string& to);
    std::vector<RemoteEntry> list(const std::string& folder, int timeout);
    void upload(const std::string& local, const std::string& remote, int timeout, const ProgressFn& progress);
    void download(const std::string& remote, const std::string& local, int timeout, const ProgressFn& progress);

private:
    struct State;
    void connect(const std::function<void(const std::string&)>& notice);
    void check_host_key(const std::function<void(const std::string&)>& notice);
    void authenticate();
    std::string absolute(const std::string& name) const;
    std::string why() const;
    void note_failure();
    void set_timeout(int seconds);

    SftpLogin login_;
    std::unique_ptr<State> state_;
    std::string folder_, first_folder_;
    bool folder_changed_ = false;
    bool broken_ = false;
};

}  // namespace tarvo::ftp
