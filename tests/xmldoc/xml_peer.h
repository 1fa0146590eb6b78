#pragma once
// The independent reader of the XML tests (tests/xmldoc/xml_peer.py, Python's
// xml.etree) and xmllint, called from the tests: fixtures written into a
// test's directory, values found by path, documents compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/operations/program_fixture.h"

namespace tarvo::xmldoc_e2e {

inline std::string peer() { return std::string("/usr/bin/python3 ") + TARVO_SOURCE_DIR + "/tests/xmldoc/xml_peer.py"; }

// Runs a command; whether it ended with 0, and its output.
inline std::pair<bool, std::string> shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return {false, "popen"};
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = ::pclose(p);
    return {rc == 0, out};
}

// The peer's answer to `args`, line by line.
inline std::vector<std::string> peer_lines(const std::string& args) {
    auto [ok, out] = shell(peer() + " " + args);
    EXPECT_TRUE(ok) << out;
    std::vector<std::string> v;
    std::size_t i = 0;
    while (i < out.size()) {
        std::size_t e = out.find('\n', i);
        if (e == std::string::npos) e = out.size();
        v.push_back(out.substr(i, e - i));
        i = e + 1;
    }
    return v;
}

// The values at `path` in the document `file` of the test's directory.
inline std::vector<std::string> values(const ops_e2e::ProgramDir& dir, const std::string& file, const std::string& path) {
    return peer_lines("values " + dir.file(file) + " \"" + path + "\"");
}

inline void write_fixtures(const ops_e2e::ProgramDir& dir) {
    auto [ok, out] = shell(peer() + " fixtures " + dir.file(""));
    ASSERT_TRUE(ok) << out;
}

inline bool has_line(const std::string& screen, const std::string& line) {
    for (const std::string& l : ops_e2e::screen_lines(screen))
        if (l == line) return true;
    return false;
}

inline void expect_well_formed(const ops_e2e::ProgramDir& dir, const std::string& file) {
    auto [lint, out] = shell("xmllint --noout " + dir.file(file));
    EXPECT_TRUE(lint) << out;
}

}  // namespace tarvo::xmldoc_e2e
