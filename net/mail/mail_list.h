#pragma once
// The mail list file: an optional sender line, then messages, each its
// recipient lines up to "$", a subject line, a body file line and attachment
// lines up to "******". Read whole and checked before anything is sent, so a
// list that breaks a rule or a limit sends nothing.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::mail {

inline constexpr std::size_t kMaxRecipients = 1000;  // per message, all classes together
inline constexpr std::size_t kMaxAttachments = 100;  // per message

struct MailAddress {
    std::string name;     // display name, UTF-8; may be empty
    std::string address;  // local@domain, ASCII
};

struct MailMessage {
    std::vector<MailAddress> to, cc, bcc;
    bool without_dialog = false;  // first recipient line began with "!"
    std::string subject;          // UTF-8
    std::string body_file;        // as written (internal page); empty: no body
    std::vector<std::string> attachments;  // as written
    int line = 0;                 // where its recipients start (from 1)
};

struct MailList {
    bool has_sender = false;
    MailAddress sender;
    std::vector<MailMessage> messages;
};

// Parses the list (bytes of the internal page); error 16 naming `list_name`
// and the line for anything it cannot take.
MailList parse_mail_list(std::string_view bytes, std::string_view list_name);

// One recipient entry (UTF-8): "Name <addr>", "\"Name\" <addr>", a bare
// address, the address also after "SMTP:". Error 16 for a bad address.
MailAddress parse_address(std::string_view entry);

// True for an address the program sends to: ASCII local@domain without
// blanks, control characters, brackets, quotes or separators.
bool valid_address(std::string_view address);

// Error 16 when the text holds a control character (tab aside): a line
// break in a header would add headers of the caller's choosing.
void refuse_control_characters(std::string_view text, const char* what);

}  // namespace tarvo::mail
