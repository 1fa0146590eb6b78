#pragma once
// The menu compiler: a menu source (".mnu" added when the name has no
// extension; a name starting with `*` means the lines the procedure carries,
// up to a line starting with `$`) to a compiled menu file (".xmn"; default
// "menSSS.xmn" in the working directory, SSS the station).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

class Session;

inline constexpr int kErrorMenuNotWritten = 120;

// `source` and `target` are Linux paths or names in the working directory.
// Returns the target's path. TarvoError 44 (source missing), 100 (a line
// that does not read), 120 (target not written).
std::string compile_menu(Session& session, std::string_view source, std::string_view target = {},
                         const std::function<std::optional<std::string>()>& carried_lines = {});

}  // namespace tarvo
