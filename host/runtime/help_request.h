#pragma once
// How any tool asks for help: the help viewer installs `show` on the Session
// when it is registered; the editor, menus, forms and the command line call it
// on F1 without knowing the viewer. Empty means no viewer is built in.
#include <functional>
#include <string>

namespace tarvo {

class Session;

struct HelpRequests {
    // Shows help `file` (empty: the application's default help file) at
    // `topic` (empty: its first chapter). Returns false when nothing could be shown.
    std::function<bool(Session&, const std::string& file, const std::string& topic)> show;
    // What F1 shows where the caller knows no topic of its own (a procedure's
    // menus and screens): the application's help file and the topic of the
    // screen it shows now. Empty: the viewer's defaults.
    std::string file;
    std::string topic;
    // `.nohlp` switches F1 off everywhere (the `.help` statement still shows help).
    bool f1_enabled = true;

    bool request(Session& session, const std::string& file, const std::string& topic) {
        return show && f1_enabled ? show(session, file, topic) : false;
    }
};

}  // namespace tarvo
