#pragma once
// The independent dBase library of the tests (python3-dbf and dbfread behind
// relations/foreign/testdata/dbase_peer.py): tables written and read by it
// check what the program writes and reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace tarvo::ops_e2e {

inline std::string dbase_peer() {
    return std::string("/usr/bin/python3 ") + TARVO_SOURCE_DIR + "/relations/foreign/testdata/dbase_peer.py";
}

// What `command` prints; the test fails when it does not end with 0.
inline std::string shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << command;
    return out;
}

// The table as the independent reader sees it: one line per record,
// "D|FIELD|FIELD|..." with D the deletion mark.
inline std::vector<std::string> peer_lines(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(shell(dbase_peer() + " dump " + path));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace tarvo::ops_e2e
