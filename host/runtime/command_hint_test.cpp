// The hint line of the command line: while "TI:" waits for a command the
// message line shows it (the longer one once the history holds lines), and
// afterwards the message line shows again what it showed before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input/command_line.h"
#include "host/input/scripted_host.h"
#include "host/messages/message_line.h"
#include "host/port/end_of_run.h"
#include "host/runtime/builtin_prompt.h"
#include "host/runtime/session.h"

namespace tarvo {
namespace {

// Notes what the message line shows each time a key is asked for.
class WatchingHost : public ScriptedHost {
public:
    explicit WatchingHost(Session& session) : session_(session) {}
    KeyCode wait_key(std::string_view what, bool at_command_line) override {
        shown.push_back(session_.part<MessageLine>().text);
        return ScriptedHost::wait_key(what, at_command_line);
    }
    std::vector<std::string> shown;

private:
    Session& session_;
};

TEST(CommandHint, ShownWhileTheCommandLineWaits) {
    Session session;
    WatchingHost host(session);
    session.host = &host;
    show_message(session, "earlier message");

    host.keys = {'d', 'i', 'r', 13};
    EXPECT_EQ(read_next_command(session), "dir");
    EXPECT_EQ(host.shown, std::vector<std::string>(4, kCommandHint));
    EXPECT_EQ(session.part<MessageLine>().text, "earlier message");

    // "dir" is in the history now: Shift+Up could recall it
    host.shown.clear();
    host.keys = {13};
    read_next_command(session);
    EXPECT_EQ(host.shown, std::vector<std::string>{kCommandHistoryHint});

    // the keys run out while the line waits: the run ends and the hint goes
    host.keys.clear();
    EXPECT_THROW(read_next_command(session), EndOfRun);
    EXPECT_EQ(session.part<MessageLine>().text, "earlier message");
}

}  // namespace
}  // namespace tarvo
