#pragma once
// Small printer definitions written out as their files are, for the tests.
#include <map>
#include <string>
#include <vector>

namespace tarvo::printer::test {

// The 26 translation lines: every code to itself in the base set, except
// `changes` (code -> {byte, class}).
inline std::string table_lines(const std::map<int, std::pair<int, int>>& changes = {}) {
    std::string out;
    for (int line = 0; line < 26; ++line) {
        int pairs = line < 25 ? 10 : 6;
        for (int p = 0; p < pairs; ++p) {
            int code = line * 10 + p;
            auto it = changes.find(code);
            int byte = it == changes.end() ? code : it->second.first;
            int cls = it == changes.end() ? 0 : it->second.second;
            out += std::to_string(byte) + "," + std::to_string(cls) + (p + 1 < pairs ? "," : ".\n");
        }
    }
    return out;
}

inline std::string byte_line(const std::vector<int>& bytes) {
    if (bytes.empty()) return ".\n";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) out += std::to_string(bytes[i]) + (i + 1 < bytes.size() ? "," : ".\n");
    return out;
}

// 18 attribute lines: first table entry n is ESC 'A'+n-1, second ESC 'a'+n-1,
// third ESC '0'+n.
inline std::string attribute_lines() {
    std::string out;
    for (int n = 1; n <= 7; ++n) out += byte_line({27, 'A' + n - 1});
    for (int n = 1; n <= 7; ++n) out += byte_line({27, 'a' + n - 1});
    for (int n = 1; n <= 4; ++n) out += byte_line({27, '0' + n});
    return out;
}

// 12 control lines: sequence n is ESC 'n' followed by the digit(s) of n.
inline std::string control_lines() {
    std::string out;
    for (int n = 1; n <= 12; ++n) {
        std::vector<int> b{27, 'n'};
        for (char c : std::to_string(n)) b.push_back(c);
        out += byte_line(b);
    }
    return out;
}

}  // namespace tarvo::printer::test
