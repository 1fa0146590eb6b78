/*
 * Tests the mail code unit by unit: list parsing into sender, recipient classes, subject, body and
 * attachments; address checks; header encoding, quoted-printable and base64; whole messages from
 * build_message; SMTP URLs; and desktop mail arguments plus child process runs. Refused input is
 * checked by the number error_of reports, and every refused list here expects 16. Message tests
 * scan the built text line by line to hold the CR LF and length limits the headers promise.
 */
#include <gtest/gtest.h>

#include "host/messages/tarvo_error.h"
#include "net/mail/local_mail.h"
#include "net/mail/mail_list.h"
#include "net/mail/mime_message.h"
#include "net/mail/smtp_client.h"
#include "platform/codepages/code_page.h"
#include "tests/support/error_of.h"

namespace tarvo::mail {
namespace {

using test_support::error_of;

std::string names(const std::vector<MailAddress>& list) {
    std::string out;
    for (const MailAddress& a : list) out += (out.empty() ? "" : "|") + a.name + "=" + a.address;
    return out;
}

TEST(MailList, SenderRecipientClassesSubjectBodyAndAttachments) {
    // The input goes through from_utf8 while the expected names are UTF-8 literals. The first
    // message covers each line kind: + for the sender, plain lines for To (split at ;, with <...>
    // and an SMTP: prefix removed), = and the backslash-ended ?, ! lines spreading into Cc and Bcc
    // as expected below, $ ending the addresses, then subject, body file and attachments up to
    // ******.
    std::string list = from_utf8(
        "+\"Účtárna Faktury\" \"ucetni@firma.cz\"\r\n"
        "Jan Novák <jan@firma.cz>; \"Petr, ml.\" <SMTP:petr@firma.cz>;eva@firma.cz\r\n"
        "=kopie@firma.cz;druha@firma.cz\r\n"
        "?skryta@firma.cz\\\r\n"
        "!kopie3@firma.cz\\\r\n"
        "?skryta2@firma.cz\r\n"
        "$\r\n"
        "Přehled faktur\r\n"
        "text.txt\r\n"
        "prehled.lst\r\n"
        "c:\\data\\prehled.pdf\r\n"
        "******\r\n"
        "\r\n"
        "!\r\n"
        "jan@firma.cz\r\n"
        "$\r\n"
        "Druhá\r\n"
        "dopis.htm\r\n"
        "******\r\n");
    MailList l = parse_mail_list(list, "seznam.txt");
    ASSERT_TRUE(l.has_sender);
    EXPECT_EQ(l.sender.name, "Účtárna Faktury");
    EXPECT_EQ(l.sender.address, "ucetni@firma.cz");
    // The blank line after the first ****** does not start a message, and the lone ! of the second
    // message sets without_dialog.
    ASSERT_EQ(l.messages.size(), 2u);
    const MailMessage& m = l.messages[0];
    EXPECT_EQ(names(m.to), "Jan Novák=jan@firma.cz|Petr, ml.=petr@firma.cz|=eva@firma.cz");
    EXPECT_EQ(names(m.cc), "=kopie@firma.cz|=druha@firma.cz|=kopie3@firma.cz");
    EXPECT_EQ(names(m.bcc), "=skryta@firma.cz|=skryta2@firma.cz");
    EXPECT_FALSE(m.without_dialog);
    EXPECT_EQ(m.subject, "Přehled faktur");
    EXPECT_EQ(m.body_file, "text.txt");
    EXPECT_EQ(m.attachments, (std::vector<std::string>{"prehled.lst", "c:\\data\\prehled.pdf"}));
    EXPECT_TRUE(l.messages[1].without_dialog);
    EXPECT_EQ(names(l.messages[1].to), "=jan@firma.cz");
    EXPECT_TRUE(l.messages[1].attachments.empty());
}

// Anything the list cannot hold is error 16 before anything is sent.
TEST(MailList, BrokenListsAndLimitsAreRefused) {
    std::string many;
    // 1001 addresses, 0 through 1000, on one line; the list of exactly 1000 built below must pass,
    // so the limit sits between the two.
    for (int i = 0; i <= 1000; ++i) many += "a" + std::to_string(i) + "@x.cz;";
    std::string attachments;
    // 101 attachment lines for one message, refused as a whole.
    for (int i = 0; i <= 100; ++i) attachments += "p" + std::to_string(i) + ".txt\n";
    struct Case {
        std::string list;
        int error;
    } cases[] = {
        {"a@x.cz\n$\nS\nb.txt\n******\n", 0},
        {many + "\n$\nS\nb.txt\n", 16},
        {"a@x.cz\n$\nS\nb.txt\n" + attachments + "******\n", 16},
        {"a@x.cz\nS\nb.txt\n", 16},                  // no "$"
        {"$\nS\nb.txt\n", 16},                       // no recipient
        {"a@x.cz\n$\nS\n", 16},                      // no body line
        {"jan@\n$\nS\nb.txt\n", 16},                 // bad address
        {"Jan <jan@x.cz\n$\nS\nb.txt\n", 16},        // unclosed bracket
        {"a@x.cz\n$\nS\rBcc: x@y.cz\nb.txt\n", 16},  // a CR in the subject
        {"a b@x.cz\n$\nS\nb.txt\n", 16},
        {"+\"jen jméno\"\na@x.cz\n$\nS\nb.txt\n", 16},
    };
    for (const Case& c : cases) {
        // Labels a failure with the first 60 characters of its list, enough to tell the cases
        // apart.
        SCOPED_TRACE(c.list.substr(0, 60));
        EXPECT_EQ(error_of([&] { parse_mail_list(c.list, "seznam.txt"); }), c.error);
    }
    std::string exactly;
    for (int i = 0; i < 1000; ++i) exactly += "a" + std::to_string(i) + "@x.cz;";
    EXPECT_EQ(parse_mail_list(exactly + "\n$\nS\nb.txt\n", "s").messages[0].to.size(), 1000u);
}

TEST(MailAddress, ValidAddresses) {
    EXPECT_TRUE(valid_address("jan.novak+faktury@firma.cz"));
    // Refused forms: empty, no @, no local part or no domain, two @, a blank or < inside, a
    // leading dash, a trailing CR LF, a comma in the domain and non-ASCII bytes.
    for (const char* bad : {"", "jan", "@x.cz", "jan@", "a@b@c", "a b@x.cz", "a<b@x.cz", "-o@x.cz", "jan@x.cz\r\n",
                            "jan@x,cz", "j\xC3\xA1n@x.cz"})
        EXPECT_FALSE(valid_address(bad)) << bad;
    // A CR inside a quoted display name is refused with 16 too, so a name can never begin a new
    // header line.
    EXPECT_EQ(error_of([] { parse_address("\"Jan\rBcc: x@y.cz\" <jan@x.cz>"); }), 16);
}

TEST(MimeMessage, EncodedWordsSplitBetweenCharacters) {
    EXPECT_EQ(encoded_words("Faktura 12", HeaderCharset::utf8), "Faktura 12");
    // Non-ASCII text becomes one encoded word in the requested charset; the expected texts are
    // fixed results of the encoder.
    EXPECT_EQ(encoded_words("Příliš", HeaderCharset::utf8), "=?utf-8?B?UMWZw61sacWh?=");
    EXPECT_EQ(encoded_words("Příliš", HeaderCharset::windows1250), "=?windows-1250?B?UPjtbGma?=");
    std::string long_text;
    for (int i = 0; i < 40; ++i) long_text += "žluťoučký ";
    std::string words = encoded_words(long_text, HeaderCharset::utf8);
    std::size_t start = 0;
    // Walks the folded output by its CR LF blank separators and checks that every encoded word is
    // at most 75 characters long.
    for (std::size_t end; start < words.size(); start = end + 3) {
        end = words.find("\r\n ", start);
        if (end == std::string::npos) end = words.size();
        EXPECT_LE(end - start, 75u);
    }
}

TEST(MimeMessage, QuotedPrintableLines) {
    // The =, the blank before a line end and the tab before CR LF are encoded, the bare LF and the
    // CR LF each become one CR LF, and a dot opening a line becomes =2E.
    EXPECT_EQ(quoted_printable("a=b \nc\t\r\n.d"), "a=3Db=20\r\nc=09\r\n=2Ed");
    std::string line(200, 'x');
    std::string qp = quoted_printable(line);
    // 75 x's fill a line, so the 76th starts a new one after the soft break = CR LF.
    EXPECT_EQ(qp.substr(75, 3), "=\r\n");
    EXPECT_EQ(quoted_printable("\xC5\xBE"), "=C5=BE");
    EXPECT_EQ(base64_lines("abcd"), "YWJjZA==\r\n");
}

// Headers are built only from checked parts: a Bcc line appears only when asked for.
TEST(MimeMessage, HeadersAndParts) {
    Letter l;
    l.from = {"Účtárna", "ucetni@firma.cz"};
    l.to = {{"Jan Novák", "jan@firma.cz"}, {"", "eva@firma.cz"}};
    l.cc = {{"Petr, ml.", "petr@firma.cz"}};
    l.bcc = {{"", "skryta@firma.cz"}};
    l.subject = "Přehled";
    l.body = "Dobrý den\n";
    l.body_charset = "utf-8";
    std::string m = build_message(l, {});
    EXPECT_NE(m.find("From: =?utf-8?B?"), std::string::npos) << m;
    EXPECT_NE(m.find("To: =?utf-8?B?SmFuIE5vdsOhaw==?= <jan@firma.cz>,\r\n eva@firma.cz\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("Cc: \"Petr, ml.\" <petr@firma.cz>\r\n"), std::string::npos) << m;
    // Bcc stays out of the headers unless MimeOptions.bcc_header asks for it.
    EXPECT_EQ(m.find("Bcc:"), std::string::npos) << m;
    EXPECT_NE(m.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("\r\n\r\nDobr=C3=BD den\r\n"), std::string::npos) << m;
    MimeOptions with_bcc;
    with_bcc.bcc_header = true;
    EXPECT_NE(build_message(l, with_bcc).find("Bcc: skryta@firma.cz\r\n"), std::string::npos);
    l.attachments = {{"přehled.pdf", "%PDF"}};
    m = build_message(l, {});
    EXPECT_NE(m.find("Content-Type: multipart/mixed;"), std::string::npos) << m;
    EXPECT_NE(m.find("Content-Type: application/pdf;"), std::string::npos) << m;
    EXPECT_NE(m.find("filename*=utf-8''p%C5%99ehled.pdf"), std::string::npos) << m;
    // Every line must end in CR LF, stay within 998 characters and hold no bare LF.
    for (std::size_t at = 0, end; at < m.size(); at = end + 2) {
        end = m.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - at, 998u);
        EXPECT_EQ(m.substr(at, end - at).find('\n'), std::string::npos);
    }
}

TEST(SmtpServer, PortsAndUrlsBySecurity) {
    SmtpServer s;
    s.host = "smtp.firma.cz";
    // Port 0 picks 25, 465 or 587 by the security, and only ssl uses the smtps scheme; below, a
    // host with a colon gets brackets and an explicit port wins.
    EXPECT_EQ(s.url(), "smtp://smtp.firma.cz:25");
    s.security = Security::ssl;
    EXPECT_EQ(s.url(), "smtps://smtp.firma.cz:465");
    s.security = Security::starttls;
    EXPECT_EQ(s.url(), "smtp://smtp.firma.cz:587");
    s.host = "::1";
    s.port = 2525;
    EXPECT_EQ(s.url(), "smtp://[::1]:2525");
}

TEST(LocalMail, DesktopArgumentsAreOneVector) {
    Letter l;
    l.to = {{"Jan", "jan@x.cz"}};
    l.cc = {{"", "c@x.cz"}};
    l.subject = "a; rm -rf ~ $(x)";
    l.body = "text";
    // Shell-looking subject text and a path with a space each stay one unchanged element of the
    // argument vector.
    EXPECT_EQ(desktop_arguments(l, {"/tmp/a b.pdf"}),
              (std::vector<std::string>{"xdg-email", "--utf8", "--to", "jan@x.cz", "--cc", "c@x.cz", "--subject",
                                        "a; rm -rf ~ $(x)", "--body", "text", "--attach", "/tmp/a b.pdf"}));
    // The word after the script becomes the shell's $0; exit code 0 only when the given input
    // reached the child's standard input.
    ProgramResult r = run_program({"/bin/sh", "-c", "read a; test \"$a\" = vstup", "sh"}, "vstup\n");
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(run_program({"/nonexistent/program"}, "").started);
}

}  // namespace
}  // namespace tarvo::mail
