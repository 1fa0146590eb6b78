#pragma once
// A mail message as it goes to a server: RFC 5322 headers (names and the
// subject beyond ASCII as RFC 2047 encoded words in UTF-8 or Windows 1250),
// a text or HTML body in quoted-printable, and attachments in base64 under
// multipart/mixed. Lines end with CR LF and never exceed 998 characters.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "net/mail/mail_list.h"

namespace tarvo::mail {

enum class HeaderCharset { utf8, windows1250 };

struct Attachment {
    std::string name;   // the file's name as shown to the recipient, UTF-8
    std::string bytes;
};

struct Letter {
    MailAddress from;  // no From header when the address is empty
    std::vector<MailAddress> to, cc, bcc;
    std::string subject;       // UTF-8
    std::string body;          // bytes in body_charset
    std::string body_charset;  // "utf-8" or "windows-1250"
    bool html = false;
    std::vector<Attachment> attachments;
};

struct MimeOptions {
    HeaderCharset charset = HeaderCharset::utf8;
    bool bcc_header = false;  // only for a local sendmail, which takes the copies from it and drops it
    std::time_t when = 0;     // the Date header; 0: now
};

std::string build_message(const Letter& letter, const MimeOptions& options);

// The text as encoded words ("=?utf-8?B?...?="), split at characters so that
// no word is longer than 75; ASCII text without "=?" comes back as it is.
std::string encoded_words(std::string_view utf8, HeaderCharset charset);
// Quoted-printable with CR LF line ends (any line end of the input becomes one).
std::string quoted_printable(std::string_view bytes);
// Base64 in lines of 76 characters, each ended by CR LF.
std::string base64_lines(std::string_view bytes);
// "Mon, 14 Dec 2026 01:02:03 +0100" in the local time zone.
std::string mail_date(std::time_t when);
// A media type for the file's extension; application/octet-stream when unknown.
const char* media_type(std::string_view file_name);
// True when the bytes are valid UTF-8.
bool is_utf8(std::string_view bytes);

}  // namespace tarvo::mail
