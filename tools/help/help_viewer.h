#pragma once
// The help viewer: one topic of a help file (".xhl") in a framed window,
// paged with the keys, with chapter references (Enter follows, Backspace
// goes back one level), a search over the whole file, and named bookmarks in
// most-recently-used list 4 ("PAMĚŤ").
//
// A ".chm" help is handed to an outside viewer (chm_viewer.h).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarvo {
class Session;
}

namespace tarvo::help {

inline constexpr int kErrorHelpMissing = 152;
inline constexpr int kHelpWidth = 62;  // text columns; the frame adds two
inline constexpr const char* kLanguageHelp = "dok590.xhl";

// The viewer's memory: a Session part.
struct HelpViewerState {
    std::string last_file;  // as asked for (".xhl" added)
    std::int64_t last_topic = 0;
    int last_top = 0, last_cursor = 0;
    std::string last_search;  // internal page
    int width = kHelpWidth;
    // The outside program for ".chm" help: an argument template split at
    // blanks, "%f" the file and "%t" the topic (five digits); empty: xdg-open.
    std::string chm_program;
};

// Shows `topic` of help `file` (".xhl" added when the name has none): topic
// -1 reopens the last file at its last topic and place, 0 only checks that
// the file exists. TarvoError 152 when the file is missing. Returns 0.
int show_help(Session& session, std::string_view file, std::int64_t topic);

// The Linux path of a help file: the procedure search path, then the path
// as written (DOS or Linux), then the working directory; empty when none.
std::string find_help_file(Session& session, std::string_view name);

}  // namespace tarvo::help
