/*
 * Keeps one libcurl easy handle per connection and reuses it for every request, so the FTP control
 * connection can stay open between statements. Each request starts with prepare, which clears the
 * handle's options and sets the URL, login, TLS rules and timeouts. The request then adds its own
 * options and runs through perform, which turns the libcurl code into an Outcome with a reason.
 * Caller names are resolved against folder_ into absolute paths. Folder commands go as quote
 * commands, listings try MLSD before NLST, and transfers stream through callbacks to or from a
 * local file.
 */
#include "net/ftp/ftp_connection.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "host/messages/tarvo_error.h"
#include "net/ftp/remote_path.h"
#include "platform/codepages/code_page.h"
#include "platform/files/atomic_file.h"

namespace tarvo::ftp {

// Owns the easy handle and the current list of quote commands; both are freed with the connection.
struct FtpConnection::Handle {
    CURL* curl = nullptr;
    curl_slist* commands = nullptr;
    // libcurl writes the text of the last failure here, and it must be CURL_ERROR_SIZE bytes long.
    char error[CURL_ERROR_SIZE] = {};
    ~Handle() {
        if (commands) curl_slist_free_all(commands);
        if (curl) curl_easy_cleanup(curl);
    }
};

namespace {

constexpr const char* kAgent = "TARVO HTM";

// curl_global_init must run before any handle exists and must not run concurrently, so call_once
// guards it for the whole process.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only the exact values "1", "yes" and "ano" count as on; unset or anything else is off.
bool setting_on(const char* name) {
    const char* v = std::getenv(name);
    return v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "yes") == 0 || std::strcmp(v, "ano") == 0);
}

// Every byte but the unreserved ones and "/" percent-encoded.
std::string encoded(std::string_view path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : path) {
        // Works on bytes, so a UTF-8 name is escaped byte by byte: "a b" becomes "a%20b", and each
        // byte of a non-ASCII letter gets its own %XX.
        auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~' || b == '/') {
            out.push_back(c);
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

// The volatile writes keep the zeroing from being dropped as dead stores before clear; only the
// current buffer is zeroed.
void wipe(std::string& s) {
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

// Collects a listing in memory, up to 64 << 20 = 67,108,864 bytes.
struct Sink {
    std::string text;
    std::size_t limit = 64u << 20;
};

// Returning less than it was given makes libcurl stop the transfer with a write error, so an
// over-long listing fails instead of being cut short.
std::size_t to_string_sink(char* data, std::size_t size, std::size_t count, void* user) {
    auto* s = static_cast<Sink*>(user);
    if (s->text.size() + size * count > s->limit) return 0;
    s->text.append(data, size * count);
    return size * count;
}

// Upload figures are reported once any upload is under way, download figures otherwise; an empty
// callback is skipped, and returning 0 lets the transfer go on.
int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* p = static_cast<const ProgressFn*>(user);
    if (*p) {
        if (ultotal > 0 || ulnow > 0) (*p)(ulnow, ultotal);
        else (*p)(dlnow, dltotal);
    }
    return 0;
}

// "YYYYMMDDHHMMSS[.sss]" in UTC.
std::int64_t mlsd_time(const std::string& v) {
    // Only the first 14 characters are read, so a fraction of a second is ignored; timegm reads
    // the fields as UTC, and a short or non-numeric value gives -1.
    if (v.size() < 14) return -1;
    std::tm t{};
    try {
        t.tm_year = std::stoi(v.substr(0, 4)) - 1900;
        t.tm_mon = std::stoi(v.substr(4, 2)) - 1;
        t.tm_mday = std::stoi(v.substr(6, 2));
        t.tm_hour = std::stoi(v.substr(8, 2));
        t.tm_min = std::stoi(v.substr(10, 2));
        t.tm_sec = std::stoi(v.substr(12, 2));
    } catch (const std::exception&) {
        return -1;
    }
    return static_cast<std::int64_t>(timegm(&t));
}

// The lines of a listing, without their line ends (LF or CR LF).
std::vector<std::string> listing_lines(const std::string& text) {
    std::vector<std::string> lines;
    // "a\r\nb\n" gives {"a", "b"}: a final line end adds no empty line, but empty lines in between
    // are kept.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// Lines "fact=value;fact=value; name" of a machine listing.
std::vector<RemoteEntry> parse_mlsd(const std::string& text) {
    std::vector<RemoteEntry> out;
    for (std::string line : listing_lines(text)) {
        // Splits at the first space, so a name may itself contain spaces; a line without a space
        // is skipped.
        std::size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        RemoteEntry e;
        e.name = line.substr(blank + 1);
        std::string facts = line.substr(0, blank);
        bool skip = false;
        std::size_t f = 0;
        while (f < facts.size()) {
            std::size_t semi = facts.find(';', f);
            if (semi == std::string::npos) semi = facts.size();
            std::string fact = facts.substr(f, semi - f);
            f = semi + 1;
            std::size_t eq = fact.find('=');
            // A fact without '=' is ignored, and facts other than type, size and modify are read
            // and dropped.
            if (eq == std::string::npos) continue;
            std::string key = fact.substr(0, eq), value = fact.substr(eq + 1);
            for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Keys and values are both lowercased, so "Type=DIR" is treated as a folder.
            for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (key == "type") {
                e.directory = value == "dir";
                // cdir and pdir denote the listed folder itself and its parent, so they never
                // reach the result.
                skip = value == "cdir" || value == "pdir";
            } else if (key == "size") {
                e.size = std::strtoll(value.c_str(), nullptr, 10);
            } else if (key == "modify") {
                e.modified = mlsd_time(value);
            }
        }
        // Entries lacking size or modify keep RemoteEntry's default values for those fields.
        if (!skip && e.name != "." && e.name != "..") out.push_back(std::move(e));
    }
    return out;
}

std::vector<RemoteEntry> parse_names(const std::string& text) {
    std::vector<RemoteEntry> out;
    for (std::string line : listing_lines(text)) {
        // NLST may give whole paths, so only the part after the last '/' is kept; kind, size and
        // time stay at their defaults.
        std::size_t slash = line.rfind('/');
        if (slash != std::string::npos) line = line.substr(slash + 1);
        if (line.empty() || line == "." || line == "..") continue;
        RemoteEntry e;
        e.name = line;
        out.push_back(std::move(e));
    }
    return out;
}

// "[" counts as a wildcard as well as "*" and "?".
bool has_wildcard(const std::string& s) { return s.find_first_of("*?[") != std::string::npos; }

}  // namespace

FtpConnection::FtpConnection(FtpLogin login) : login_(std::move(login)) {
    // Control characters are refused before any of these can reach a command or URL.
    refuse_control_characters(login_.host, "server");
    refuse_control_characters(login_.user, "user");
    refuse_control_characters(login_.password, "password");
    // The host goes straight into the URL, so a character that would end or reshape the host part
    // is refused.
    if (login_.host.empty() || login_.host.find_first_of("/@?#\\ ") != std::string::npos)
        throw TarvoError(kErrNoFtpConnection, from_utf8(login_.host));
    // The name "anonymous" also decides, in prepare, whether a password may go without TLS.
    if (login_.user.empty()) login_.user = "anonymous";
    global_init();
    connect();
}

FtpConnection::~FtpConnection() { wipe(login_.password); }

// Always builds a new handle, replacing any old one, and checks the login with a body-less request
// on "/". On failure handle_ is reset so is_open reports false. folder_ is empty only on the first
// connect, so it is then taken from the server's entry folder; a later reconnect keeps the folder
// in use.
void FtpConnection::connect() {
    handle_ = std::make_unique<Handle>();
    handle_->curl = curl_easy_init();
    if (!handle_->curl) throw TarvoError(kErrNoFtpConnection, from_utf8(login_.host));
    prepare(url_of("/", true), kDefaultTimeout);
    curl_easy_setopt(handle_->curl, CURLOPT_NOBODY, 1L);
    Outcome o = perform();
    if (o.code != CURLE_OK) {
        handle_.reset();
        throw TarvoError(kErrNoFtpConnection, from_utf8(login_.host + ": " + o.why));
    }
    if (folder_.empty()) {
        char* entry = nullptr;
        curl_easy_getinfo(handle_->curl, CURLINFO_FTP_ENTRY_PATH, &entry);
        folder_ = resolved("/", entry ? entry : "/");
        first_folder_ = folder_;
    }
}

std::string FtpConnection::url_of(const std::string& absolute_path, bool folder) const {
    std::string host = login_.host.find(':') != std::string::npos ? "[" + login_.host + "]" : login_.host;
    std::string url = "ftp://" + host + ":" + std::to_string(login_.port) + "/%2F" + encoded(absolute_path.substr(1));
    if (folder && url.back() != '/') url += '/';
    return url;
}

std::string FtpConnection::absolute(const std::string& name) const {
    refuse_control_characters(name, "name");
    return resolved(folder_, name);
}

// The handle's options for one request; the connection itself survives the reset.
void FtpConnection::prepare(const std::string& url, int timeout) {
    CURL* h = handle_->curl;
    // Every option of the previous request is cleared, including callbacks and data pointers that
    // pointed at objects of calls already returned.
    curl_easy_reset(h);
    handle_->error[0] = 0;
    // The old command list is freed only now, after the reset stopped the handle referring to it.
    if (handle_->commands) {
        curl_slist_free_all(handle_->commands);
        handle_->commands = nullptr;
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, handle_->error);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kAgent);
    // No protocol but ftp is allowed on this handle.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_USERNAME, login_.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, login_.password.c_str());
    // SINGLECWD makes libcurl change folder with one CWD to the full folder path and then act on
    // the file name.
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    // TLS is always asked for; without it only an anonymous login or the
    // explicit allowance lets the password go in the clear.
    bool plain_allowed = login_.user == "anonymous" || setting_on("TARVO_FTP_PLAIN_PASSWORD");
    // TRY carries on in the clear when the server refuses AUTH TLS; ALL fails the request with
    // CURLE_USE_SSL_FAILED, which perform rewords.
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(plain_allowed ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // When set and not empty, this file is used as the CA bundle.
    if (const char* ca = std::getenv("TARVO_CA_FILE"); ca && *ca) curl_easy_setopt(h, CURLOPT_CAINFO, ca);
    // Every step is bounded: the connection, each answer of the server and
    // any stall of the data with no byte moving.
    long seconds = timeout;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, seconds);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
    // The same seconds bound a server connecting back in active mode, in milliseconds: 120 becomes
    // 120000.
    curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, seconds * 1000);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // A transfer moving under 1 byte per second for timeout seconds is aborted, e.g. 120 seconds
    // with no data.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds);
}

FtpConnection::Outcome FtpConnection::perform() {
    CURLcode c = curl_easy_perform(handle_->curl);
    Outcome o;
    o.code = c;
    // libcurl's own detailed text is preferred over the generic text for the code.
    if (c != CURLE_OK) o.why = handle_->error[0] ? handle_->error : curl_easy_strerror(c);
    if (c == CURLE_USE_SSL_FAILED)
        o.why = "server nenabízí TLS, heslo se nešifrovaně neposílá (TARVO_FTP_PLAIN_PASSWORD)";
    return o;
}

// The commands name absolute paths; the request stays in the current folder
// so that no folder change is needed around them.
FtpConnection::Outcome FtpConnection::run_commands(const std::vector<std::string>& commands) {
    // A body-less request on the current folder logs in, runs the quote commands and transfers
    // nothing; a failing command fails the whole request.
    prepare(url_of(folder_, true), kDefaultTimeout);
    // The list stays owned by handle_ until the next prepare, so it outlives perform.
    for (const std::string& c : commands) handle_->commands = curl_slist_append(handle_->commands, c.c_str());
    curl_easy_setopt(handle_->curl, CURLOPT_QUOTE, handle_->commands);
    curl_easy_setopt(handle_->curl, CURLOPT_NOBODY, 1L);
    return perform();
}

void FtpConnection::change_folder(const std::string& name) {
    std::string target = absolute(name);
    prepare(url_of(target, true), kDefaultTimeout);
    curl_easy_setopt(handle_->curl, CURLOPT_NOBODY, 1L);
    // folder_ changes only after the server accepted the folder.
    if (perform().code != CURLE_OK) throw TarvoError(kErrFtpFolder, from_utf8(name));
    folder_ = target;
    // first_folder_ records the first successful change and no later ones.
    if (!folder_changed_) first_folder_ = target;
    folder_changed_ = true;
}

void FtpConnection::make_folder(const std::string& name) {
    if (run_commands({"MKD " + absolute(name)}).code != CURLE_OK) throw TarvoError(kErrFtpFolder, from_utf8(name));
}

void FtpConnection::remove_folder(const std::string& name) {
    if (run_commands({"RMD " + absolute(name)}).code != CURLE_OK) throw TarvoError(kErrFtpFolder, from_utf8(name));
}

void FtpConnection::remove_file(const std::string& name) {
    if (run_commands({"DELE " + absolute(name)}).code != CURLE_OK) throw TarvoError(kErrFtpDelete, from_utf8(name));
}

void FtpConnection::rename(const std::string& from, const std::string& to) {
    // RNFR and RNTO go in one request, in this order, on the same control connection.
    if (run_commands({"RNFR " + absolute(from), "RNTO " + absolute(to)}).code != CURLE_OK)
        throw TarvoError(kErrFtpRename, from_utf8(from));
}

std::vector<RemoteEntry> FtpConnection::list(const std::string& pattern, int timeout) {
    std::string target = absolute(pattern.empty() ? "." : pattern);
    auto fetch = [&](const std::string& folder, const char* request, Sink& sink) {
        prepare(url_of(folder, true), timeout);
        curl_easy_setopt(handle_->curl, CURLOPT_CUSTOMREQUEST, request);
        // DIRLISTONLY makes libcurl handle the answer as a plain list of names.
        if (std::strcmp(request, "NLST") == 0) curl_easy_setopt(handle_->curl, CURLOPT_DIRLISTONLY, 1L);
        curl_easy_setopt(handle_->curl, CURLOPT_WRITEFUNCTION, to_string_sink);
        curl_easy_setopt(handle_->curl, CURLOPT_WRITEDATA, &sink);
        return perform();
    };
    // A machine listing gives kinds, sizes and times; a server without it
    // gives the names.
    auto entries_of = [&](const std::string& folder, std::vector<RemoteEntry>& out) {
        Sink sink;
        if (fetch(folder, "MLSD", sink).code == CURLE_OK) {
            out = parse_mlsd(sink.text);
            return true;
        }
        // A failed MLSD may already have written part of an answer, which must not be mixed into
        // the NLST text.
        sink.text.clear();
        if (fetch(folder, "NLST", sink).code == CURLE_OK) {
            out = parse_names(sink.text);
            return true;
        }
        return false;
    };
    std::vector<RemoteEntry> all, matching;
    std::string filter = last_part(target);
    // A name without wildcards is first tried as a folder; when that listing fails it is treated
    // as a file name and looked up in its parent.
    if (!has_wildcard(filter) && entries_of(target, all)) return all;
    if (!entries_of(parent_of(target), all)) throw TarvoError(kErrFtpFolder, from_utf8(pattern));
    for (RemoteEntry& e : all)
        if (has_wildcard(filter) ? name_matches(filter, e.name) : e.name == filter) matching.push_back(std::move(e));
    return matching;
}

namespace {

// State of one upload attempt: read_error separates a local read failure from a network one, and
// sent decides whether a retry is allowed.
struct UploadSource {
    std::FILE* file = nullptr;
    bool read_error = false;
    std::int64_t sent = 0;
};

std::size_t from_local_file(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* s = static_cast<UploadSource*>(user);
    // The program's block of 4,096 bytes.
    std::size_t want = std::min<std::size_t>(size * count, 4096);
    std::size_t n = std::fread(buffer, 1, want, s->file);
    if (n == 0 && std::ferror(s->file)) {
        s->read_error = true;
        // Aborting makes perform fail, and upload then reports the local file.
        return CURL_READFUNC_ABORT;
    }
    // A zero return at end of file ends the upload.
    s->sent += static_cast<std::int64_t>(n);
    return n;
}

// write_error marks a local write failure, which makes to_local_file return 0 and libcurl abort.
struct DownloadSink {
    files::AtomicFileWriter* file;
    bool write_error = false;
};

std::size_t to_local_file(char* data, std::size_t size, std::size_t count, void* user) {
    auto* s = static_cast<DownloadSink*>(user);
    if (!s->file->write(std::string_view(data, size * count))) {
        s->write_error = true;
        return 0;
    }
    return size * count;
}

}  // namespace

void FtpConnection::upload(const std::string& local, const std::string& remote, int timeout,
                           const ProgressFn& progress) {
    std::string target = absolute(remote);
    // If ftell fails, size is negative and libcurl gets no size. At most two attempts are made;
    // the second, on a new connection from connect(), comes only when the first failed before any
    // byte was read.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(local.c_str(), "rb"), std::fclose);
    if (!file) throw TarvoError(kErrDownload, from_utf8(local));
    std::fseek(file.get(), 0, SEEK_END);
    long size = std::ftell(file.get());
    for (int attempt = 1;; ++attempt) {
        // Each attempt restarts from byte 0.
        std::rewind(file.get());
        UploadSource source{file.get()};
        prepare(url_of(target, false), timeout);
        CURL* h = handle_->curl;
        // FRESH_CONNECT keeps the retry from reusing a connection libcurl may still hold.
        if (attempt > 1) curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        // 0 asks for a binary transfer, so bytes are sent unchanged.
        curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, from_local_file);
        curl_easy_setopt(h, CURLOPT_READDATA, &source);
        if (size >= 0) curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress);
        Outcome o = perform();
        if (o.code == CURLE_OK) return;
        if (source.read_error) throw TarvoError(kErrDownload, from_utf8(local));
        // Nothing went yet: the server may have dropped the idle connection.
        if (attempt == 1 && source.sent == 0) {
            try {
                connect();
                continue;
            } catch (const TarvoError&) {
                // Makes sure handle_ is null, so is_open reports the connection gone and the
                // statement layer drops it.
                handle_.reset();
                throw TarvoError(kErrUpload, from_utf8(remote));
            }
        }
        throw TarvoError(kErrUpload, from_utf8(remote + ": " + o.why));
    }
}

void FtpConnection::download(const std::string& remote, const std::string& local, int timeout,
                             const ProgressFn& progress) {
    std::string target = absolute(remote);
    files::AtomicFileWriter file(local);
    if (!file.ok()) throw TarvoError(kErrUpload, from_utf8(local));
    DownloadSink sink{&file};
    prepare(url_of(target, false), timeout);
    CURL* h = handle_->curl;
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, to_local_file);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress);
    Outcome o = perform();
    // libcurl also reports the aborted write as a failure, so the local write error is checked
    // first and reported instead.
    if (sink.write_error) throw TarvoError(kErrUpload, from_utf8(local));
    if (o.code != CURLE_OK) throw TarvoError(kErrDownload, from_utf8(remote + ": " + o.why));
    // Only after a complete transfer is the file committed; every earlier exit leaves the writer
    // uncommitted.
    if (!file.commit()) throw TarvoError(kErrUpload, from_utf8(local));
}

}  // namespace tarvo::ftp
