/*
 * Turns server folder entries into fixed-column text lines and writes them all to a local file in
 * one replacement. It also filters names by shell-style patterns.
 */
#include "net/ftp/remote_listing.h"

#include <fnmatch.h>

#include <cstdio>
#include <ctime>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"
#include "platform/files/atomic_file.h"

namespace tarvo::ftp {

std::string listing_line(const RemoteEntry& e) {
    // The 19 blanks match the width of "dd.mm.yyyy hh:mm:ss", so the columns stay aligned when the
    // time is unknown or localtime_r fails.
    char when[64] = "                   ";
    if (e.modified >= 0) {
        std::time_t t = static_cast<std::time_t>(e.modified);
        std::tm local{};
        if (localtime_r(&t, &local))
            std::snprintf(when, sizeof when, "%02d.%02d.%04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                          local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    }
    char size[32] = "            ";
    if (!e.directory && e.size >= 0) std::snprintf(size, sizeof size, "%12lld", static_cast<long long>(e.size));
    std::string line(1, e.directory ? '-' : ' ');
    line += when;
    line += ' ';
    line += size;
    line += ' ';
    line += from_utf8(e.name);
    line += "\r\n";
    return line;
}

void write_listing(const std::string& linux_path, const std::string& shown_name,
                   const std::vector<RemoteEntry>& entries) {
    std::string all;
    for (const RemoteEntry& e : entries) all += listing_line(e);
    // The whole text is built first so the file is replaced only once; an empty entry list leaves
    // an empty file.
    if (!files::replace_file_atomically(linux_path, all)) throw TarvoError(45, shown_name);
}

bool name_matches(const std::string& pattern, const std::string& name) {
    if (pattern.empty()) return true;
    // FNM_PERIOD means a leading dot must be matched literally, so "*" does not match ".profile".
    // fnmatch also understands bracket sets.
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
}

}  // namespace tarvo::ftp
