#include "tools/help/chm_viewer.h"

#include "platform/codepages/code_page.h"
#include "platform/system/desktop_open.h"
#include "host/messages/message_line.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <thread>

extern char** environ;

namespace tarvo::help {
namespace {

bool start_detached(std::vector<std::string> arguments) {
    if (arguments.empty()) return false;
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return false;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

// `word` with "%f" replaced by the file and "%t" by the topic, in one pass
// over the word: what was put in is never searched again, so a path that
// holds "%f" or "%t" itself stays as it is.
std::string substituted(const std::string& word, const std::string& file, const std::string& topic, bool& named) {
    std::string out;
    for (std::size_t at = 0; at < word.size();) {
        if (word[at] == '%' && at + 1 < word.size() && (word[at + 1] == 'f' || word[at + 1] == 't')) {
            bool is_file = word[at + 1] == 'f';
            out += is_file ? file : topic;
            named = named || is_file;
            at += 2;
        } else {
            out += word[at++];
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> chm_viewer_arguments(const std::string& program, const std::string& linux_path,
                                              std::int64_t topic) {
    char number[24];
    std::snprintf(number, sizeof number, "%05lld", static_cast<long long>(topic < 0 ? 0 : topic));
    // A file name that starts with '-' is never read as an option.
    std::string file = !linux_path.empty() && linux_path[0] == '-' ? "./" + linux_path : linux_path;
    std::vector<std::string> out;
    bool named = false;
    for (std::size_t at = 0; at < program.size();) {
        std::size_t end = program.find(' ', at);
        if (end == std::string::npos) end = program.size();
        std::string word = program.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        if (!out.empty()) word = substituted(word, file, number, named);
        out.push_back(std::move(word));
    }
    if (!out.empty() && !named) out.push_back(file);
    return out;
}

std::int64_t language_chm_topic(std::int64_t topic) { return topic >= 1001 && topic <= 1098 ? topic + 100 : topic; }

bool open_chm(Session& session, const std::string& linux_path, std::int64_t topic, const std::string& program) {
    // Without a window there is no desktop to show the help on.
    bool windowed = session.host && session.host->system_metric(0) > 0;
    bool started = false;
    if (windowed) {
        started = program.empty() ? sys::open_with_desktop(linux_path)
                                  : start_detached(chm_viewer_arguments(program, linux_path, topic));
    }
    if (!started) show_message(session, from_utf8(kNoChmViewer));
    return started;
}

}  // namespace tarvo::help
