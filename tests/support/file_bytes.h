#pragma once
// A whole file read into a string and a string written as a whole file, for
// tests. Header only.
#include <fstream>
#include <sstream>
#include <string>

namespace tarvo::test_support {

// The file's bytes; "" when there is no such file.
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void spit(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

}  // namespace tarvo::test_support
