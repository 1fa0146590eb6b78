#pragma once
// Where the program finds the files installed with it, from any working
// directory: beside the program (the build tree), else in the installation's
// data directory ../share/wintarvo/ from the program's directory (bin/).
// The window module is looked for the same way, in ../lib/wintarvo/.
#include <string>
#include <vector>

namespace tarvo {

inline constexpr const char* kInstalledDataDirectory = "../share/wintarvo/";
inline constexpr const char* kInstalledModuleDirectory = "../lib/wintarvo/";

// The directory of the running program with a trailing '/' ("" when it cannot be told).
std::string program_directory();

// The directories a file installed with the program may be in, in order:
// the program's own, then `installed` (one of the two above) from it.
std::vector<std::string> installed_places(const char* installed);

// A data file installed with the program (a screen font, the message file),
// given by its plain name: its path, or empty when neither place has it.
std::string installed_data_file(const std::string& name);

}  // namespace tarvo
