#pragma once
// The pick lists that procedures reach: a drive, a directory, a file, a
// directory tree. They walk the Linux file system through the path mapper
// (mapped drives, names found whatever their case on disk) and return
// DOS-style paths ("C:\DATA\ADRESY.RDA") that the rest of the runtime takes.
// Each returns nothing for Esc.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo {

class Session;

// A mapped drive ("C:"); keypad plus on a drive goes on to the file choice
// in its current directory and gives the file chosen there.
std::optional<std::string> pick_disk(Session& session);
// A directory: "." is the one shown, ".." its parent; Enter chooses, keypad
// plus walks into the entry. `start`: a DOS directory (empty: the current one).
std::optional<std::string> pick_directory(Session& session, std::string_view start = {});
// A file matching `pattern` ("*.rda", without regard to case; empty: all);
// subdirectories are listed first and walked into.
std::optional<std::string> pick_file(Session& session, std::string_view directory = {}, std::string_view pattern = {});
// A directory of the tree under `root`, shown indented by level.
std::optional<std::string> pick_tree(Session& session, std::string_view root = {});

// A DOS file pattern split into its directory (DOS, absolute) and its name
// pattern: "C:\DATA\*.RDA" -> ("C:\DATA", "*.RDA"); "*.cmd" -> (current, "*.cmd").
std::pair<std::string, std::string> split_dos_pattern(std::string_view pattern);

// Names of a Linux directory (internal page), directories and files apart,
// hidden ones (a leading '.') left out,
// each sorted without regard to case; the pattern applies to files (and to
// directories when `match_directories`).
struct DirectoryNames {
    std::vector<std::string> directories, files;
};
DirectoryNames list_directory(const std::string& linux_directory, std::string_view pattern = {},
                              bool match_directories = false);

}  // namespace tarvo
