#pragma once
// Temporary files a station writes beside a file it is about to replace (a
// sorted copy, the runs of a sort, a new target, an updated copy): named
// "$$#SSSk_name" in the directory of the file, SSS the station number in
// three digits and k what the file is for. The rename over the file is done
// only when it is complete, so a station that is killed leaves the old file
// whole and at most such a temporary file, which its next replacing
// operation on that file removes (no other station uses its names), as does
// the station's next start in the working directory.
#include <string>
#include <string_view>

namespace tarvo::files {

// The path of temporary file `kind` (letters and digits) of `station` for
// `path`; a station of -1 (not known) gives a name of this process instead.
std::string station_temporary(const std::string& path, int station, std::string_view kind);

// Removes every temporary file of `station` for `path` (left by a killed run).
void remove_station_leftovers(const std::string& path, int station);

// Removes every temporary file of `station` in `directory`, whatever file it
// was for: at start-up in the working directory, which only this station
// uses under its number.
void remove_station_files(const std::string& directory, int station);

}  // namespace tarvo::files
