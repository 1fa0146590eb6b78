#pragma once
// Private to the files module: the key under which a name on disk is compared
// without regard to case.
#include <string>
#include <string_view>

namespace tarvo::files {

// Case-folded key of a UTF-8 name as it is stored on disk.
std::string name_fold_key(std::string_view utf8);

}  // namespace tarvo::files
