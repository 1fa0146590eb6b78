/*
 * Builds the whole text of a mail message from a Letter: headers with names and subject as encoded
 * words, a quoted-printable body, and base64 attachments under multipart/mixed. build_message
 * drives it: mailbox and address_header format addresses through display_name, encoded_words folds
 * long or non-ASCII text, and name_parameters writes each attachment name twice, for the type and
 * for the disposition. The MimeOptions charset serves every header and file name, while the body
 * keeps the bytes and charset the Letter brings. One per-thread generator supplies the random hex
 * of the Message-ID and the boundary.
 */
#include "net/mail/mime_message.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/codepages/code_page.h"

namespace tarvo::mail {
namespace {

constexpr const char* kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Encodes whole 3-byte groups as 4 characters, then pads a 1- or 2-byte tail with == or =; e.g. 4
// bytes give one group, two more characters and ==, 8 in all.
std::string base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += kBase64[v >> 18 & 63], out += kBase64[v >> 12 & 63], out += kBase64[v >> 6 & 63], out += kBase64[v & 63];
    }
    if (i < bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16 | (i + 1 < bytes.size() ? (unsigned char)bytes[i + 1] << 8 : 0);
        out += kBase64[v >> 18 & 63], out += kBase64[v >> 12 & 63];
        out += i + 1 < bytes.size() ? kBase64[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// Header text is held as UTF-8; only the Windows 1250 choice changes it, through from_utf8 with
// kPageWin1250.
std::string header_bytes(std::string_view utf8, HeaderCharset charset) {
    return charset == HeaderCharset::utf8 ? std::string(utf8) : from_utf8(utf8, kPageWin1250);
}

const char* charset_name(HeaderCharset charset) {
    return charset == HeaderCharset::utf8 ? "utf-8" : "windows-1250";
}

// A display name: as it is when it is plain words, quoted when it holds
// specials, encoded words beyond ASCII.
std::string display_name(std::string_view name, HeaderCharset charset) {
    // A name containing =? is encoded even when it is ASCII, so a reader cannot take it for an
    // encoded word.
    if (!ascii(name) || name.find("=?") != std::string_view::npos) return encoded_words(name, charset);
    bool plain = true;
    for (unsigned char c : name)
        plain = plain && (std::isalnum(c) || c == ' ' || std::string_view("!#$%&'*+-/=?^_`{|}~").find(char(c)) != std::string_view::npos);
    if (plain) return std::string(name);
    std::string out = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string mailbox(const MailAddress& a, HeaderCharset charset) {
    if (a.name.empty()) return a.address;
    return display_name(a.name, charset) + " <" + a.address + ">";
}

std::string address_header(const char* field, const std::vector<MailAddress>& list, HeaderCharset charset) {
    std::string out = std::string(field) + ": ";
    // Every further address follows a comma on a folded line, so a long list never makes one long
    // header line.
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ",\r\n " : "") + mailbox(list[i], charset);
    return out + "\r\n";
}

std::string random_hex(std::size_t digits) {
    // One generator per thread, seeded once from random_device, so threads share no state; each
    // hex digit is the low 4 bits of one draw.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::string out;
    while (out.size() < digits) out += "0123456789abcdef"[generator() & 15];
    return out;
}

// The file name as a header parameter: quoted ASCII, else RFC 2231 for the
// disposition (and encoded words in the type's name, which older readers use).
std::string name_parameters(std::string_view name, HeaderCharset charset, bool disposition) {
    bool simple = ascii(name);
    // Simple also excludes control bytes, DEL, quote and backslash, which could not sit in a
    // quoted value as they are.
    for (unsigned char c : name) simple = simple && c >= 0x20 && c != '"' && c != '\\' && c != 0x7F;
    if (simple) return std::string(disposition ? "filename" : "name") + "=\"" + std::string(name) + "\"";
    if (!disposition) {
        std::string words = encoded_words(name, charset);
        // The folded words are joined by single blanks, because a quoted parameter cannot hold a
        // CR LF fold.
        for (std::size_t at; (at = words.find("\r\n ")) != std::string::npos;) words.replace(at, 3, " ");
        return "name=\"" + words + "\"";
    }
    // RFC 2231 form: charset, empty language, then the name's bytes with each byte outside the
    // allowed set as %XX; e.g. přehled.pdf in UTF-8 gives p%C5%99ehled.pdf.
    std::string out = std::string("filename*=") + charset_name(charset) + "''";
    for (unsigned char c : header_bytes(name, charset)) {
        if (std::isalnum(c) || std::string_view("!#$&+-.^_`|~").find(char(c)) != std::string_view::npos) {
            out += char(c);
        } else {
            out += '%';
            out += "0123456789ABCDEF"[c >> 4];
            out += "0123456789ABCDEF"[c & 15];
        }
    }
    return out;
}

std::string text_part_headers(const Letter& letter) {
    return std::string("Content-Type: ") + (letter.html ? "text/html" : "text/plain") + "; charset=" +
           (letter.body_charset.empty() ? "utf-8" : letter.body_charset) +
           "\r\nContent-Transfer-Encoding: quoted-printable\r\n";
}

}  // namespace

bool is_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        // n is the count of continuation bytes the lead byte needs: 0 for ASCII, 1, 2 or 3 for the
        // 110, 1110 and 11110 patterns, and 9 marks a byte that cannot lead. A lead below 0xC2
        // with continuations is refused, which rejects the overlong C0 and C1 forms.
        std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        // i + n reaching the end means the sequence is cut short.
        if (n == 9 || (n && c < 0xC2) || i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k)
            if (i + k >= s.size() || ((unsigned char)s[i + k] >> 6) != 2) return false;
        i += n + 1;
    }
    return true;
}

std::string encoded_words(std::string_view utf8, HeaderCharset charset) {
    std::string tabs_as_blanks(utf8);
    for (char& c : tabs_as_blanks)
        if (c == '\t') c = ' ';
    // ASCII under 900 bytes without =? comes back with tabs as blanks; longer ASCII is encoded so
    // the folding below keeps each header line short.
    if (ascii(tabs_as_blanks) && tabs_as_blanks.find("=?") == std::string::npos && tabs_as_blanks.size() < 900)
        return tabs_as_blanks;
    std::string bytes = header_bytes(tabs_as_blanks, charset);
    std::string prefix = std::string("=?") + charset_name(charset) + "?B?";
    // Bytes per word in whole base64 groups: the utf-8 prefix has 10 characters, so (75-10-2)/4*3
    // = 45 bytes, 60 base64 characters, 72 with prefix and ?=; the 17-character windows-1250
    // prefix gives 42 bytes and exactly 75.
    std::size_t room = (75 - prefix.size() - 2) / 4 * 3;
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = std::min(bytes.size(), at + room);
        // Never between the bytes of one character.
        if (charset == HeaderCharset::utf8)
            while (end < bytes.size() && end > at + 1 && ((unsigned char)bytes[end] >> 6) == 2) --end;
        // Words after the first go on folded lines that begin with a blank.
        if (!out.empty()) out += "\r\n ";
        out += prefix + base64(std::string_view(bytes).substr(at, end - at)) + "?=";
        at = end;
    }
    return out;
}

std::string quoted_printable(std::string_view bytes) {
    std::string out;
    std::size_t column = 0;
    auto put = [&](std::string_view token) {
        // A token is never split: if it would pass column 75, a soft break = CR LF comes first, so
        // a line with its = stays within 76.
        if (column + token.size() > 75) {
            out += "=\r\n";
            column = 0;
        }
        out += token;
        column += token.size();
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = bytes[i];
        // The CR of a CR LF pair is dropped so its LF alone yields the single CR LF below.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r') {
            out += "\r\n";
            column = 0;
            continue;
        }
        // A blank or tab just before a line end or the end of input is encoded, since trailing
        // white space may be stripped in transit.
        bool line_end = i + 1 == bytes.size() || bytes[i + 1] == '\n' || bytes[i + 1] == '\r';
        // A dot alone at a line's start is encoded too: some relays cut there.
        bool literal = (c >= 33 && c <= 126 && c != '=' && !(c == '.' && column == 0)) ||
                       ((c == ' ' || c == '\t') && !line_end);
        if (literal) {
            char one[2] = {char(c), 0};
            put(one);
        } else {
            char hex[4] = {'=', "0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 15], 0};
            put(hex);
        }
    }
    return out;
}

std::string base64_lines(std::string_view bytes) {
    std::string all = base64(bytes), out;
    // Lines of 76 characters, the last one shorter; empty input gives empty output.
    for (std::size_t at = 0; at < all.size(); at += 76) out += all.substr(at, 76) + "\r\n";
    return out;
}

std::string mail_date(std::time_t when) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    localtime_r(&when, &t);
    // tm_gmtoff is seconds east of UTC; e.g. 3600 gives 60 minutes and +0100, -5400 gives -90 and
    // -0130.
    long offset = t.tm_gmtoff / 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[t.tm_wday], t.tm_mday,
                  kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, offset < 0 ? '-' : '+',
                  std::labs(offset) / 60, std::labs(offset) % 60);
    return buf;
}

const char* media_type(std::string_view file_name) {
    static const struct {
        const char* extension;
        const char* type;
    } kTypes[] = {
        {"pdf", "application/pdf"}, {"txt", "text/plain"},     {"lst", "text/plain"},    {"htm", "text/html"},
        {"html", "text/html"},      {"xml", "application/xml"}, {"csv", "text/csv"},      {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},     {"png", "image/png"},       {"gif", "image/gif"},     {"bmp", "image/bmp"},
        {"zip", "application/zip"}, {"rtf", "application/rtf"}, {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    };
    // Only the text after the last dot counts, case folded: archive.tar.gz looks up gz, and a name
    // without a dot or ending in one gets application/octet-stream.
    std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string extension;
    for (char c : file_name.substr(dot + 1)) extension += char(std::tolower((unsigned char)c));
    for (const auto& t : kTypes)
        if (extension == t.extension) return t.type;
    return "application/octet-stream";
}

std::string build_message(const Letter& letter, const MimeOptions& options) {
    HeaderCharset cs = options.charset;
    std::string m;
    // Headers come in a fixed order: From, To, Cc, Bcc on request, Subject, Date, Message-ID,
    // MIME-Version.
    if (!letter.from.address.empty()) m += "From: " + mailbox(letter.from, cs) + "\r\n";
    if (!letter.to.empty()) m += address_header("To", letter.to, cs);
    if (!letter.cc.empty()) m += address_header("Cc", letter.cc, cs);
    if (options.bcc_header && !letter.bcc.empty()) m += address_header("Bcc", letter.bcc, cs);
    m += "Subject: " + encoded_words(letter.subject, cs) + "\r\n";
    // The same time feeds both Date and Message-ID.
    std::time_t when = options.when ? options.when : std::time(nullptr);
    m += "Date: " + mail_date(when) + "\r\n";
    std::string domain = "localhost";
    // The Message-ID domain is everything after the first @ of the From address, else localhost.
    if (std::size_t at = letter.from.address.find('@'); at != std::string::npos) domain = letter.from.address.substr(at + 1);
    m += "Message-ID: <" + random_hex(16) + "." + std::to_string(static_cast<long long>(when)) + "@" + domain + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    std::string body = quoted_printable(letter.body);
    // The body always ends in CR LF, so a boundary line after it follows a complete line.
    if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0) body += "\r\n";
    if (letter.attachments.empty()) return m + text_part_headers(letter) + "\r\n" + body;
    // The boundary cannot occur in a part: quoted-printable writes = only before hex digits or a
    // line end, and base64 has no _, so =_ never appears.
    std::string boundary = "=_tarvo_" + random_hex(24);
    m += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\n";
    // Preamble text, outside every part, that MIME readers skip.
    m += "This is a multi-part message in MIME format.\r\n";
    m += "--" + boundary + "\r\n" + text_part_headers(letter) + "\r\n" + body;
    for (const Attachment& a : letter.attachments) {
        // Each part opens with CR LF and the boundary line after the previous part's last CR LF.
        m += "\r\n--" + boundary + "\r\n";
        m += std::string("Content-Type: ") + media_type(a.name) + ";\r\n " + name_parameters(a.name, cs, false) + "\r\n";
        m += "Content-Disposition: attachment;\r\n " + name_parameters(a.name, cs, true) + "\r\n";
        m += "Content-Transfer-Encoding: base64\r\n\r\n";
        m += base64_lines(a.bytes);
    }
    return m + "\r\n--" + boundary + "--\r\n";
}

}  // namespace tarvo::mail
