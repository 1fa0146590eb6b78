#pragma once
// dll(): calling into a native library. Loading foreign code runs it with
// the user's rights, so only libraries inside the directories that the
// configuration names may be loaded (none by default).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// Loads `library` (a bare name is looked up in the allowed directories in
// order; a path must lie, after resolving links, inside one of them), finds
// `function` and calls it as  long function(const char* text, long number).
// Refusals and failures: TarvoError kErrDllRefused naming the reason.
std::int64_t call_library(const std::vector<std::string>& allowed_directories, std::string_view library,
                          std::string_view function, std::string_view text, std::int64_t number);

}  // namespace tarvo
