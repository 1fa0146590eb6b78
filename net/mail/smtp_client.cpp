/*
 * Sends one finished message over SMTP with libcurl and turns the result into a text for the mail
 * log. send_message sets up a fresh easy handle per call: URL from SmtpServer::url, TLS mode and
 * checks, timeouts, optional login, envelope sender and recipients, and an upload fed by on_read
 * from an Upload cursor over the message. curl_global_init runs once per process before the first
 * handle. A failure is described by reason's text, the server's reply code when there was one, and
 * the library's detail.
 */
#include "net/mail/smtp_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace tarvo::mail {
namespace {

// Read cursor over the message; bytes is borrowed and must outlive the transfer.
struct Upload {
    const std::string* bytes;
    std::size_t at = 0;
};

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* u = static_cast<Upload*>(user);
    // Copies at most the buffer's size from the cursor; returning 0 at the end tells libcurl the
    // upload is complete.
    std::size_t n = std::min(size * count, u->bytes->size() - u->at);
    std::memcpy(buffer, u->bytes->data() + u->at, n);
    u->at += n;
    return n;
}

void global_init() {
    static std::once_flag once;
    // call_once keeps concurrent first sends from initialising the library twice.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

const char* reason(CURLcode c) {
    switch (c) {
    case CURLE_COULDNT_RESOLVE_HOST: return "server nenalezen";
    case CURLE_COULDNT_CONNECT: return "spojení odmítnuto";
    case CURLE_OPERATION_TIMEDOUT: return "vypršel čas";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return "certifikát serveru odmítnut";
    case CURLE_SSL_CONNECT_ERROR: return "spojení TLS selhalo";
    case CURLE_USE_SSL_FAILED: return "server nenabízí STARTTLS";
    case CURLE_LOGIN_DENIED: return "přihlášení odmítnuto";
    default: return "odeslání selhalo";
    }
}

}  // namespace

int SmtpServer::effective_port() const {
    // A nonzero port wins; else ssl uses 465, starttls 587 and plain 25.
    if (port) return port;
    return security == Security::ssl ? 465 : security == Security::starttls ? 587 : 25;
}

std::string SmtpServer::url() const {
    bool ipv6 = host.find(':') != std::string::npos;
    return std::string(security == Security::ssl ? "smtps://" : "smtp://") + (ipv6 ? "[" + host + "]" : host) + ":" +
           std::to_string(effective_port());
}

void wipe(std::string& secret) {
    // Writes go through a volatile pointer so they are not dropped as dead stores before clear.
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

SendOutcome send_message(const SmtpServer& s, const std::string& sender, const std::vector<std::string>& recipients,
                         const std::string& message) {
    global_init();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return {false, "odeslání selhalo: knihovna pro přenos nepracuje"};
    CURL* h = curl.get();
    // The buffer must live until perform returns, since libcurl writes its detail text there.
    char error[CURL_ERROR_SIZE] = {};
    std::string url = s.url();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    // Keeps libcurl from using signals for its timeouts, as multi-threaded callers need.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Only smtp and smtps are allowed, so the handle cannot be steered to another protocol by the
    // URL.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // STARTTLS is required when asked for: a server that does not offer it
    // never gets the password in the clear.
    curl_easy_setopt(h, CURLOPT_USE_SSL,
                     static_cast<long>(s.security == Security::plain ? CURLUSESSL_NONE : CURLUSESSL_ALL));
    // Peer certificate and host name are verified, and TLS below 1.2 is refused.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (const char* ca = std::getenv("TARVO_CA_FILE"); ca && *ca) curl_easy_setopt(h, CURLOPT_CAINFO, ca);
    long seconds = s.timeout_seconds;
    // The seconds bound the connect, and a transfer under 1 byte a second for that long is
    // aborted.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, seconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds);
    // Login is attempted only when a user is set.
    if (!s.user.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, s.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, s.password.c_str());
    }
    std::string from = "<" + sender + ">";
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> to(nullptr, curl_slist_free_all);
    // Each recipient goes in angle brackets; the list stays owned by the unique_ptr, which frees
    // it after perform.
    for (const std::string& r : recipients) to.reset(curl_slist_append(to.release(), ("<" + r + ">").c_str()));
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, to.get());
    Upload upload{&message};
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    // The declared size is the whole message, matching what on_read delivers.
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));

    CURLcode c = curl_easy_perform(h);
    // The library keeps its copies of the credentials only with the handle.
    curl_easy_setopt(h, CURLOPT_PASSWORD, "");
    if (c == CURLE_OK) return {true, kSuccessText};
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    // The text is Chyba:, the reason for the code, the reply code when the server sent one, then
    // the detail from the error buffer when filled, else from curl_easy_strerror.
    std::string text = std::string("Chyba: ") + reason(c);
    if (code > 0) text += " (server odpověděl " + std::to_string(code) + ")";
    text += ": ";
    text += error[0] ? error : curl_easy_strerror(c);
    return {false, text};
}

}  // namespace tarvo::mail
