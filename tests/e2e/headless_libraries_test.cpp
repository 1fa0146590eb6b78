// A headless or batch run loads none of the window, sound or X libraries,
// even with a display there: the window host and SDL come as a module that
// only a run with a window loads. The dynamic loader's own report
// (LD_DEBUG=libs) names every library the run maps.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

namespace tarvo::e2e {
namespace {

using namespace test_support;

void expect_no_window_libraries(const std::string& report) {
    // the report is there at all (the C library is always named)
    ASSERT_NE(report.find("libc.so.6"), std::string::npos) << report.substr(0, 2000);
    for (const char* name : {"libtarvo_window", "libSDL2", "libX11", "libxcb", "libwayland", "libasound", "libpulse",
                             "libdecor", "libdrm"})
        EXPECT_EQ(report.find(name), std::string::npos) << name;
}

// Nor the libraries loaded on first use: a run that prints nothing, writes no
// JPEG picture, looks for no face by its family and opens no FTP, SFTP or HTTP
// connection maps none of them (and none of the print client's thirty-odd own
// libraries). The TrueType renderer the
// screen draws with is loaded, and with it the PNG library it needs.
void expect_no_on_demand_libraries(const std::string& report) {
    ASSERT_NE(report.find("libc.so.6"), std::string::npos) << report.substr(0, 2000);
    for (const char* name :
         {"libcups", "libgnutls", "libkrb5", "libavahi", "libjpeg", "libfontconfig", "libssh2", "libcurl"})
        EXPECT_EQ(report.find(name), std::string::npos) << name;
}

TEST(HeadlessLibraries, HeadlessRunWithADisplayMapsNoWindowLibrary) {
    Workspace dir;
    HeadlessOptions options;
    options.environment = {"LD_DEBUG=libs", "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0"};
    ProgramRun run = run_headless(dir, "\"bye\" CR", {}, options);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(has_row(run.rows, "TI:bye")) << joined(run.rows);
    expect_no_window_libraries(run.err);
    expect_no_on_demand_libraries(run.err);
    // The C++ runtime is part of the program.
    for (const char* name : {"libstdc++", "libgcc_s"}) EXPECT_EQ(run.err.find(name), std::string::npos) << name;
}

TEST(HeadlessLibraries, BatchRunWithAKeyScriptMapsNoWindowLibrary) {
    Workspace dir;
    dir.write_bytes("run.keys", "\"bye\" CR\n");
    Running running(dir.path(), {"--keys", "run.keys", "--screen-dump", "screen.txt"},
                    {"LD_DEBUG=libs", "DISPLAY=:0"});
    Outcome outcome = running.finish();
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_TRUE(has_row(screen_rows(dir.read("screen.txt")), "TI:bye"));
    expect_no_window_libraries(outcome.err);
    expect_no_on_demand_libraries(outcome.err);
}

}  // namespace
}  // namespace tarvo::e2e
