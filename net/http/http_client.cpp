/*
 * Runs one HTTP(S) request with libcurl: perform sets the library up once and calls perform_once,
 * which configures an easy handle and feeds headers to on_header and body bytes to on_body, both
 * sharing one Transfer. An oversized answer becomes error 429 at once; other curl failures travel
 * as Failed, so perform can retry a connection that never opened or map the code through
 * error_number.
 */
#include "net/http/http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <memory>
#include <mutex>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"

namespace tarvo::http {
namespace {

constexpr const char* kAgent = "TARVO HTM";
constexpr long kMaxRedirects = 5;
// 256 shifted left by 20 is 268435456 bytes, 256 MiB.
constexpr std::uint64_t kDefaultLimit = 256ull << 20;

struct Transfer {
    HttpAnswer answer;
    std::uint64_t limit = 0;
    bool too_large = false;
};

// Returning fewer bytes than given makes libcurl abort; too_large lets perform_once tell that
// abort from other failures. A body of exactly the limit is accepted.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (t->answer.body.size() + n > t->limit) {
        t->too_large = true;
        return 0;  // ends the transfer
    }
    t->answer.body.append(data, n);
    return n;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
}

// The colon must follow the name directly, so "Content-Type-X:" does not match; curl_strnequal
// ignores case.
bool header_is(const std::string& line, const char* name) {
    std::size_t n = std::char_traits<char>::length(name);
    if (line.size() <= n || line[n] != ':') return false;
    return curl_strnequal(line.c_str(), name, n);
}

// Every answer of a redirect chain comes through here; a status line starts
// the headers of the next answer, so the last answer's values win.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * count);
    // Example: "HTTP/1.1 301 Moved Permanently" gives status_text "Moved Permanently"; "HTTP/2
    // 200" has no second blank and gives "". Clearing the fields keeps a redirect's headers from
    // carrying over.
    if (line.rfind("HTTP/", 0) == 0) {
        t->answer.content_type.clear();
        t->answer.last_modified.clear();
        std::size_t code = line.find(' ');
        std::size_t text = code == std::string::npos ? code : line.find(' ', code + 1);
        t->answer.status_text = text == std::string::npos ? "" : trimmed(line.substr(text + 1));
    } else if (header_is(line, "Content-Type")) {
        // 13 and 14 skip the header name and its colon; trimmed drops the blank after it.
        t->answer.content_type = trimmed(line.substr(13));
    } else if (header_is(line, "Last-Modified")) {
        t->answer.last_modified = trimmed(line.substr(14));
    }
    return size * count;
}

// Certificate, TLS and malformed-answer failures are protocol errors; any code not listed is a
// general failure.
int error_number(CURLcode c) {
    switch (c) {
    case CURLE_COULDNT_RESOLVE_HOST: return kErrNoServer;
    case CURLE_COULDNT_CONNECT: return kErrNoConnection;
    case CURLE_OUT_OF_MEMORY: return kErrNoSocket;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS: return kErrProtocol;
    default: return kErrFailed;
    }
}

void global_init() {
    static std::once_flag once;
    // call_once runs the library's global setup a single time even when several threads call
    // perform together.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Only a whole positive decimal number counts; trailing text, zero or an empty value give the
// default. "1048576" gives 1 MiB, "1M" gives 256 MiB.
std::uint64_t answer_limit() {
    const char* env = std::getenv("TARVO_HTTP_MAX_BYTES");
    if (env && *env) {
        char* end = nullptr;
        unsigned long long n = std::strtoull(env, &end, 10);
        if (end && *end == '\0' && n > 0) return n;
    }
    return kDefaultLimit;
}

namespace {

struct Failed {
    CURLcode code;
    std::string why;
};

HttpAnswer perform_once(const HttpRequest& r) {
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw TarvoError(kErrNoSocket, r.host);
    CURL* h = curl.get();
    Transfer t;
    t.limit = answer_limit();
    char error[CURL_ERROR_SIZE] = {};
    std::string url = r.url();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // An empty string accepts every encoding libcurl supports and has it decode the body, so
    // on_body sees decoded bytes.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // Lets libcurl refuse an answer whose announced size is too large before the body arrives;
    // on_body covers answers without one.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.limit));
    // Certificates and names are always checked; a configured CA file is
    // trusted besides the system's store.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (const char* ca = std::getenv("TARVO_CA_FILE"); ca && *ca) curl_easy_setopt(h, CURLOPT_CAINFO, ca);
    // The time-out bounds the connection and any stall of the exchange.
    long seconds = r.timeout_seconds;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, seconds);
    // The exchange fails when under 1 byte per second flows for `seconds` seconds, so a slow but
    // steady answer is not cut.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds);
    if (!r.user.empty() || !r.password.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, r.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, r.password.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        // Credentials go only to the server named, never along a redirect.
        curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    }
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
    // Only requests with a body get these headers; the empty Expect header stops libcurl waiting
    // for a 100-continue reply.
    if (const char* type = r.content_type()) {
        curl_slist* list = curl_slist_append(nullptr, (std::string("Content-Type: ") + type).c_str());
        list = curl_slist_append(list, "Expect:");
        list = curl_slist_append(list, "Pragma: no-cache");
        list = curl_slist_append(list, "Cache-Control: no-cache");
        headers.reset(list);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS, so r.body must outlive curl_easy_perform, which it
        // does here.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        // A redirected post stays a post.
        curl_easy_setopt(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);

    CURLcode c = curl_easy_perform(h);
    // The size check comes first because a body cut by on_body also ends with a write error from
    // curl_easy_perform.
    if (t.too_large || c == CURLE_FILESIZE_EXCEEDED)
        throw TarvoError(kErrFailed, from_utf8(r.host + ": odpověď přesahuje " + std::to_string(t.limit) + " B"));
    if (c != CURLE_OK) throw Failed{c, error[0] ? error : curl_easy_strerror(c)};
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.answer.status);
    return std::move(t.answer);
}

}  // namespace

HttpAnswer perform(const HttpRequest& r, int attempts) {
    global_init();
    for (int attempt = 1;; ++attempt) {
        try {
            return perform_once(r);
        } catch (const Failed& f) {
            // Only failures where no request went out are retried; any other failure, or the last
            // attempt, becomes a numbered error with curl's text.
            bool unconnected = f.code == CURLE_COULDNT_CONNECT || f.code == CURLE_SSL_CONNECT_ERROR;
            if (!unconnected || attempt >= attempts)
                throw TarvoError(error_number(f.code), from_utf8(r.host + ": " + f.why));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

}  // namespace tarvo::http
