#pragma once
// Text tables (message files such as the error-text file "chb."): the
// source's lines, one entry each (at most 66 characters kept), compiled to
//   (count + 1) 16-bit offsets from the file start, then the texts
// with no terminators; entry n (from 1) runs from offset n-1 to offset n.
#include <optional>
#include <string>
#include <string_view>

#include "host/messages/text_table_entry.h"
#include "language/compiler/procedure_compiler.h"

namespace tarvo::compiled {

inline constexpr std::size_t kTextTableEntryLength = 66;

// The table for a source; TarvoError 32 when it would pass the 64 KB that
// 16-bit offsets reach.
std::string build_text_table(std::string_view source);
// Entry n of a table: the reader lives with the message file.
using tarvo::text_table_entry;

// `trtxt SOURCE[,TARGET]`: TARGET defaults to the source name with an empty
// extension ("chb.txt" gives "chb."). Throws TarvoError 111 (source cannot
// be opened), 120 (target not written), 32 (too large).
void trtxt(std::string_view arguments);

}  // namespace tarvo::compiled
