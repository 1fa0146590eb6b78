#pragma once
// Switch lists: two-letter codes separated by `,` and ended by `.`, some
// with a value after `:`, checked against the command's table of codes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::ops {

inline constexpr int kErrorSwitch = 78;

struct SwitchSlots {
    // One entry per letter pair of the table: nullopt when the code was not
    // given, else its value ("" when it has none).
    std::vector<std::optional<std::string>> slots;
    bool has(std::string_view code, std::string_view table) const;
    std::optional<std::string> value(std::string_view code, std::string_view table) const;
};

// Whether an answer has the form of a switch list ("ab,cd:5.").
bool looks_like_switch_list(std::string_view answer);

// Reads a switch list. A code the table does not hold is error 78 naming it.
SwitchSlots read_switch_list(std::string_view text, std::string_view table);

}  // namespace tarvo::ops
