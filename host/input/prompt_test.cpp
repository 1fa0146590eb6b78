// The input line at the runtime's "TI:" prompt: recall through the history,
// the error log of the recovery point.
#include "platform/codepages/code_page.h"
#include "host/headless/headless_host.h"
#include "host/headless/key_script.h"
#include "host/input/command_line.h"
#include "host/messages/error_log.h"
#include "host/messages/messages.h"
#include "host/port/end_of_run.h"
#include "host/runtime/builtin_prompt.h"
#include "host/runtime/runtime_thread.h"
#include "host/runtime/session.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tarvo {
namespace {

TEST(Prompt, RecallsTypedLinesAndLogsTheirErrors) {
    test_support::TempDir scratch("tarvo-prompt");
    std::string dir = scratch.path;
    Session session;
    // Types faktury and sklad, then two NA keys step back past sklad to faktury, which is entered
    // again; bye ends the run without an error.
    HeadlessHost host(KeySource::from_text("\"faktury\" CR \"sklad\" CR NA NA CR \"bye\" CR", standard_key_script_syntax()));
    session.host = &host;
    session.part<MessageSettings>().working_directory = dir;
    // A line from an earlier run sits before the typed ones in the history.
    session.part<CommandLineInput>().history.load("z minula\r\n");
    RuntimeThread thread(session, RuntimeSetup{});
    EXPECT_EQ(thread.run(), kExitNormal);
    auto& lines = session.part<BuiltinConsole>().lines;
    std::vector<std::string> rows;
    // Collects the console rows down to the first empty one.
    for (int r = 0; r < lines.rows() && !lines.row_text(r).empty(); ++r) rows.push_back(to_utf8(lines.row_text(r)));
    EXPECT_EQ(rows, (std::vector<std::string>{"TI:faktury", "Chyba číslo 068: faktury", "TI:sklad",
                                              "Chyba číslo 068: sklad", "TI:faktury", "Chyba číslo 068: faktury",
                                              "TI:bye"}));
    // Recalled lines are added again, so faktury appears twice, and the entered bye is kept too.
    EXPECT_EQ(session.part<CommandLineInput>().history.lines(),
              (std::vector<std::string>{"z minula", "faktury", "sklad", "faktury", "bye"}));
    std::ifstream in(dir + "/" + kErrorLogName, std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int entries = 0;
    // Each logged error starts with Dne, so three failed lines give three entries.
    for (auto at = log.find("Dne "); at != std::string::npos; at = log.find("Dne ", at + 1)) ++entries;
    EXPECT_EQ(entries, 3);
    // The log is in the internal code page with CRLF line ends, hence from_utf8 on the expected
    // text.
    EXPECT_NE(log.find(from_utf8("Chyba číslo 068\r\nsklad\r\nsklad\r\n")), std::string::npos) << log;
}

}  // namespace
}  // namespace tarvo
