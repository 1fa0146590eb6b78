#pragma once
// What a procedure asks of an HTTP statement: the server, the path, an
// optional body read from a file, where the answer goes, and the limits.
#include <string>
#include <vector>

namespace tarvo::http {

enum class BodyKind { none, form, binary, xml };

struct HttpRequest {
    bool tls = false;
    std::string host;       // name or address, no port
    int port = 0;           // 0: the scheme's default
    std::string path;       // always begins with '/'
    BodyKind body_kind = BodyKind::none;
    std::string body_file;  // as written by the procedure
    std::string body;       // the bytes posted
    std::string output_file;
    int timeout_seconds = 120;
    std::string user, password;

    std::string url() const;
    const char* content_type() const;
};

// Splits "host[:N]" (or a URL's "http://"/"https://" head) into the request.
// A number 1-65535 after ':' is the port; another number is a connection
// flag value, whose secure bit (0x00800000) asks for TLS.
void set_host(HttpRequest& r, const std::string& text);
// Applies a connection flag value.
void set_connection_flags(HttpRequest& r, long long flags);
// Splits "path [!file|!bfile|#file]" into the path and the body's file.
void set_path_and_body(HttpRequest& r, const std::string& text);
// A UTF-8 path as it goes on the wire: blanks, quotes, angle brackets and
// bytes beyond ASCII percent-encoded, everything else as written.
std::string encoded_path(const std::string& utf8);
// Reads the body's file (error 44 when it cannot be read) and prepares the
// bytes as the content type asks: a form loses one trailing CR LF, XML every
// CR LF pair.
void load_body(HttpRequest& r, const std::string& linux_path);
// The body as it is posted.
std::string prepared_body(BodyKind kind, std::string bytes);
// Error 16 when a text that goes into the request line or a header holds a
// control character (a line break there would inject headers).
void refuse_control_characters(const std::string& text, const char* what);

}  // namespace tarvo::http
