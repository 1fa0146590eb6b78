#pragma once
// The pick lists: a drive, a file, a value from a procedure's list. Each
// returns the chosen entry, or nothing for Esc.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class Session;

// One entry of a list in a framed window with a help line: the entry (from
// 1) chosen with Enter, or with `expand` the entry keypad plus was pressed
// on; item 0 for Esc.
struct PickedEntry {
    int item = 0;
    bool expand = false;
};
PickedEntry pick_entry(Session& session, const std::vector<std::string>& entries, const std::string& title,
                       const std::string& help, int start_item = 1);

// Drives as "C:" and the like. Keypad plus on a drive opens the file choice
// in its directory (`drive_directory`, Linux) and gives the file chosen there.
std::optional<std::string> choose_drive(Session& session, const std::vector<std::string>& drives,
                                        const std::vector<std::string>& drive_directories = {});
// Files of a Linux directory matching a pattern ("*.rda"; empty: all), with
// the subdirectories first (ending in '/'); keypad plus on a subdirectory
// opens it. Returns the Linux path of the entry chosen.
std::optional<std::string> choose_file(Session& session, const std::string& directory, std::string_view pattern = {});
// One of the values; nothing for Esc.
std::optional<std::string> choose_value(Session& session, const std::vector<std::string>& values,
                                        std::string_view title = {});
// The same choice as the number of the value (from 1).
std::optional<int> choose_value_number(Session& session, const std::vector<std::string>& values,
                                       std::string_view title = {});

}  // namespace tarvo
