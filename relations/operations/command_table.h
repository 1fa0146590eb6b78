#pragma once
// The command vocabulary of the relational operations: three-letter names
// (also with a leading `%`), their fixed command numbers, parameter steps and
// switch tables.
#include <optional>
#include <string_view>

namespace tarvo::ops {

inline constexpr int kCommandLimit = 45;     // numbers from here on are error 68
inline constexpr int kErrorUnknownCommand = 68;

struct CommandInfo {
    int number;
    std::string_view name;
    std::string_view switches;  // letter pairs; "%%" keeps a slot without a code; empty: none
};

// The command of a name ("tri", "%TRI"), or nullopt.
std::optional<CommandInfo> find_command(std::string_view name);
// The command of a number; error 68 for numbers without an operation here
// (45 and above, `eds`).
CommandInfo command_by_number(int number);
// The command number of a statement code of groups 4 and 5 (code = number + 1).
inline int command_number_of_code(int code) { return code - 1; }

}  // namespace tarvo::ops
