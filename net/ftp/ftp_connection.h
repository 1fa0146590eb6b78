#pragma once
// The one FTP connection of a session, over libcurl: one transfer handle
// kept between statements, so the control connection stays open and is
// reused. The folder the procedure works in is remembered here (the first
// and the latest change); every request names absolute paths, so a new
// connection after a drop works in the same folder.
//
// Security: the server's certificate and name are checked (system store,
// plus TARVO_CA_FILE). TLS is always asked for (explicit FTPS, "AUTH TLS");
// a server without it gets no password unless TARVO_FTP_PLAIN_PASSWORD=1
// allows it (an anonymous login needs no allowance). The password lives
// only in memory and is wiped when the connection goes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/ftp/remote_listing.h"

namespace tarvo::ftp {

inline constexpr int kErrNoFtpConnection = 380;  // connection not possible
inline constexpr int kErrFtpDelete = 381;
inline constexpr int kErrFtpNotOpen = 382;
inline constexpr int kErrFtpRename = 383;
inline constexpr int kErrFtpFolder = 129;
inline constexpr int kErrDownload = 44;
inline constexpr int kErrUpload = 45;
inline constexpr int kDefaultTimeout = 120;

struct FtpLogin {
    std::string host;      // UTF-8
    std::string user;      // UTF-8; empty: "anonymous"
    std::string password;  // UTF-8
    int port = 21;
};

// Called with bytes done and the total (0: unknown) during a transfer.
using ProgressFn = std::function<void(std::int64_t done, std::int64_t total)>;

class FtpConnection {
public:
    // Connects and logs in; error 380 (with the reason) when it cannot.
    explicit FtpConnection(FtpLogin login);
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // False after a reconnection failed: the connection is gone.
    bool is_open() const { return handle_ != nullptr; }
    // The remembered folder (absolute, UTF-8).
    const std::string& folder() const { return folder_; }
    // Changes to `name` when the server has it; error 129 otherwise.
    void change_folder(const std::string& name);
    void make_folder(const std::string& name);
    void remove_folder(const std::string& name);
    void remove_file(const std::string& name);
    void rename(const std::string& from, const std::string& to);
    // Entries of the folder part of `pattern` whose names match its last part
    // ("*" and "?"); a pattern naming a folder lists all of it.
    std::vector<RemoteEntry> list(const std::string& pattern, int timeout);
    // Sends the local file (a Linux path; error 44 when it cannot be read).
    // When the server refused it before any byte went, the upload is tried
    // once more on a new connection. Error 45 with the remote name.
    void upload(const std::string& local, const std::string& remote, int timeout, const ProgressFn& progress);
    // Fetches into the local file, which is replaced only when the whole file
    // came (error 45 when it cannot be written). Error 44 with the remote name.
    void download(const std::string& remote, const std::string& local, int timeout, const ProgressFn& progress);

private:
    struct Handle;
    struct Outcome {
        int code = 0;  // CURLcode
        std::string why;
    };
    void connect();
    void prepare(const std::string& url, int timeout);
    Outcome perform();
    Outcome run_commands(const std::vector<std::string>& commands);
    std::string url_of(const std::string& absolute, bool folder) const;
    std::string absolute(const std::string& name) const;

    FtpLogin login_;
    std::unique_ptr<Handle> handle_;
    std::string folder_, first_folder_;
    bool folder_changed_ = false;
};

}  // namespace tarvo::ftp
