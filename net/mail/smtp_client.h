#pragma once
// One message handed to an SMTP server through libcurl: plain, SMTPS or
// STARTTLS (required, never silently skipped), AUTH with the server's
// mechanism when a user is given, the certificate and host name always
// checked (the system's store and the file TARVO_CA_FILE names). Outcomes
// are texts for the mail log; credentials never appear in them.
#include <string>
#include <vector>

namespace tarvo::mail {

enum class Security { plain = 0, ssl = 1, starttls = 2 };

struct SmtpServer {
    std::string host;  // name or address, no port
    int port = 0;      // 0: 25, 465 or 587 by the security
    Security security = Security::plain;
    std::string user, password;
    int timeout_seconds = 60;

    int effective_port() const;
    std::string url() const;
};

struct SendOutcome {
    bool ok = false;
    std::string text;  // UTF-8: "Direct_Mail O.K." or what went wrong
};

inline constexpr const char* kSuccessText = "Direct_Mail O.K.";

// Sends `message` (CR LF lines) from `sender` to every address of `recipients`.
SendOutcome send_message(const SmtpServer& server, const std::string& sender,
                         const std::vector<std::string>& recipients, const std::string& message);

// Overwrites the text's bytes before it is released.
void wipe(std::string& secret);

}  // namespace tarvo::mail
