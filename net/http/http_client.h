#pragma once
// One HTTP(S) exchange through libcurl: redirects within a bound, chunked and
// compressed answers decoded, the server's certificate and name checked
// against the system's store (plus the file TARVO_CA_FILE names), the answer
// capped in size. Failures are numbered errors; credentials never appear in
// them.
#include <cstdint>
#include <string>

#include "net/http/http_request.h"

namespace tarvo::http {

inline constexpr int kErrNoServer = 426;      // the name did not resolve
inline constexpr int kErrNoConnection = 427;  // connection refused or unreachable
inline constexpr int kErrNoSocket = 428;      // no socket could be made
inline constexpr int kErrFailed = 429;        // the exchange failed (time-out, cut, too large)
inline constexpr int kErrProtocol = 430;      // TLS or HTTP protocol failure (certificate refused)

struct HttpAnswer {
    long status = 0;
    std::string status_text;
    std::string content_type;
    std::string last_modified;  // the header's value, empty when none
    std::string body;           // decoded
};

// The answers' size limit: TARVO_HTTP_MAX_BYTES, else 256 MiB.
std::uint64_t answer_limit();

// Performs the request; throws TarvoError with one of the numbers above.
// A connection that could not be made (refused, or its TLS handshake cut) is
// tried again, 50 ms later, up to `attempts` times in all: nothing was sent.
HttpAnswer perform(const HttpRequest& request, int attempts = 1);

}  // namespace tarvo::http
