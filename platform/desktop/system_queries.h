#pragma once
// What the desktop answers about itself: the user's special folders (the XDG
// user folders), a read-only configuration tree in the registry's shape, and
// shortcuts as freedesktop .desktop files. No name climbs out of its tree.
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::desktop_queries {

// The folder of a shell-folder name (`temp`, `fonts`, `windows`, `desktop`,
// `programs`, `personal`, `startmenu`, `favorites`, `program_files`, or two
// digits of a folder number), case-insensitive; empty for other names.
std::string shell_folder(std::string_view name);

// Hives of registry paths.
inline constexpr int kErrUnknownHive = 416;

// A registry query "HIVE/key/...=name" (the value "name"; "=" alone the
// default value, kept as "@"), "HIVE/key!" (the key's sub-keys) or
// "HIVE/key#" (its values) answered from the tree under `root` (a folder per
// key, a file per value holding the value's text); nothing is ever written.
// Lists give at most 100 names separated by ';', at most 1,000 bytes.
// nullopt for a hive not in the list (error 416); empty for a missing key or
// value and for a path with `..`.
std::optional<std::string> registry_read(std::string_view query, const std::string& root);
// The tree's folder: TARVO_REGISTRY, else $XDG_CONFIG_HOME/tarvo/registry
// (~/.config/tarvo/registry).
std::string registry_root();

struct Shortcut {
    std::string file;         // the shortcut's name without extension (".desktop" is added)
    std::string icon, target, arguments, working_directory, description;
};
// Writes the shortcut (through a new file renamed over the name); false when it cannot.
bool make_shortcut(const Shortcut& s, std::string* error = nullptr);
// The Exec line of a target and its arguments, quoted as the desktop entry
// format asks (the arguments split at blanks; double quotes group).
std::string exec_line(std::string_view target, std::string_view arguments);

}  // namespace tarvo::desktop_queries
