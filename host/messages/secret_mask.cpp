#include "host/messages/secret_mask.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace tarvo {
namespace {

struct SecretArguments {
    std::string_view statement;  // lower case, with its leading '.'
    int first, last;             // argument indexes (from 0) that hold secrets; last -1: to the end
};

// Arguments are separated by commas.
constexpr SecretArguments kStatements[] = {
    {".openftp", 2, 2},     {".opensftp", 2, 2},   {".direct_mail", 4, 4}, {".encrypt_pdf", 0, -1},
    {".pkcs12_pem", 1, 2},  {".dgst", 1, 1},       {".sign_pdf", 1, -1},   {".readhttp", 4, -1},
    {".writehttp", 4, -1},  {".posthttp", 4, -1},  {".sendmail", 4, 4},    {".eet", 1, -1},
    {".crypt_genkey", 2, 2}, {".crypt_genpasswdkey", 0, 0}, {".crypt_publickey", 1, 1},
    {".crypt_signmessage", 1, 1},
};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Masks `line[from, to)` unless it is empty.
void mask_range(std::string& line, std::size_t from, std::size_t to) {
    while (from < to && line[from] == ' ') ++from;
    while (to > from && line[to - 1] == ' ') --to;
    if (from < to) line.replace(from, to - from, kSecretMask);
}

void mask_statement_arguments(std::string& line) {
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line[start] != '.') return;
    std::size_t name_end = line.find_first_of(" (", start);
    if (name_end == std::string::npos) return;
    std::string name = lower(std::string_view(line).substr(start, name_end - start));
    const SecretArguments* rule = nullptr;
    for (const auto& s : kStatements)
        if (s.statement == name) rule = &s;
    if (!rule) return;
    // Argument boundaries, commas inside double quotes do not count.
    std::vector<std::pair<std::size_t, std::size_t>> arguments;
    std::size_t from = name_end + 1;
    bool quoted = false;
    for (std::size_t i = from; i <= line.size(); ++i) {
        if (i < line.size() && line[i] == '"') quoted = !quoted;
        if (i == line.size() || (line[i] == ',' && !quoted)) {
            arguments.emplace_back(from, i);
            from = i + 1;
        }
    }
    int last = rule->last < 0 ? static_cast<int>(arguments.size()) - 1 : rule->last;
    // From the back, so that earlier positions stay valid.
    for (int k = std::min(last, static_cast<int>(arguments.size()) - 1); k >= rule->first; --k)
        mask_range(line, arguments[k].first, arguments[k].second);
}

// `_connect source;user;password`: the parts are separated by semicolons.
void mask_connect(std::string& line) {
    std::size_t start = line.find_first_not_of(' ');
    constexpr std::string_view kConnect = "_connect ";
    if (start == std::string::npos || lower(std::string_view(line).substr(start, kConnect.size())) != kConnect) return;
    std::size_t args = line.find_first_not_of(' ', start + kConnect.size());
    if (args == std::string::npos || line.compare(args, 2, "{{") == 0) return;  // the relation form, below
    std::size_t first = line.find(';', args);
    std::size_t second = first == std::string::npos ? first : line.find(';', first + 1);
    if (second == std::string::npos) return;
    std::size_t stop = line.find(';', second + 1);
    mask_range(line, second + 1, stop == std::string::npos ? line.size() : stop);
}

void mask_odbc(std::string& line) {
    for (std::size_t at = line.find("{{"); at != std::string::npos; at = line.find("{{", at + 2)) {
        std::size_t open = line.find('[', at), close = open == std::string::npos ? open : line.find(']', open);
        std::size_t end = line.find("}}", at);
        if (open == std::string::npos || close == std::string::npos || (end != std::string::npos && open > end))
            continue;
        std::size_t first = line.find(';', open);
        std::size_t second = first == std::string::npos || first > close ? std::string::npos : line.find(';', first + 1);
        if (second == std::string::npos || second > close) continue;
        std::size_t stop = line.find(';', second + 1);
        if (stop == std::string::npos || stop > close) stop = close;
        mask_range(line, second + 1, stop);
    }
}

void mask_keyword_values(std::string& line) {
    static const char* const kKeys[] = {"pwd=", "password="};
    for (const char* key : kKeys) {
        std::size_t n = std::string_view(key).size();
        for (std::size_t at = lower(line).find(key); at != std::string::npos; at = lower(line).find(key, at + n)) {
            std::size_t stop = line.find_first_of(";\"", at + n);
            if (stop == std::string::npos) stop = line.size();
            mask_range(line, at + n, stop);
        }
    }
}

void mask_urls(std::string& line) {
    for (std::size_t at = line.find("://"); at != std::string::npos; at = line.find("://", at + 3)) {
        std::size_t host_end = line.find_first_of("/ ,\"", at + 3);
        if (host_end == std::string::npos) host_end = line.size();
        std::size_t atsign = line.rfind('@', host_end);
        if (atsign == std::string::npos || atsign < at + 3) continue;
        std::size_t colon = line.find(':', at + 3);
        if (colon == std::string::npos || colon > atsign) continue;
        mask_range(line, colon + 1, atsign);
    }
}

}  // namespace

std::string mask_secrets(std::string_view text) {
    std::string line(text);
    mask_statement_arguments(line);
    mask_connect(line);
    mask_odbc(line);
    mask_keyword_values(line);
    mask_urls(line);
    return line;
}

}  // namespace tarvo
