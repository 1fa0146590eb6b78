#pragma once
// The error log "chb000.his" in the working directory, appended for every
// runtime error and never truncated. Created readable by its owner only; the
// command text is stored with its secrets masked.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

inline constexpr const char* kErrorLogName = "chb000.his";
inline constexpr int kErrorWithoutCommand = 380;  // its entry has no command text

// One active procedure level, outermost first.
struct ProcedureLevel {
    std::string file;  // the procedure's file name
    int line = 0;
};

struct ErrorLogEntry {
    std::time_t when = 0;
    int error = 0;
    bool detailed = false;              // computer and user names (log level 2 and more)
    std::string computer, user;
    std::vector<ProcedureLevel> levels; // outermost first
    std::string message;                // the message text, on the innermost level
    std::string command;                // the command being executed
    std::string extra;                  // the caller's extra text
};

// The entry's bytes:
//   "Dne DD.MM.YY HH:MM:SS\r\n" [computer\r\n user\r\n]
//   per level "file:NNNNN " (+ message on the innermost) "\r\n"
//   unless error 380: command (when shorter than 300) "\r\n", then the extra
//   text and "\r\n" when there is one or the command was too long for the log.
std::string format_error_log_entry(const ErrorLogEntry& entry);

// Appends to the log (created with mode 0600); false when it cannot be opened.
bool append_error_log(const std::string& linux_path, std::string_view bytes);

}  // namespace tarvo
