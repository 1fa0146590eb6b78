#pragma once
// Splitting the command line into arguments.
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// Splits a raw command line. Argument 0 (the program) is the text up to the
// first space, or between a leading pair of double quotes. In the rest a
// double quote, `@` or `{` opens a group that ends at the matching `"`, `@`
// or `}`; spaces inside a group do not split. A quoted group loses its
// quotes; an `@` group is an argument of its own with every space replaced by
// the byte 0x02 and both `@` replaced by double quotes; a brace group stays
// whole, braces included. An unclosed group runs to the end of the line.
// The rest after argument 0 is converted from UTF-8 to the internal code page.
std::vector<std::string> split_command_line(std::string_view raw);

// Takes the `--drive X=DIR` and `--drive=X=DIR` options out of a Linux
// argument vector (argument 0 stays) and returns their values in order.
std::vector<std::string> extract_drive_options(std::vector<std::string>& argv);

// The raw form of a Linux argument vector: arguments joined by spaces, an
// argument with a space put in double quotes unless it already is a group
// (starts with `"`, `@` or `{`).
std::string join_arguments(const std::vector<std::string>& argv);

}  // namespace tarvo
