/*
 * Builds an HttpRequest from statement text: set_host and set_path_and_body parse the arguments,
 * load_body reads and prepares the posted bytes, and url and content_type give what the client
 * sends. Bad arguments are error 16, an unreadable body file error 44.
 */
#include "net/http/http_request.h"

#include <fstream>
#include <iterator>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"

namespace tarvo::http {
namespace {

constexpr int kErrArguments = 16;
constexpr int kErrNoFile = 44;
constexpr long long kSecureFlag = 0x00800000;

// At most ten digits, so stoll below cannot overflow; an empty text is not a number.
bool digits(const std::string& s) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

std::string HttpRequest::url() const {
    std::string u = tls ? "https://" : "http://";
    bool ipv6 = host.find(':') != std::string::npos;
    u += ipv6 ? "[" + host + "]" : host;
    if (port) u += ":" + std::to_string(port);
    return u + path;
}

const char* HttpRequest::content_type() const {
    switch (body_kind) {
    case BodyKind::form: return "application/x-www-form-urlencoded";
    case BodyKind::binary: return "application/octet-stream";
    case BodyKind::xml: return "text/xml; charset=utf-8";
    case BodyKind::none: break;
    }
    return nullptr;
}

void refuse_control_characters(const std::string& text, const char* what) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) throw TarvoError(kErrArguments, from_utf8(std::string(what) + ": nepovolený znak"));
}

void set_connection_flags(HttpRequest& r, long long flags) {
    // Only the secure bit is looked at; a flag value without it never turns TLS off.
    if (flags & kSecureFlag) r.tls = true;
}

void set_host(HttpRequest& r, const std::string& text) {
    std::string h = text;
    // Only the first eight characters are lowered, so the scheme matches in any case while the
    // host keeps its own.
    std::string head = lower(h.substr(0, 8));
    if (head.rfind("https://", 0) == 0) {
        r.tls = true;
        h = h.substr(8);
    } else if (head.rfind("http://", 0) == 0) {
        h = h.substr(7);
    }
    while (!h.empty() && h.back() == '/') h.pop_back();
    refuse_control_characters(h, "server");
    // With the scheme and trailing slashes gone, a slash, blank or '@' would put a path or
    // credentials into the server name, so it is refused.
    if (h.find_first_of("/ @") != std::string::npos) throw TarvoError(kErrArguments, h);
    std::size_t colon = h.rfind(':');
    bool bracketed = !h.empty() && h.front() == '[';
    // An unbracketed text takes its last colon as the port; a bracketed address only a colon right
    // after ']'. "[::1]:8080" gives port 8080 and host ::1, while "[::1]" keeps its colons.
    if (colon != std::string::npos && (!bracketed || h[colon - 1] == ']')) {
        std::string number = h.substr(colon + 1);
        if (!digits(number)) throw TarvoError(kErrArguments, h);
        long long n = std::stoll(number);
        // A number outside 1-65535 is read as connection flags instead of a port.
        if (n >= 1 && n <= 65535) r.port = static_cast<int>(n);
        else set_connection_flags(r, n);
        h = h.substr(0, colon);
    }
    if (bracketed && h.size() > 2 && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h.empty()) throw TarvoError(kErrArguments, "missing server");
    r.host = h;
}

void set_path_and_body(HttpRequest& r, const std::string& text) {
    std::string path = text, body;
    std::size_t at = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((text[i] == '!' || text[i] == '#') && (i == 0 || text[i - 1] == ' ')) {
            at = i;
            break;
        }
    if (at != std::string::npos) {
        path = text.substr(0, at);
        body = text.substr(at);
        while (!path.empty() && path.back() == ' ') path.pop_back();
    }
    refuse_control_characters(path, "cesta");
    // A missing leading slash is added, so an empty path becomes "/".
    r.path = (path.empty() || path.front() != '/') ? "/" + path : path;
    if (body.empty()) return;
    if (body.rfind("!b", 0) == 0 || body.rfind("!B", 0) == 0) {
        r.body_kind = BodyKind::binary;
        body = body.substr(2);
    } else {
        // Any other body starting with '#' is XML, with '!' a form.
        r.body_kind = body[0] == '#' ? BodyKind::xml : BodyKind::form;
        body = body.substr(1);
    }
    while (!body.empty() && body.front() == ' ') body.erase(0, 1);
    if (body.empty()) throw TarvoError(kErrArguments, "missing body file");
    r.body_file = body;
}

std::string encoded_path(const std::string& utf8) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        // Only these bytes are escaped, each UTF-8 byte on its own; '%', '?' and '#' pass as
        // written.
        if (c == ' ' || c >= 0x80 || c == '"' || c == '<' || c == '>') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string prepared_body(BodyKind kind, std::string bytes) {
    if (kind == BodyKind::form && bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0)
        bytes.resize(bytes.size() - 2);
    if (kind == BodyKind::xml) {
        std::string out;
        out.reserve(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Only CR followed by LF is removed; a lone CR or LF stays.
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
                continue;
            }
            out.push_back(bytes[i]);
        }
        return out;
    }
    return bytes;
}

void load_body(HttpRequest& r, const std::string& linux_path) {
    std::ifstream in(linux_path, std::ios::binary);
    if (!in) throw TarvoError(kErrNoFile, r.body_file);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() catches a read failure after opening; reaching the file's end is not one.
    if (in.bad()) throw TarvoError(kErrNoFile, r.body_file);
    r.body = prepared_body(r.body_kind, std::move(bytes));
}

}  // namespace tarvo::http
