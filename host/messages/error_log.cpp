/*
 * Builds one error log entry as CRLF-terminated text, with the command and extra text masked by
 * mask_secrets. It appends the entry to the log with POSIX open and write, so each write goes to
 * the file's end.
 */
#include "host/messages/error_log.h"

#include "host/messages/secret_mask.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tarvo {

std::string format_error_log_entry(const ErrorLogEntry& entry) {
    std::tm tm{};
    localtime_r(&entry.when, &tm);
    char date[40];
    std::snprintf(date, sizeof date, "Dne %02d.%02d.%02d %02d:%02d:%02d\r\n", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out = date;
    if (entry.detailed) out += entry.computer + "\r\n" + entry.user + "\r\n";
    for (std::size_t i = 0; i < entry.levels.size(); ++i) {
        char line[16];
        // Only five digits fit, so a line of 123456 is logged as ":23456".
        std::snprintf(line, sizeof line, ":%05d ", entry.levels[i].line % 100000);
        out += entry.levels[i].file + line;
        if (i + 1 == entry.levels.size()) out += entry.message;
        out += "\r\n";
    }
    if (entry.levels.empty() && !entry.message.empty()) out += entry.message + "\r\n";
    if (entry.error != kErrorWithoutCommand) {
        std::string command = mask_secrets(entry.command);
        // The length is measured after masking.
        bool long_command = command.size() >= 300;
        if (!long_command) out += command;
        out += "\r\n";
        // A command too long for the log leaves an empty line, followed by the extra line even
        // when the extra text is empty.
        if (!entry.extra.empty() || long_command) out += mask_secrets(entry.extra) + "\r\n";
    }
    return out;
}

bool append_error_log(const std::string& linux_path, std::string_view bytes) {
    // Mode 0600 applies only when the file is created; an existing log keeps its mode.
    int fd = ::open(linux_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    // Loops over short writes. A failed write, or one that writes nothing, stops the loop and
    // gives false.
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) {
            ok = false;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace tarvo
