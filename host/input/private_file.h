#pragma once
// Replaces a file that only its owner may read (histories and lists that can
// hold typed lines): a temporary file made with mode 0600 in the same
// directory is written, flushed and renamed over the target.
#include <string>
#include <string_view>

namespace tarvo {

bool replace_private_file(const std::string& linux_path, std::string_view bytes);

}  // namespace tarvo
