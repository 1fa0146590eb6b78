#pragma once
// The backward scan of the arguments for the braces argument (station and
// start-up files) and the drive or directory argument.
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

namespace files {
class PathMapper;
}

struct ArgumentScan {
    std::optional<int> station;
    std::string configuration_file;   // empty: not given
    std::string printer_file = "prn5w";
    std::string graph_file = "graf5w";
    std::string font_file = "font5w";
    // From a drive or directory argument: the working directory (DOS form,
    // trailing `\`) and the search path made of it alone.
    std::string working_directory;
    std::string search_path;
};

// Reads "{station,config,printer,graph,font}" (items separated by `,` or `|`,
// trailing items may be left out) into `scan`; false when the argument is not
// a brace group or the station item is not a number.
bool parse_brace_argument(const std::string& argument, ArgumentScan& scan);

// Examines the arguments from the last one back to argument 1, removing the
// brace groups and the first drive or directory argument it meets (which
// ends the scan); any other argument ends the scan and stays.
ArgumentScan scan_arguments(std::vector<std::string>& arguments, const files::PathMapper& mapper);

}  // namespace tarvo
