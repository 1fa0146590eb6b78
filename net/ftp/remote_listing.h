#pragma once
// A folder listing of a server written for the procedure: one line per entry
// in the listing form of the file utility.
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::ftp {

struct RemoteEntry {
    std::string name;          // UTF-8, as the server sent it
    bool directory = false;
    std::int64_t size = -1;    // bytes, -1 when not known
    std::int64_t modified = -1;  // seconds since 1970 UTC, -1 when not known
};

// One line, CR LF ended: "-" for a folder or a blank, the time of the last
// change in local time "dd.mm.yyyy hh:mm:ss" (blanks when not known), the
// size right-aligned in 12 columns (blanks for a folder), the name in the
// program's code page.
std::string listing_line(const RemoteEntry& e);

// The lines of all entries replace `linux_path` in one step; error 45 when
// it cannot be written.
void write_listing(const std::string& linux_path, const std::string& shown_name, const std::vector<RemoteEntry>& entries);

// "*" and "?" of a pattern against a name (as the server's names are,
// case-sensitive); an empty pattern matches everything.
bool name_matches(const std::string& pattern, const std::string& name);

}  // namespace tarvo::ftp
