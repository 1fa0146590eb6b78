#pragma once
// A serial line for the tests: a pseudo-terminal pair made by socat in the
// test's directory, `com1` for the program (TARVO_COM1=com1) and `peer` for a
// Python peer script of tests/desktop that logs to peer.log and writes
// "ready" there once it listens.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace tarvo::desktop_tests {

struct SerialLine {
    std::unique_ptr<test_support::Running> socat, peer;

    void start(const test_support::Workspace& dir, const std::string& peer_script) {
        using test_support::Running;
        socat = std::make_unique<Running>(dir.path(),
                                          std::vector<std::string>{"-d", "pty,raw,echo=0,link=" + dir.file("com1"),
                                                                   "pty,raw,echo=0,link=" + dir.file("peer")},
                                          std::vector<std::string>{}, "/usr/bin/socat");
        ASSERT_TRUE(test_support::eventually([&] { return exists(dir.file("com1")) && exists(dir.file("peer")); }));
        peer = std::make_unique<Running>(dir.path(),
                                         std::vector<std::string>{std::string(TARVO_SOURCE_DIR) + "/tests/desktop/" + peer_script,
                                                                  dir.file("peer"), dir.file("peer.log")},
                                         std::vector<std::string>{}, "/usr/bin/python3");
        ASSERT_TRUE(test_support::eventually([&] { return dir.read("peer.log").find("ready") != std::string::npos; }));
    }
    // Waits for the peer to end, then closes the line.
    void stop() {
        peer->finish(30);
        socat.reset();
    }

private:
    static bool exists(const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0;
    }
};

}  // namespace tarvo::desktop_tests
