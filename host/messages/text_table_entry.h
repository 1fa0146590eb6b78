#pragma once
// Reading a compiled text table (message files such as the error-text file
// "chb."): (count + 1) 16-bit offsets from the file start, then the texts
// with no terminators; entry n (from 1) runs from offset n-1 to offset n.
// The compiler that builds such tables is language/compiler/text_table.
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

// Entry n (from 1) of a table; nullopt when there is none or the table is damaged.
std::optional<std::string> text_table_entry(std::string_view table, int n);

}  // namespace tarvo
