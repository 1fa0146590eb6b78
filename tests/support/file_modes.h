#pragma once
// File modes in tests: a file's permission bits, and the umask set for the
// runs of a test and put back afterwards.
#include <sys/stat.h>

#include <string>

namespace tarvo::test_support {

// 0 when there is no such file.
inline mode_t mode_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

struct Umask {
    mode_t previous;
    explicit Umask(mode_t m) : previous(::umask(m)) {}
    ~Umask() { ::umask(previous); }
};

}  // namespace tarvo::test_support
