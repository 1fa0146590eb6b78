/*
 * Reads the relation form of a data source and builds the quoted names and masked messages used
 * with it. The parser scans the text once, left to right: leading braces, an optional bracketed
 * source;user;password, separators, the table name, and an optional SQL text between not signs,
 * written as one byte or as UTF-8. quoted_table and quoted_identifier wrap names in the driver's
 * quote and double it inside. When the driver has no quote, they accept only letters, digits and
 * '_'. without_secret masks a password where it stands whole in message text.
 */
#include "relations/odbc/data_source_form.h"

#include <cctype>

#include "host/messages/secret_mask.h"
#include "host/messages/tarvo_error.h"

namespace tarvo::odbc_rel {
namespace {

// '¬' as one byte of the pages that have it, or as UTF-8.
std::size_t not_sign_at(std::string_view s, std::size_t at) {
    // Returns the byte length of a not sign at `at`, or 0 when there is none or `at` is past the
    // end, so callers can both test for it and skip it.
    if (at >= s.size()) return 0;
    auto c = static_cast<unsigned char>(s[at]);
    if (c == 0xAC || c == 0xAA) return 1;  // Windows 1250 and Latin-2, IBM 852
    // The two-byte UTF-8 form needs both bytes present; a lone lead byte at the end does not
    // count.
    if (c == 0xC2 && at + 1 < s.size() && static_cast<unsigned char>(s[at + 1]) == 0xAC) return 2;
    return 0;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

}  // namespace

DataSourceForm parse_data_source_form(std::string_view text) {
    DataSourceForm f;
    text = trimmed(text);
    std::size_t at = 0;
    while (at < text.size() && text[at] == '{') ++at;
    while (at < text.size() && text[at] == ' ') ++at;
    // The bracket part is optional. An unclosed '[' runs to the end of the text, which leaves no
    // table.
    if (at < text.size() && text[at] == '[') {
        std::size_t close = text.find(']', at);
        if (close == std::string_view::npos) close = text.size();
        std::string_view inside = text.substr(at + 1, close - at - 1);
        std::size_t a = inside.find(';');
        f.source = std::string(trimmed(inside.substr(0, a)));
        if (a != std::string_view::npos) {
            std::size_t b = inside.find(';', a + 1);
            f.user = std::string(trimmed(inside.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1)));
            // The password is everything after the second ';', untrimmed, so it may hold ';' and
            // blanks.
            if (b != std::string_view::npos) f.password = std::string(inside.substr(b + 1));
        }
        // Steps past ']' only when one was found.
        at = close < text.size() ? close + 1 : close;
    }
    while (at < text.size() && (text[at] == ' ' || text[at] == '\\' || text[at] == '#')) ++at;
    std::size_t start = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '}' && !not_sign_at(text, at)) ++at;
    f.table = std::string(text.substr(start, at - start));
    while (at < text.size() && text[at] == ' ') ++at;
    // The SQL runs to the next not sign. Its length is checked after trimming, so
    // kLongestStatement characters pass and one more throws kStatementTooLong.
    if (std::size_t q = not_sign_at(text, at)) {
        std::size_t from = at + q, end = from;
        while (end < text.size() && !not_sign_at(text, end)) ++end;
        std::string_view sql = trimmed(text.substr(from, end - from));
        if (sql.size() > kLongestStatement) throw TarvoError(kStatementTooLong, "ODBC " + f.source + ": " + std::to_string(sql.size()));
        f.sql = std::string(sql);
    }
    // A source is required, plus a table or SQL. A form with SQL alone can only be read, because
    // the opener refuses to write without a table.
    if (f.source.empty() || (f.table.empty() && f.sql.empty()))
        throw TarvoError(44, "ODBC " + (f.source.empty() ? std::string("?") : f.source));
    return f;
}

// Each dot-separated part is quoted on its own: with '"', sklad.pohyb becomes "sklad"."pohyb". An
// empty part, as in a..b or after a trailing dot, is refused.
std::string quoted_table(std::string_view table, std::string_view quote) {
    if (table.empty()) throw TarvoError(44, "ODBC: no table");
    for (char c : table)
        if (static_cast<unsigned char>(c) < 0x20) throw TarvoError(44, "ODBC: table name");
    std::string out;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = table.find('.', start);
        std::string_view part = table.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) throw TarvoError(44, "ODBC: table name " + std::string(table));
        // With no quote character nothing can be escaped, so any character other than letters,
        // digits and '_' is refused instead.
        if (quote.empty())
            for (char c : part)
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') throw TarvoError(44, "ODBC: table name " + std::string(table));
        if (!out.empty()) out += '.';
        out += quote;
        for (char c : part) {
            out += c;
            // Only the first character of `quote` is doubled inside a part.
            if (!quote.empty() && c == quote[0]) out += c;
        }
        out += quote;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

// Unlike quoted_table, an empty name is not refused here; it yields the quote twice.
std::string quoted_identifier(std::string_view name, std::string_view quote) {
    std::string out(quote);
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || (quote.empty() && !std::isalnum(static_cast<unsigned char>(c)) && c != '_'))
            throw TarvoError(44, "ODBC: column name " + std::string(name));
        out += c;
        if (!quote.empty() && c == quote[0]) out += c;
    }
    return out + std::string(quote);
}

// A match is masked unless it touches a word character on a side where the secret itself begins or
// ends with one. So the password x is masked in "PWD=x" but left alone in "index".
std::string without_secret(std::string text, std::string_view secret) {
    if (secret.empty()) return text;
    // Only where the password stands whole: a short one ("x") must not mask
    // the letters of ordinary words ("index").
    auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    auto stands_whole = [&](std::size_t at) {
        bool before = at > 0 && word_char(text[at - 1]) && word_char(secret.front());
        std::size_t end = at + secret.size();
        bool after = end < text.size() && word_char(text[end]) && word_char(secret.back());
        return !before && !after;
    };
    for (std::size_t at = text.find(secret); at != std::string::npos;) {
        if (stands_whole(at)) {
            text.replace(at, secret.size(), kSecretMask);
            // The search resumes after the inserted mask, so a mask that contains the secret is
            // never masked again.
            at = text.find(secret, at + kSecretMask.size());
        } else {
            at = text.find(secret, at + 1);
        }
    }
    return text;
}

}  // namespace tarvo::odbc_rel
