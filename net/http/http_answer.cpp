/*
 * Turns parts of an HTTP answer into what gets stored: last_modified_value parses the date that
 * follows the weekday's comma into a tenths-of-a-second date-time, and cut_down trims a body to
 * its PDF or XML part.
 */
#include "net/http/http_answer.h"

#include <cstdio>
#include <cstring>

#include "language/values/day_code.h"

namespace tarvo::http {

std::optional<std::int64_t> last_modified_value(const std::string& header) {
    static const char kMonths[] = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
    std::size_t comma = header.find(',');
    std::string rest = comma == std::string::npos ? header : header.substr(comma + 1);
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char month[4] = {};
    // All six fields must be read, and %3s takes at most three characters, so month fits its four
    // bytes; " 05 Jan 2016 00:30:12 GMT" gives 5, Jan, 2016, 0, 30, 12.
    if (std::sscanf(rest.c_str(), " %d %3s %d %d:%d:%d", &day, month, &year, &hour, &minute, &second) != 6)
        return std::nullopt;
    for (char& c : month)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const char* at = std::strstr(kMonths, month);
    // The match must start on a three-letter boundary, so "ANF" found inside "JANFEB" at offset 1
    // is refused, and the length check refuses a short month such as "JA" found at 0.
    if (!at || (at - kMonths) % 3 != 0 || std::strlen(month) != 3) return std::nullopt;
    int m = static_cast<int>(at - kMonths) / 3 + 1;
    if (day < 1 || day > 31 || year < 1830 || year > 9999 || hour > 23 || minute > 59 || second > 60 || hour < 0 ||
        minute < 0 || second < 0)
        return std::nullopt;
    // Example: 00:30:12 adds 0*36000 + 30*600 + 12*10 = 18120 tenths to the day's start.
    return static_cast<std::int64_t>(day_code(year, m, day)) * kTenthsPerDay + hour * 36000LL +
           minute * 600LL + second * 10LL;
}

std::string cut_down(const std::string& content_type, const std::string& body, bool xml_request) {
    bool pdf = content_type.find("application/pdf") != std::string::npos;
    std::size_t pdf_at = body.find("%PDF");
    if (pdf && pdf_at != std::string::npos) return body.substr(pdf_at);
    if (pdf) return body;
    // XML: from the first line that begins with '<'. An answer with no such
    // line is kept whole rather than lost.
    std::size_t start = std::string::npos;
    for (std::size_t at = 0; at < body.size();) {
        if (body[at] == '<') {
            start = at;
            break;
        }
        std::size_t nl = body.find('\n', at);
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    if (start == std::string::npos) return body;
    std::string out;
    out.reserve(body.size() - start);
    // Every CR LF pair is dropped, joining the lines; a lone LF stays.
    for (std::size_t at = start; at < body.size();) {
        std::size_t pair = body.find("\r\n", at);
        if (pair == std::string::npos) pair = body.size();
        out.append(body, at, pair - at);
        at = pair + 2;
    }
    if (xml_request) {
        std::size_t last = out.rfind('>');
        if (last != std::string::npos) out.resize(last + 1);
    }
    return out;
}

}  // namespace tarvo::http
