// The SSH library, loaded when a run first opens an SFTP session (see
// library_on_demand.h).
#include <libssh2.h>
#include <libssh2_sftp.h>

#include "platform/libraries/library_on_demand.h"

namespace {
// The SSH library is opened on the first call of any definition below, whichever that is. A
// library that cannot be loaded makes that call throw std::runtime_error instead of returning an
// error code.
constexpr tarvo::libs::LibraryOnDemand ssh2(TARVO_SSH2_LIBRARY);
}

// Passing the call on does not make libssh2_init run first. The program calls it before the other
// functions, as libssh2 requires.
int libssh2_init(int flags) { TARVO_PASS_ON(ssh2, libssh2_init, flags); }
// The LIBSSH2_*_FUNC macros declare the allocator parameters as function pointers. The
// libssh2_session_init macro reaches this definition with all three null, which selects libssh2's
// default allocators.
LIBSSH2_SESSION* libssh2_session_init_ex(LIBSSH2_ALLOC_FUNC((*my_alloc)), LIBSSH2_FREE_FUNC((*my_free)),
                                         LIBSSH2_REALLOC_FUNC((*my_realloc)), void* abstract) {
    TARVO_PASS_ON(ssh2, libssh2_session_init_ex, my_alloc, my_free, my_realloc, abstract);
}
void libssh2_session_set_blocking(LIBSSH2_SESSION* s, int blocking) {
    TARVO_PASS_ON(ssh2, libssh2_session_set_blocking, s, blocking);
}
// The timeout is in milliseconds, and 0 means none. It applies only to a blocking session.
void libssh2_session_set_timeout(LIBSSH2_SESSION* s, long timeout) {
    TARVO_PASS_ON(ssh2, libssh2_session_set_timeout, s, timeout);
}
int libssh2_session_method_pref(LIBSSH2_SESSION* s, int method_type, const char* prefs) {
    TARVO_PASS_ON(ssh2, libssh2_session_method_pref, s, method_type, prefs);
}
// The handshake runs over a socket that the caller has already connected. The session does not
// open it.
int libssh2_session_handshake(LIBSSH2_SESSION* s, libssh2_socket_t sock) {
    TARVO_PASS_ON(ssh2, libssh2_session_handshake, s, sock);
}
// With want_buf 0, errmsg points into the session's own buffer and stays valid only until the next
// call on that session.
int libssh2_session_last_error(LIBSSH2_SESSION* s, char** errmsg, int* errmsg_len, int want_buf) {
    TARVO_PASS_ON(ssh2, libssh2_session_last_error, s, errmsg, errmsg_len, want_buf);
}
int libssh2_session_last_errno(LIBSSH2_SESSION* s) { TARVO_PASS_ON(ssh2, libssh2_session_last_errno, s); }
// The returned key points into the session. Its length and type are written through len and type.
const char* libssh2_session_hostkey(LIBSSH2_SESSION* s, size_t* len, int* type) {
    TARVO_PASS_ON(ssh2, libssh2_session_hostkey, s, len, type);
}
const char* libssh2_hostkey_hash(LIBSSH2_SESSION* s, int hash_type) {
    TARVO_PASS_ON(ssh2, libssh2_hostkey_hash, s, hash_type);
}
int libssh2_session_disconnect_ex(LIBSSH2_SESSION* s, int reason, const char* description, const char* lang) {
    TARVO_PASS_ON(ssh2, libssh2_session_disconnect_ex, s, reason, description, lang);
}
int libssh2_session_free(LIBSSH2_SESSION* s) { TARVO_PASS_ON(ssh2, libssh2_session_free, s); }

// The known-hosts collection belongs to the session and is released with libssh2_knownhost_free
// before the session is freed.
LIBSSH2_KNOWNHOSTS* libssh2_knownhost_init(LIBSSH2_SESSION* s) { TARVO_PASS_ON(ssh2, libssh2_knownhost_init, s); }
void libssh2_knownhost_free(LIBSSH2_KNOWNHOSTS* hosts) { TARVO_PASS_ON(ssh2, libssh2_knownhost_free, hosts); }
int libssh2_knownhost_readfile(LIBSSH2_KNOWNHOSTS* hosts, const char* filename, int type) {
    TARVO_PASS_ON(ssh2, libssh2_knownhost_readfile, hosts, filename, type);
}
// The result tells a key that matches, mismatches or is not found. typemask must describe how host
// and key are given.
int libssh2_knownhost_checkp(LIBSSH2_KNOWNHOSTS* hosts, const char* host, int port, const char* key, size_t keylen,
                             int typemask, struct libssh2_knownhost** knownhost) {
    TARVO_PASS_ON(ssh2, libssh2_knownhost_checkp, hosts, host, port, key, keylen, typemask, knownhost);
}
// This adds an entry to the in-memory collection only. libssh2_knownhost_writeline turns an entry
// into a line that the caller writes out.
int libssh2_knownhost_addc(LIBSSH2_KNOWNHOSTS* hosts, const char* host, const char* salt, const char* key,
                           size_t keylen, const char* comment, size_t commentlen, int typemask,
                           struct libssh2_knownhost** store) {
    TARVO_PASS_ON(ssh2, libssh2_knownhost_addc, hosts, host, salt, key, keylen, comment, commentlen, typemask, store);
}
// The line goes into the caller's buffer of buflen bytes, and outlen receives its length. A buffer
// that is too small is an error, not a truncation.
int libssh2_knownhost_writeline(LIBSSH2_KNOWNHOSTS* hosts, struct libssh2_knownhost* known, char* buffer,
                                size_t buflen, size_t* outlen, int type) {
    TARVO_PASS_ON(ssh2, libssh2_knownhost_writeline, hosts, known, buffer, buflen, outlen, type);
}

// This is the _ex form behind libssh2_userauth_publickey_fromfile. The username comes with an
// explicit length, so it need not end in a NUL.
int libssh2_userauth_publickey_fromfile_ex(LIBSSH2_SESSION* s, const char* username, unsigned int username_len,
                                           const char* publickey, const char* privatekey, const char* passphrase) {
    TARVO_PASS_ON(ssh2, libssh2_userauth_publickey_fromfile_ex, s, username, username_len, publickey, privatekey,
                  passphrase);
}
// passwd_change_cb may be null. It is called only when the server asks for a password change.
int libssh2_userauth_password_ex(LIBSSH2_SESSION* s, const char* username, unsigned int username_len,
                                 const char* password, unsigned int password_len,
                                 LIBSSH2_PASSWD_CHANGEREQ_FUNC((*passwd_change_cb))) {
    TARVO_PASS_ON(ssh2, libssh2_userauth_password_ex, s, username, username_len, password, password_len,
                  passwd_change_cb);
}
int libssh2_userauth_authenticated(LIBSSH2_SESSION* s) { TARVO_PASS_ON(ssh2, libssh2_userauth_authenticated, s); }

// The SFTP subsystem runs on an authenticated session and is shut down with libssh2_sftp_shutdown
// before the session is freed.
LIBSSH2_SFTP* libssh2_sftp_init(LIBSSH2_SESSION* s) { TARVO_PASS_ON(ssh2, libssh2_sftp_init, s); }
int libssh2_sftp_shutdown(LIBSSH2_SFTP* sftp) { TARVO_PASS_ON(ssh2, libssh2_sftp_shutdown, sftp); }
// This is the SFTP status code of the last failed call, meaningful when a call returned
// LIBSSH2_ERROR_SFTP_PROTOCOL.
unsigned long libssh2_sftp_last_error(LIBSSH2_SFTP* sftp) { TARVO_PASS_ON(ssh2, libssh2_sftp_last_error, sftp); }
// One entry point serves creating a link, reading a link and resolving a real path, chosen by
// link_type. In the reading forms, target is an output buffer of target_len bytes.
int libssh2_sftp_symlink_ex(LIBSSH2_SFTP* sftp, const char* path, unsigned int path_len, char* target,
                            unsigned int target_len, int link_type) {
    TARVO_PASS_ON(ssh2, libssh2_sftp_symlink_ex, sftp, path, path_len, target, target_len, link_type);
}
// Like the other _ex forms, this takes the path with an explicit length.
int libssh2_sftp_mkdir_ex(LIBSSH2_SFTP* sftp, const char* path, unsigned int path_len, long mode) {
    TARVO_PASS_ON(ssh2, libssh2_sftp_mkdir_ex, sftp, path, path_len, mode);
}
int libssh2_sftp_rmdir_ex(LIBSSH2_SFTP* sftp, const char* path, unsigned int path_len) {
    TARVO_PASS_ON(ssh2, libssh2_sftp_rmdir_ex, sftp, path, path_len);
}
int libssh2_sftp_unlink_ex(LIBSSH2_SFTP* sftp, const char* filename, unsigned int filename_len) {
    TARVO_PASS_ON(ssh2, libssh2_sftp_unlink_ex, sftp, filename, filename_len);
}
// flags choose overwrite, atomic or native rename semantics on servers that support them.
int libssh2_sftp_rename_ex(LIBSSH2_SFTP* sftp, const char* source, unsigned int source_len, const char* dest,
                           unsigned int dest_len, long flags) {
    TARVO_PASS_ON(ssh2, libssh2_sftp_rename_ex, sftp, source, source_len, dest, dest_len, flags);
}
// open_type chooses between opening a file and opening a directory. A directory handle is then
// read with libssh2_sftp_readdir_ex.
LIBSSH2_SFTP_HANDLE* libssh2_sftp_open_ex(LIBSSH2_SFTP* sftp, const char* filename, unsigned int filename_len,
                                          unsigned long flags, long mode, int open_type) {
    TARVO_PASS_ON(ssh2, libssh2_sftp_open_ex, sftp, filename, filename_len, flags, mode, open_type);
}
int libssh2_sftp_close_handle(LIBSSH2_SFTP_HANDLE* handle) { TARVO_PASS_ON(ssh2, libssh2_sftp_close_handle, handle); }
// This returns the length of the entry name written into buffer, 0 at the end of the directory, or
// a negative error.
int libssh2_sftp_readdir_ex(LIBSSH2_SFTP_HANDLE* handle, char* buffer, size_t buffer_maxlen, char* longentry,
                            size_t longentry_maxlen, LIBSSH2_SFTP_ATTRIBUTES* attrs) {
    TARVO_PASS_ON(ssh2, libssh2_sftp_readdir_ex, handle, buffer, buffer_maxlen, longentry, longentry_maxlen, attrs);
}
// This may write fewer than count bytes, so callers loop. A negative result is an error code.
ssize_t libssh2_sftp_write(LIBSSH2_SFTP_HANDLE* handle, const char* buffer, size_t count) {
    TARVO_PASS_ON(ssh2, libssh2_sftp_write, handle, buffer, count);
}
// A return of 0 means the end of the file, and a negative value is an error.
ssize_t libssh2_sftp_read(LIBSSH2_SFTP_HANDLE* handle, char* buffer, size_t buffer_maxlen) {
    TARVO_PASS_ON(ssh2, libssh2_sftp_read, handle, buffer, buffer_maxlen);
}
// setstat 0 reads the attributes into attrs, and 1 writes them from attrs.
int libssh2_sftp_fstat_ex(LIBSSH2_SFTP_HANDLE* handle, LIBSSH2_SFTP_ATTRIBUTES* attrs, int setstat) {
    TARVO_PASS_ON(ssh2, libssh2_sftp_fstat_ex, handle, attrs, setstat);
}
