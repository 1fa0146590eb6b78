/*
 * Writes the bytes to a uniquely named temporary file beside the target, restricts it to its
 * owner, syncs it and renames it over the target; any failure removes the temporary file and
 * returns false.
 */
#include "host/input/private_file.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvo {

bool replace_private_file(const std::string& linux_path, std::string_view bytes) {
    std::string pattern = linux_path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());  // mode 0600
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    for (std::string_view rest = bytes; ok && !rest.empty();) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n <= 0) ok = false;
        else rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ok = ok && ::fsync(fd) == 0;
    // Close runs even after a failed step, so the descriptor is always released.
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(name.data(), linux_path.c_str()) == 0;
    if (!ok) ::unlink(name.data());
    return ok;
}

}  // namespace tarvo
