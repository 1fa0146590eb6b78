#pragma once
// Compiled HTML help (".chm") is shown by a viewer outside the program: the
// configured one, else the desktop's opener (`xdg-open`). Either starts from
// an argument vector, never a shell line, and is not waited for. Without a
// window (a headless run) no viewer is started and the user is told so.
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo {
class Session;
}

namespace tarvo::help {

inline constexpr const char* kNoChmViewer = "Prohlížeč nápovědy CHM není k dispozici";

// The argument vector of a configured viewer: `program` split at blanks,
// "%f" replaced by the file and "%t" by the topic in five digits; the file is
// added at the end when no argument names it.
std::vector<std::string> chm_viewer_arguments(const std::string& program, const std::string& linux_path,
                                              std::int64_t topic);

// The topic as the compiled help of the language numbers it: topics
// 1001-1098 of "dok590" are 100 further on there.
std::int64_t language_chm_topic(std::int64_t topic);

// True when a viewer was started; otherwise the message line says why not.
bool open_chm(Session& session, const std::string& linux_path, std::int64_t topic, const std::string& program);

}  // namespace tarvo::help
