/*
 * Consumes trailing start-up arguments: brace groups set the station and file names in an
 * ArgumentScan, and a drive or directory argument sets the working directory and search path.
 * scan_arguments walks from the end of the vector toward argument 1 and stops at the first
 * argument that is neither, or right after taking a drive or directory. Argument 0 is never
 * examined.
 */
#include "host/startup/argument_scan.h"

#include <cstdlib>

#include "platform/files/path_mapper.h"

namespace tarvo {

namespace {

std::string trim(std::string s) {
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Accepts an optional sign followed by digits; an empty or non-digit item gives nothing. The value
// saturates at 1,000,000, loses its sign and is taken modulo 1000, so "-7" gives 7 and "12345"
// gives 345.
std::optional<int> station_item(const std::string& item) {
    std::size_t i = 0;
    bool negative = false;
    if (i < item.size() && (item[i] == '+' || item[i] == '-')) negative = item[i++] == '-';
    if (i >= item.size()) return std::nullopt;
    long v = 0;
    for (; i < item.size(); ++i) {
        if (item[i] < '0' || item[i] > '9') return std::nullopt;
        v = std::min(v * 10 + (item[i] - '0'), 1'000'000L);
    }
    // Station numbers are 0-999.
    return static_cast<int>(std::labs(negative ? -v : v) % 1000);
}

// A bare drive such as "D:", or any text that ends in a backslash.
bool is_drive_or_directory(const std::string& a) {
    return (a.size() == 2 && a[1] == ':') || (!a.empty() && a.back() == '\\');
}

}  // namespace

bool parse_brace_argument(const std::string& argument, ArgumentScan& scan) {
    // The argument needs at least the two braces, "{}".
    if (argument.size() < 2 || argument.front() != '{' || argument.back() != '}') return false;
    std::string body = argument.substr(1, argument.size() - 2);
    std::vector<std::string> items;
    std::size_t start = 0;
    // Reaching i == body.size() closes the last item, so "{}" yields one empty item and "{,conf}"
    // yields "" and "conf".
    for (std::size_t i = 0; i <= body.size(); ++i) {
        if (i == body.size() || body[i] == ',' || body[i] == '|') {
            items.push_back(trim(body.substr(start, i - start)));
            start = i + 1;
        }
    }
    if (items.size() > 0 && !items[0].empty()) {
        // A station item that does not parse leaves station unset, and the argument is still
        // taken.
        if (auto s = station_item(items[0])) scan.station = s;
    }
    if (items.size() > 1 && !items[1].empty()) scan.configuration_file = items[1];
    if (items.size() > 2 && !items[2].empty()) scan.printer_file = items[2];
    if (items.size() > 3 && !items[3].empty()) scan.graph_file = items[3];
    if (items.size() > 4 && !items[4].empty()) scan.font_file = items[4];
    return true;
}

ArgumentScan scan_arguments(std::vector<std::string>& arguments, const files::PathMapper& mapper) {
    ArgumentScan scan;
    // Stopping at size 1 keeps argument 0 out of the scan.
    while (arguments.size() > 1) {
        std::string& last = arguments.back();
        if (parse_brace_argument(last, scan)) {
            arguments.pop_back();
            continue;
        }
        if (is_drive_or_directory(last)) {
            std::string dir = mapper.absolute(last);
            // The directory always ends in a backslash, and the search path is that directory
            // without it plus ';': "D:\data\" gives "D:\data;".
            if (dir.back() != '\\') dir += '\\';
            scan.working_directory = dir;
            scan.search_path = dir.substr(0, dir.size() - 1) + ";";
            arguments.pop_back();
        }
        // Reached after taking a drive or directory, or at any other argument; either way the scan
        // ends.
        break;
    }
    return scan;
}

}  // namespace tarvo
