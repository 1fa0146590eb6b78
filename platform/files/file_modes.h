#pragma once
// The permissions a file gets when this program makes it: a new file what
// the process's umask allows of read and write for everyone, a file that
// replaces another the mode of the one it replaces. Files written through a
// temporary file (created owner-only) are given their mode before the rename.
#include <sys/types.h>

#include <string>

namespace tarvo::files {

// 0666 less the process's umask.
mode_t new_file_mode();
// The mode of the file at `path` when it exists, else new_file_mode().
mode_t replacement_mode(const std::string& path);

}  // namespace tarvo::files
