/*
 * SftpConnection opens an SFTP session and carries out folder, file and listing requests relative
 * to a remembered remote folder. The constructor connects a TCP socket under a deadline and runs
 * the SSH handshake limited to the listed algorithms. It then checks the server key against a
 * known_hosts file (optionally recording a new one), logs in by key file or password, starts SFTP
 * and asks for the starting folder. Each request resolves its names through absolute() and sets
 * the libssh2 timeout first. On failure it calls note_failure() before throwing, so transport
 * errors mark the connection lost while refused requests leave it usable.
 */
#include "net/ftp/sftp_connection.h"

#include <libssh2.h>
#include <libssh2_sftp.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "host/messages/tarvo_error.h"
#include "net/ftp/remote_path.h"
#include "platform/codepages/code_page.h"
#include "platform/files/atomic_file.h"

namespace tarvo::ftp {

// Owns the socket, SSH session and SFTP channel, and the destructor releases them in reverse order
// of creation. When lost is set, it frees them without sending the SFTP shutdown or SSH disconnect
// to a peer that can no longer answer.
struct SftpConnection::State {
    int socket = -1;
    LIBSSH2_SESSION* session = nullptr;
    LIBSSH2_SFTP* sftp = nullptr;
    bool lost = false;  // nothing more can be said to the server
    ~State() {
        if (sftp && !lost) libssh2_sftp_shutdown(sftp);
        if (session) {
            if (!lost) libssh2_session_disconnect_ex(session, SSH_DISCONNECT_BY_APPLICATION, "Normal Shutdown", "");
            libssh2_session_free(session);
        }
        if (socket >= 0) ::close(socket);
    }
};

namespace {

// Current algorithms only, strongest first.
constexpr const char* kKeyExchange =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
    "diffie-hellman-group-exchange-sha256,diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,"
    "diffie-hellman-group14-sha256";
constexpr const char* kHostKeys =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,rsa-sha2-256";
constexpr const char* kCiphers =
    "aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
constexpr const char* kMacs =
    "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,hmac-sha2-256";

// Bytes offered to one libssh2_sftp_write call during an upload.
constexpr std::size_t kWriteBlock = 28672;
// Bytes asked for in one libssh2_sftp_read call during a download.
constexpr std::size_t kReadBlock = 32768;

// libssh2_init runs once per process, before the first session, however many connections are made.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { libssh2_init(0); });
}

bool setting_on(const char* name) {
    const char* v = std::getenv(name);
    // Only the exact values "1", "yes" and "ano" turn a setting on; an unset variable or any other
    // text leaves it off.
    return v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "yes") == 0 || std::strcmp(v, "ano") == 0);
}

std::string known_hosts_file() {
    // A non-empty TARVO_SSH_KNOWN_HOSTS wins. Otherwise the file is $HOME/.ssh/known_hosts, or
    // ./.ssh/known_hosts when HOME is unset or empty.
    if (const char* f = std::getenv("TARVO_SSH_KNOWN_HOSTS"); f && *f) return f;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.ssh/known_hosts";
}

// Produces base64 without '=' padding. Three bytes give four characters, and a last group of one
// or two bytes gives two or three. The 32-byte SHA-256 hash thus gives 10 full groups (40
// characters) plus 3 for the last two bytes, 43 in all.
std::string base64(const unsigned char* p, std::size_t n) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < n; i += 3) {
        unsigned v = p[i] << 16 | (i + 1 < n ? p[i + 1] << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        if (i + 1 < n) out += table[(v >> 6) & 63];
        if (i + 2 < n) out += table[v & 63];
    }
    return out;
}

// Maps the session's host key type to the key bits that the known-hosts mask needs. An unlisted
// type becomes LIBSSH2_KNOWNHOST_KEY_UNKNOWN.
int known_key_type(int host_key_type) {
    switch (host_key_type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA: return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256: return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384: return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521: return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519: return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default: return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
    }
}

// The SFTP status of a refused request in words.
std::string status_text(unsigned long status) {
    switch (status) {
    case LIBSSH2_FX_NO_SUCH_FILE: return "soubor neexistuje";
    case LIBSSH2_FX_PERMISSION_DENIED: return "přístup odepřen";
    case LIBSSH2_FX_NO_SUCH_PATH: return "cesta neexistuje";
    case LIBSSH2_FX_FILE_ALREADY_EXISTS: return "soubor již existuje";
    case LIBSSH2_FX_DIR_NOT_EMPTY: return "adresář není prázdný";
    case LIBSSH2_FX_NOT_A_DIRECTORY: return "není adresář";
    default: return "odmítnuto (" + std::to_string(status) + ")";
    }
}

// Writes through a volatile pointer so the compiler cannot drop the zeroing as a dead store before
// the string is cleared.
void wipe(std::string& s) {
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

// A TCP connection within `seconds`; errors 426, 427, 428.
int connect_socket(const std::string& host, int port, int seconds) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        throw TarvoError(kErrNoName, from_utf8(host));
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);
    std::string why = "spojení odmítnuto";
    bool made = false;
    for (addrinfo* a = found; a; a = a->ai_next) {
        // The socket is non-blocking so connect can be bounded by poll; SOCK_CLOEXEC keeps it out
        // of child processes.
        int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (s < 0) continue;
        made = true;
        int r = ::connect(s, a->ai_addr, a->ai_addrlen);
        // A connect still in progress is waited for up to `seconds`, and its outcome is then read
        // from SO_ERROR.
        if (r != 0 && errno == EINPROGRESS) {
            pollfd p{s, POLLOUT, 0};
            r = ::poll(&p, 1, seconds * 1000);
            // A timeout moves on to the next address, and its message replaces the default text in
            // the final error.
            if (r == 0) {
                why = "časový limit spojení";
                ::close(s);
                continue;
            }
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
            r = err == 0 ? 0 : -1;
        }
        if (r == 0) {
            ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK);
            return s;
        }
        ::close(s);
    }
    // kErrNoSocket is raised only when no address yielded a socket. A refused or timed-out
    // connection gives kErrRefused, the one error the constructor tries again.
    if (!made) throw TarvoError(kErrNoSocket, from_utf8(host));
    throw TarvoError(kErrRefused, from_utf8(host + ": " + why));
}

}  // namespace

SftpConnection::SftpConnection(SftpLogin login, const std::function<void(const std::string&)>& notice)
    : login_(std::move(login)) {
    // Host, user and password are screened for control bytes before any of them reaches the
    // resolver or the server.
    refuse_control_characters(login_.host, "server");
    refuse_control_characters(login_.user, "user");
    refuse_control_characters(login_.password, "password");
    if (login_.host.empty()) throw TarvoError(kErrNoFtpConnection, "server");
    global_init();
    // Two attempts, the second only when the server could not be reached:
    // a refused login or host key is not tried again.
    for (int attempt = 1;; ++attempt) {
        try {
            connect(notice);
            break;
        } catch (const TarvoError& e) {
            // Destroying the State closes whatever the failed attempt had opened before the next
            // try.
            state_.reset();
            // Only kErrRefused is retried, and only once. Any other error, including a refused
            // host key or login, is rethrown at once after the password is wiped.
            if (e.number() != kErrRefused || attempt >= 2) {
                wipe(login_.password);
                throw;
            }
        } catch (...) {
            // Other exceptions are not retried either, and the password is still wiped before they
            // leave.
            wipe(login_.password);
            throw;
        }
    }
    // The password is not needed once the session stands.
    wipe(login_.password);
}

SftpConnection::~SftpConnection() { wipe(login_.password); }

// Returns the session's last libssh2 error text, or a fixed fallback when there is no session or
// no text.
std::string SftpConnection::why() const {
    char* message = nullptr;
    int length = 0;
    if (state_ && state_->session) libssh2_session_last_error(state_->session, &message, &length, 0);
    return message && length > 0 ? std::string(message, static_cast<std::size_t>(length)) : "selhání SSH";
}

void SftpConnection::set_timeout(int seconds) {
    // libssh2 takes milliseconds, so 30 seconds becomes 30000; the cast to long is done before the
    // multiplication.
    libssh2_session_set_timeout(state_->session, static_cast<long>(seconds) * 1000);
}

// Only socket, timeout and channel-closed errors mark the connection broken and the State lost. An
// SFTP refusal such as a missing file leaves both unchanged, so later requests can still be sent.
void SftpConnection::note_failure() {
    int e = libssh2_session_last_errno(state_->session);
    if (e == LIBSSH2_ERROR_SOCKET_SEND || e == LIBSSH2_ERROR_SOCKET_RECV || e == LIBSSH2_ERROR_SOCKET_DISCONNECT ||
        e == LIBSSH2_ERROR_TIMEOUT || e == LIBSSH2_ERROR_SOCKET_TIMEOUT || e == LIBSSH2_ERROR_CHANNEL_CLOSED) {
        broken_ = true;
        state_->lost = true;
    }
}

void SftpConnection::connect(const std::function<void(const std::string&)>& notice) {
    // Each attempt gets a fresh State; assigning it destroys the previous one, if any.
    state_ = std::make_unique<State>();
    state_->socket = connect_socket(login_.host, login_.port, login_.timeout);
    state_->session = libssh2_session_init_ex(nullptr, nullptr, nullptr, nullptr);
    if (!state_->session) throw TarvoError(kErrNoSocket, from_utf8(login_.host));
    LIBSSH2_SESSION* s = state_->session;
    // Blocking mode and the timeout are set before the handshake, so a silent server ends in an
    // error rather than an endless wait.
    libssh2_session_set_blocking(s, 1);
    set_timeout(login_.timeout);
    // The preferences must be set before the handshake, where they are negotiated. Compression is
    // turned off in both directions.
    libssh2_session_method_pref(s, LIBSSH2_METHOD_KEX, kKeyExchange);
    libssh2_session_method_pref(s, LIBSSH2_METHOD_HOSTKEY, kHostKeys);
    libssh2_session_method_pref(s, LIBSSH2_METHOD_CRYPT_CS, kCiphers);
    libssh2_session_method_pref(s, LIBSSH2_METHOD_CRYPT_SC, kCiphers);
    libssh2_session_method_pref(s, LIBSSH2_METHOD_MAC_CS, kMacs);
    libssh2_session_method_pref(s, LIBSSH2_METHOD_MAC_SC, kMacs);
    libssh2_session_method_pref(s, LIBSSH2_METHOD_COMP_CS, "none");
    libssh2_session_method_pref(s, LIBSSH2_METHOD_COMP_SC, "none");
    if (int r = libssh2_session_handshake(s, state_->socket); r != 0) {
        // Failing to agree on a key exchange or method gives kErrSshKeyExchange; any other
        // handshake failure is a general connection error.
        int number = r == LIBSSH2_ERROR_KEX_FAILURE || r == LIBSSH2_ERROR_METHOD_NONE ? kErrSshKeyExchange
                                                                                       : kErrNoFtpConnection;
        throw TarvoError(number, from_utf8(login_.host + ": " + why()));
    }
    // The host key is checked before authentication, so user name and password are sent only to a
    // server whose key matched or was accepted.
    check_host_key(notice);
    authenticate();
    state_->sftp = libssh2_sftp_init(s);
    if (!state_->sftp) throw TarvoError(kErrNoFtpConnection, from_utf8(login_.host + ": SFTP: " + why()));
    // With folder_ still empty, current_folder resolves "." on the server, which gives the login
    // folder. That folder is kept both as the remembered folder and as the first folder.
    folder_ = current_folder();
    first_folder_ = folder_;
}

void SftpConnection::check_host_key(const std::function<void(const std::string&)>& notice) {
    LIBSSH2_SESSION* s = state_->session;
    std::size_t length = 0;
    int type = 0;
    const char* key = libssh2_session_hostkey(s, &length, &type);
    if (!key) throw TarvoError(kErrNoFtpConnection, from_utf8(login_.host + ": server neposlal klíč"));
    std::string fingerprint = "SHA256:";
    // The fingerprint is used only in messages; without a hash the text stays "SHA256:".
    if (const char* hash = libssh2_hostkey_hash(s, LIBSSH2_HOSTKEY_HASH_SHA256))
        fingerprint += base64(reinterpret_cast<const unsigned char*>(hash), 32);
    std::unique_ptr<LIBSSH2_KNOWNHOSTS, void (*)(LIBSSH2_KNOWNHOSTS*)> known(libssh2_knownhost_init(s),
                                                                           libssh2_knownhost_free);
    if (!known) throw TarvoError(kErrNoFtpConnection, from_utf8(login_.host));
    std::string file = known_hosts_file();
    // A missing known_hosts file leaves the collection empty, so the host then counts as unknown.
    libssh2_knownhost_readfile(known.get(), file.c_str(), LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    int mask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | known_key_type(type);
    libssh2_knownhost* found = nullptr;
    // The check includes the port, so entries written as "[host]:port" match for ports other than
    // 22.
    int check = libssh2_knownhost_checkp(known.get(), login_.host.c_str(), login_.port, key, length, mask, &found);
    if (check == LIBSSH2_KNOWNHOST_CHECK_MATCH) return;
    // A changed key is always refused, whatever the trust setting, and the message shows the
    // fingerprint of the key the server sent.
    if (check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH)
        throw TarvoError(kErrNoFtpConnection,
                         from_utf8(login_.host + ": klíč serveru se změnil (" + fingerprint + "), spojení odmítnuto"));
    // Any result other than a match or a mismatch (not found, or a failed check) is refused unless
    // TARVO_SSH_TRUST_NEW is on.
    if (!setting_on("TARVO_SSH_TRUST_NEW"))
        throw TarvoError(kErrNoFtpConnection,
                         from_utf8(login_.host + ": neznámý klíč serveru (" + fingerprint + ") v " + file));
    // Trusted on first use, as the setting allows: kept and said so.
    std::string name = login_.port == 22 ? login_.host : "[" + login_.host + "]:" + std::to_string(login_.port);
    libssh2_knownhost* added = nullptr;
    if (libssh2_knownhost_addc(known.get(), name.c_str(), nullptr, key, length, nullptr, 0, mask, &added) != 0)
        throw TarvoError(kErrNoFtpConnection, from_utf8(login_.host + ": " + why()));
    // writeline puts one OpenSSH-format line for the added entry into this buffer and reports its
    // length.
    char line[16384];
    std::size_t line_length = 0;
    if (libssh2_knownhost_writeline(known.get(), added, line, sizeof line, &line_length,
                                    LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0)
        throw TarvoError(kErrNoFtpConnection, from_utf8(login_.host + ": " + why()));
    std::string content;
    {
        // The existing file is read whole; a missing file gives empty content, and the new line is
        // then the only one.
        std::ifstream in(file, std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Makes sure the new entry starts on its own line when the file's last line has no newline.
    if (!content.empty() && content.back() != '\n') content += '\n';
    content.append(line, line_length);
    // A first known host may need its folder, private as ssh keeps it.
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::error_code missing;
    // A missing folder is created with owner-only permissions. Errors here go into `missing` and
    // are not thrown; only the file write that follows decides success.
    if (!folder.empty() && !std::filesystem::exists(folder, missing)) {
        std::filesystem::create_directories(folder, missing);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, missing);
    }
    // The whole file is replaced in one step, and the notice is sent only after that write
    // succeeds.
    if (!files::replace_file_atomically(file, content)) throw TarvoError(kErrUpload, from_utf8(file));
    notice(from_utf8("Nový klíč serveru " + login_.host + " uložen: " + fingerprint));
}

void SftpConnection::authenticate() {
    LIBSSH2_SESSION* s = state_->session;
    const std::string& user = login_.user;
    auto length = static_cast<unsigned>(user.size());
    int r = -1;
    // When TARVO_SSH_KEY is set, that private key file is used, the password serves as its
    // passphrase (none when empty), and the public key path is passed as null. Otherwise the
    // password logs in directly.
    if (const char* key = std::getenv("TARVO_SSH_KEY"); key && *key) {
        r = libssh2_userauth_publickey_fromfile_ex(s, user.c_str(), length, nullptr, key,
                                                   login_.password.empty() ? nullptr : login_.password.c_str());
    } else {
        r = libssh2_userauth_password_ex(s, user.c_str(), length, login_.password.c_str(),
                                         static_cast<unsigned>(login_.password.size()), nullptr);
    }
    // A non-zero result and a session libssh2 does not report as authenticated both count as a
    // refused login for that user.
    if (r != 0 || !libssh2_userauth_authenticated(s))
        throw TarvoError(kErrNoFtpConnection, from_utf8(login_.host + ": přihlášení odmítnuto (" + user + ")"));
}

// Every request path passes through here, so control bytes are refused and "." and ".." folded
// before anything is sent. An empty folder_ counts as the root.
std::string SftpConnection::absolute(const std::string& name) const {
    refuse_control_characters(name, "name");
    return resolved(folder_.empty() ? "/" : folder_, name);
}

void SftpConnection::change_folder(const std::string& name) {
    // Only the remembered text changes and nothing is sent, so a missing folder shows up at the
    // next request that uses it.
    folder_ = absolute(name);
    // The first change replaces first_folder_, which connect set to the login folder; later
    // changes leave it alone.
    if (!folder_changed_) first_folder_ = folder_;
    folder_changed_ = true;
}

std::string SftpConnection::current_folder() {
    set_timeout(login_.timeout);
    std::string path = folder_.empty() ? "." : folder_;
    char target[4096];
    // LIBSSH2_SFTP_REALPATH makes the server return the canonical absolute path. One byte of the
    // buffer is held back, and the returned count n gives the length.
    int n = libssh2_sftp_symlink_ex(state_->sftp, path.c_str(), static_cast<unsigned>(path.size()), target,
                                    sizeof target - 1, LIBSSH2_SFTP_REALPATH);
    if (n < 0) {
        note_failure();
        throw TarvoError(kErrFtpFolder, from_utf8(path + ": " + status_text(libssh2_sftp_last_error(state_->sftp))));
    }
    return std::string(target, static_cast<std::size_t>(n));
}

namespace {

// The SFTP status of the last refused request is put into words. The message names the path as the
// procedure wrote it, not the resolved one.
void refused(LIBSSH2_SFTP* sftp, int number, const std::string& name) {
    throw TarvoError(number, from_utf8(name + ": " + status_text(libssh2_sftp_last_error(sftp))));
}

}  // namespace

void SftpConnection::make_folder(const std::string& name) {
    std::string p = absolute(name);
    set_timeout(login_.timeout);
    // New folders are requested with mode 0755.
    if (libssh2_sftp_mkdir_ex(state_->sftp, p.c_str(), static_cast<unsigned>(p.size()), 0755) != 0) {
        note_failure();
        refused(state_->sftp, kErrFtpFolder, name);
    }
}

void SftpConnection::remove_folder(const std::string& name) {
    std::string p = absolute(name);
    set_timeout(login_.timeout);
    if (libssh2_sftp_rmdir_ex(state_->sftp, p.c_str(), static_cast<unsigned>(p.size())) != 0) {
        note_failure();
        refused(state_->sftp, kErrFtpFolder, name);
    }
}

void SftpConnection::remove_file(const std::string& name) {
    std::string p = absolute(name);
    set_timeout(login_.timeout);
    if (libssh2_sftp_unlink_ex(state_->sftp, p.c_str(), static_cast<unsigned>(p.size())) != 0) {
        note_failure();
        refused(state_->sftp, kErrFtpDelete, name);
    }
}

void SftpConnection::rename(const std::string& from, const std::string& to) {
    std::string a = absolute(from), b = absolute(to);
    set_timeout(login_.timeout);
    // Asks the server to replace an existing target, and to rename atomically and natively where
    // it can.
    long flags = LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC | LIBSSH2_SFTP_RENAME_NATIVE;
    if (libssh2_sftp_rename_ex(state_->sftp, a.c_str(), static_cast<unsigned>(a.size()), b.c_str(),
                               static_cast<unsigned>(b.size()), flags) != 0) {
        note_failure();
        refused(state_->sftp, kErrFtpRename, from);
    }
}

namespace {

// Closes the remote handle when it leaves scope, including when a request throws partway. Code
// that closes a handle itself must clear h so it is not closed twice.
struct SftpHandle {
    LIBSSH2_SFTP_HANDLE* h = nullptr;
    ~SftpHandle() {
        if (h) libssh2_sftp_close_handle(h);
    }
};

}  // namespace

std::vector<RemoteEntry> SftpConnection::list(const std::string& folder, int timeout) {
    std::string target = absolute(folder.empty() ? "." : folder);
    std::string filter;
    if (last_part(target).find_first_of("*?[") != std::string::npos) {
        filter = last_part(target);
        target = parent_of(target);
    }
    set_timeout(timeout);
    SftpHandle dir;
    dir.h = libssh2_sftp_open_ex(state_->sftp, target.c_str(), static_cast<unsigned>(target.size()), 0, 0,
                                 LIBSSH2_SFTP_OPENDIR);
    if (!dir.h) {
        note_failure();
        refused(state_->sftp, kErrFtpFolder, folder);
    }
    std::vector<RemoteEntry> out;
    char name[1024];
    for (;;) {
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        // Returns the name's length, 0 at the end of the folder, or a negative value on error.
        int n = libssh2_sftp_readdir_ex(dir.h, name, sizeof name, nullptr, 0, &attrs);
        if (n == 0) break;
        if (n < 0) {
            note_failure();
            refused(state_->sftp, kErrFtpFolder, folder);
        }
        RemoteEntry e;
        e.name.assign(name, static_cast<std::size_t>(n));
        // "." and ".." are never listed; an empty filter keeps every other name.
        if (e.name == "." || e.name == ".." || !name_matches(filter, e.name)) continue;
        // Each field is filled only when the server sent it; otherwise the RemoteEntry defaults
        // remain (not a folder, size and time -1).
        if (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) e.directory = LIBSSH2_SFTP_S_ISDIR(attrs.permissions);
        if (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) e.size = static_cast<std::int64_t>(attrs.filesize);
        if (attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) e.modified = static_cast<std::int64_t>(attrs.mtime);
        out.push_back(std::move(e));
    }
    return out;
}

void SftpConnection::upload(const std::string& local, const std::string& remote, int timeout,
                            const ProgressFn& progress) {
    std::string target = absolute(remote);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(local.c_str(), "rb"), std::fclose);
    if (!file) throw TarvoError(kErrDownload, from_utf8(local));
    // The local size is found by seeking to the end and back, and it is passed to progress as the
    // total.
    std::fseek(file.get(), 0, SEEK_END);
    std::int64_t size = std::ftell(file.get());
    std::rewind(file.get());
    set_timeout(timeout);
    SftpHandle h;
    // The remote file is created or truncated with mode 0644, so an existing one is overwritten.
    h.h = libssh2_sftp_open_ex(state_->sftp, target.c_str(), static_cast<unsigned>(target.size()),
                               LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, 0644,
                               LIBSSH2_SFTP_OPENFILE);
    if (!h.h) {
        note_failure();
        refused(state_->sftp, kErrUpload, remote);
    }
    std::vector<char> block(kWriteBlock);
    std::int64_t done = 0;
    for (;;) {
        std::size_t n = std::fread(block.data(), 1, block.size(), file.get());
        if (n == 0) {
            if (std::ferror(file.get())) throw TarvoError(kErrDownload, from_utf8(local));
            break;
        }
        // libssh2_sftp_write may accept fewer bytes than offered, so the rest of the block is sent
        // until all n bytes are written.
        for (std::size_t at = 0; at < n;) {
            ssize_t w = libssh2_sftp_write(h.h, block.data() + at, n - at);
            if (w < 0) {
                note_failure();
                throw TarvoError(kErrUpload, from_utf8(remote + ": " + why()));
            }
            at += static_cast<std::size_t>(w);
        }
        done += static_cast<std::int64_t>(n);
        // progress is called after each block with the bytes sent so far and the total. For a
        // 100000-byte file, the first call reports 28672 of 100000.
        if (progress) progress(done, size);
    }
    // Closing can report a failed write, so its result is checked. h is cleared either way so
    // SftpHandle does not close the handle again.
    if (libssh2_sftp_close_handle(h.h) != 0) {
        h.h = nullptr;
        note_failure();
        throw TarvoError(kErrUpload, from_utf8(remote + ": " + why()));
    }
    h.h = nullptr;
}

void SftpConnection::download(const std::string& remote, const std::string& local, int timeout,
                              const ProgressFn& progress) {
    std::string source = absolute(remote);
    set_timeout(timeout);
    SftpHandle h;
    h.h = libssh2_sftp_open_ex(state_->sftp, source.c_str(), static_cast<unsigned>(source.size()), LIBSSH2_FXF_READ,
                               0, LIBSSH2_SFTP_OPENFILE);
    if (!h.h) {
        note_failure();
        refused(state_->sftp, kErrDownload, remote);
    }
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    std::int64_t size = 0;
    // The size serves only for progress, and it is 0 when fstat fails or the server sends no size.
    if (libssh2_sftp_fstat_ex(h.h, &attrs, 0) == 0 && (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE))
        size = static_cast<std::int64_t>(attrs.filesize);
    // The local file is written through AtomicFileWriter and finished only by the commit at the
    // end; an error before that throws without committing.
    files::AtomicFileWriter file(local);
    if (!file.ok()) throw TarvoError(kErrUpload, from_utf8(local));
    std::vector<char> block(kReadBlock);
    std::int64_t done = 0;
    for (;;) {
        ssize_t n = libssh2_sftp_read(h.h, block.data(), block.size());
        // A read of 0 bytes is the end of the file. SftpHandle closes the remote handle on return
        // or on a throw.
        if (n == 0) break;
        if (n < 0) {
            note_failure();
            throw TarvoError(kErrDownload, from_utf8(remote + ": " + why()));
        }
        if (!file.write(std::string_view(block.data(), static_cast<std::size_t>(n))))
            throw TarvoError(kErrUpload, from_utf8(local));
        done += n;
        if (progress) progress(done, size);
    }
    if (!file.commit()) throw TarvoError(kErrUpload, from_utf8(local));
}

}  // namespace tarvo::ftp
