/*
 * Turns the bytes of a mail list file into a MailList and refuses the whole list, naming the list
 * and line, at the first rule it breaks. lines_of splits the bytes into lines, each line is
 * converted to UTF-8 as it is read, and parse_mail_list walks them with one shared index. It reads
 * an optional '+' sender line, then for each message the recipient lines up to '$' (split by
 * entries_of, parsed by parse_address), a subject, a body file name and attachment names up to
 * '******'. valid_address and refuse_control_characters also serve the mail statements.
 */
#include "net/mail/mail_list.h"

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"

namespace tarvo::mail {
namespace {

constexpr int kErrArguments = 16;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Only s is upper-cased, letter by letter, so head must be written in upper case: "smtp:x" matches
// "SMTP:".
bool starts_with_nocase(std::string_view s, std::string_view head) {
    if (s.size() < head.size()) return false;
    for (std::size_t i = 0; i < head.size(); ++i) {
        char a = s[i], b = head[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
        if (a != b) return false;
    }
    return true;
}

[[noreturn]] void fail(std::string_view list, int line, const std::string& why_utf8) {
    std::string where = std::string(list) + (line > 0 ? ", " + std::to_string(line) + ". " : " ");
    throw TarvoError(kErrArguments, where + from_utf8(why_utf8));
}

// The list's lines without their line ends; a DOS end-of-file mark ends it.
std::vector<std::string> lines_of(std::string_view bytes) {
    if (std::size_t eof = bytes.find('\x1A'); eof != std::string_view::npos) bytes = bytes.substr(0, eof);
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        std::string_view line = bytes.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.emplace_back(line);
        // A last line without a line end is kept; a trailing line end adds no empty line, because
        // the loop stops once at reaches the size.
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return out;
}

// Entries separated by ';' outside double quotes.
std::vector<std::string> entries_of(std::string_view line) {
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (c == ';' && !quoted) {
            out.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    out.push_back(std::move(current));
    return out;
}

// The texts in double quotes of the sender line, in order.
std::vector<std::string> quoted_texts(std::string_view line) {
    std::vector<std::string> out;
    for (std::size_t at = line.find('"'); at != std::string_view::npos;) {
        std::size_t end = line.find('"', at + 1);
        if (end == std::string_view::npos) break;
        out.emplace_back(line.substr(at + 1, end - at - 1));
        at = line.find('"', end + 1);
    }
    return out;
}

}  // namespace

void refuse_control_characters(std::string_view text, const char* what) {
    // Bytes 0x80 and above pass, so UTF-8 letters are accepted.
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            throw TarvoError(kErrArguments, from_utf8(std::string(what) + ": nepovolený znak"));
}

bool valid_address(std::string_view a) {
    std::size_t at = a.find('@');
    // Exactly one '@' with a character on each side: "a@b" passes; "@b", "a@" and "a@b@c" do not.
    if (at == std::string_view::npos || at == 0 || at + 1 >= a.size() || a.find('@', at + 1) != std::string_view::npos)
        return false;
    if (a.size() > 254 || a.front() == '-' || a.front() == '.' || a.back() == '.') return false;
    for (unsigned char c : a) {
        if (c <= 0x20 || c >= 0x7F) return false;
        if (std::string_view("<>()[]\\,;:\"").find(static_cast<char>(c)) != std::string_view::npos) return false;
    }
    return true;
}

MailAddress parse_address(std::string_view entry) {
    entry = trim(entry);
    MailAddress out;
    // Without '<' the whole entry is the address and the name stays empty.
    std::string_view address = entry;
    // The last '<' opens the address, and only blanks may follow its '>'.
    if (std::size_t open = entry.rfind('<'); open != std::string_view::npos) {
        std::size_t close = entry.find('>', open);
        if (close == std::string_view::npos || !trim(entry.substr(close + 1)).empty())
            throw TarvoError(kErrArguments, from_utf8("adresa: " + std::string(entry)));
        std::string_view name = trim(entry.substr(0, open));
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        out.name = std::string(trim(name));
        address = trim(entry.substr(open + 1, close - open - 1));
    }
    if (starts_with_nocase(address, "SMTP:")) address.remove_prefix(5);
    out.address = std::string(trim(address));
    refuse_control_characters(out.name, "jméno");
    if (!valid_address(out.address)) throw TarvoError(kErrArguments, from_utf8("adresa: " + std::string(entry)));
    return out;
}

MailList parse_mail_list(std::string_view bytes, std::string_view list_name) {
    MailList list;
    std::vector<std::string> lines = lines_of(bytes);
    std::size_t i = 0;
    auto skip_blank = [&] {
        while (i < lines.size() && trim(lines[i]).empty()) ++i;
    };
    skip_blank();
    // A sender line is looked for only at the first non-blank line; quoted texts after the second
    // are ignored.
    if (i < lines.size() && trim(lines[i]).substr(0, 1) == "+") {
        std::vector<std::string> texts = quoted_texts(to_utf8(lines[i]));
        if (texts.size() < 2) fail(list_name, int(i + 1), "řádek odesílatele potřebuje jméno a adresu v uvozovkách");
        refuse_control_characters(texts[0], "jméno odesílatele");
        if (!valid_address(texts[1])) fail(list_name, int(i + 1), "adresa odesílatele: " + texts[1]);
        list.has_sender = true;
        list.sender = {texts[0], texts[1]};
        ++i;
    }
    for (skip_blank(); i < lines.size(); skip_blank()) {
        MailMessage m;
        m.line = int(i + 1);
        std::vector<MailAddress>* target = &m.to;
        bool continuing = false, first = true, ended = false;
        for (; i < lines.size(); ++i) {
            std::string text = to_utf8(lines[i]);
            std::string_view line = trim(text);
            // A '$' line ends the recipients even right after a line ending in a backslash.
            if (!line.empty() && line.front() == '$') {
                ended = true;
                ++i;
                break;
            }
            // A new line starts in To and may switch by its first character: '!' only on the first
            // line (no dialog), '=' Cc, '?' Bcc; a continued line keeps the class unless it starts
            // with '!' (Cc) or '?' (Bcc).
            if (!continuing) {
                if (line.empty()) continue;
                target = &m.to;
                if (first && line.front() == '!') {
                    m.without_dialog = true;
                    line.remove_prefix(1);
                } else if (line.front() == '=') {
                    target = &m.cc;
                    line.remove_prefix(1);
                } else if (line.front() == '?') {
                    target = &m.bcc;
                    line.remove_prefix(1);
                }
            } else if (!line.empty() && (line.front() == '!' || line.front() == '?')) {
                target = line.front() == '!' ? &m.cc : &m.bcc;
                line.remove_prefix(1);
            }
            first = false;
            continuing = !line.empty() && line.back() == '\\';
            if (continuing) line.remove_suffix(1);
            for (const std::string& e : entries_of(line)) {
                if (trim(e).empty()) continue;
                try {
                    target->push_back(parse_address(e));
                } catch (const TarvoError&) {
                    fail(list_name, int(i + 1), "adresa: " + std::string(trim(e)));
                }
                // Checked after each addition, so the 1001st recipient across all classes fails on
                // its own line.
                if (m.to.size() + m.cc.size() + m.bcc.size() > kMaxRecipients)
                    fail(list_name, int(i + 1), "více než " + std::to_string(kMaxRecipients) + " příjemců");
            }
        }
        if (!ended) fail(list_name, m.line, "příjemci nejsou ukončeni řádkem \"$\"");
        if (m.to.empty() && m.cc.empty() && m.bcc.empty()) fail(list_name, m.line, "zpráva bez příjemce");
        // Two lines must follow '$': the subject, converted to UTF-8, and the body file name, left
        // in the internal page.
        if (i + 1 >= lines.size()) fail(list_name, m.line, "zprávě chybí předmět nebo soubor s textem");
        m.subject = std::string(trim(to_utf8(lines[i])));
        try {
            refuse_control_characters(m.subject, "předmět");
        } catch (const TarvoError&) {
            fail(list_name, int(i + 1), "předmět: nepovolený znak");
        }
        m.body_file = std::string(trim(lines[i + 1]));
        i += 2;
        for (; i < lines.size(); ++i) {
            std::string_view line = trim(lines[i]);
            // A line starting with six asterisks ends the attachments; without one they run to the
            // end of the file.
            if (line.substr(0, 6) == "******") {
                ++i;
                break;
            }
            if (line.empty()) continue;
            // Checked before adding, so the 101st attachment is the one refused.
            if (m.attachments.size() == kMaxAttachments)
                fail(list_name, int(i + 1), "více než " + std::to_string(kMaxAttachments) + " příloh");
            m.attachments.emplace_back(line);
        }
        list.messages.push_back(std::move(m));
    }
    return list;
}

}  // namespace tarvo::mail
